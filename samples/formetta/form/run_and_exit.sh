#!/usr/bin/env bash
# Runs a Formetta command as a user would work its window: waits until the
# window "Fillvane" has filled the form and shows its button column, presses
# Exit, and answers any message box that follows with Enter. Without a display
# the whole run takes place on a virtual X server of its own (with_xserver.sh);
# a COMMAND that runs the program as another user must hand that user the
# server's key (XAUTHORITY), as run.sh does.
#
#   run_and_exit.sh COMMAND [ARGS...]
#
# Exits with the command's exit code; 124 when the window did not finish
# within QUILLORA_SAMPLE_TIMEOUT seconds (default 180), after ending it.
set -euo pipefail

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$(dirname "$0")/with_xserver.sh" "$0" "$@"
fi

timeout_s=${QUILLORA_SAMPLE_TIMEOUT:-180}
"$@" &
pid=$!

# The window's geometry: "WIDTH HEIGHT" of the window with the given id.
geometry() {
  { xdotool getwindowgeometry --shell "$1" 2>/dev/null || true; } |
    awk -F= '/^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print w, h}'
}

# The window's own size before the fill is its design size (8720 x 2090 twips,
# about 581 x 139 pixels); it is maximised once the form is filled, and only
# then does the button column appear at its right edge.
dpi=$(xdpyinfo 2>/dev/null | awk '/resolution:/{split($2, r, "x"); print r[1]}' || true)
dpi=${dpi:-96}
[[ "$dpi" -ge 72 ]] || dpi=96
px() { echo $(( ($1 * dpi + 720) / 1440 )); }
design_height=$(px 2090)

pressed=0
for ((tick = 0; tick < timeout_s * 4; tick++)); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    exit $?
  fi
  # A message box (a report during the fill, a save that failed, the print
  # question): answer it with Enter, as its default button does.
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
    name=$(xdotool getwindowname "$w" 2>/dev/null || true)
    [[ "$name" == "Fillvane" ]] && continue
    echo "run_and_exit: answered the box \"$name\""
    xdotool windowfocus --sync "$w" key --window "$w" Return 2>/dev/null || true
  done
  if ((!pressed)); then
    wid=$(xdotool search --onlyvisible --name '^Fillvane$' 2>/dev/null | awk 'NR == 1' || true)
    if [[ -n "$wid" ]]; then
      read -r width height < <(geometry "$wid")
      if [[ -n "${height:-}" && "$height" -gt $((design_height + 20)) ]]; then
        # Exit: 180 twips into the button column (1810 wide, at the right
        # edge, 30 from the top), 2040 down, 1480 x 770 large.
        x=$(( width - $(px 1810) + $(px 180) + $(px 1480) / 2 ))
        y=$(( $(px 30) + $(px 2040) + $(px 770) / 2 ))
        sleep 0.5
        xdotool mousemove --window "$wid" "$x" "$y" click 1
        echo "run_and_exit: pressed Exit"
        pressed=1
      fi
    fi
  fi
  sleep 0.25
done

echo "run_and_exit: the window did not finish in ${timeout_s} s; ending it" >&2
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exit 124
