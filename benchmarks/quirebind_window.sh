#!/usr/bin/env bash
# Speed of the directory merge with its window on screen against the same merge
# without a display: quirebind "OUTPUT|DIRECTORY" on a directory of two documents
# of 1000 text pages each, once with no display and once on a virtual X server
# (Xvfb), where the window, its labels and the log window follow the merge. The
# window's own start-up is measured on a directory of one one-page document and
# taken off the windowed time. Run on demand (not in CI):
#   benchmarks/quirebind_window.sh [BUILD_FOLDER]      default: build/release (made here)
#
# Target: the windowed merge (minus the start-up) takes at most 1.3 times the
# merge without a display. Times are hyperfine's (mean wall time).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/release}
[[ "$build" = /* ]] || build="$root/$build"
work=${BENCH_DIR:-$root/build/bench/quirebind_window}
runs=${BENCH_RUNS:-10}
mkdir -p "$work/big" "$work/small" "$work/config"

if [[ -z "${1:-}" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target quirebind -j "$(nproc)"
fi
program="$build/quirebind/app/quirebind"
[[ -x "$program" ]] || { echo "no $program: build it first" >&2; exit 1; }
for needed in gs hyperfine Xvfb python3; do
  command -v "$needed" >/dev/null || { echo "missing $needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# --- documents (cached) ------------------------------------------------------
make_text() {  # file title pages
  [[ -s "$1" ]] && return
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 -sOutputFile="$1" - <<PS
/Times-Roman findfont 10 scalefont setfont
1 1 $3 {
  /n exch def
  0 1 55 { /i exch def 50 760 i 13 mul sub moveto
    ($2 page ) show n 5 string cvs show ( line ) show i 3 string cvs show
    (: the quick brown fox jumps over the lazy dog, again and again.) show } for
  showpage
} for
PS
}
make_text "$work/big/a.pdf" first 1000
make_text "$work/big/b.pdf" second 1000
make_text "$work/small/one.pdf" one 1

# --- a private virtual X server -------------------------------------------------
# The windowed runs go to an X server of their own that admits only clients
# holding its key (no other local user can watch or type into the window).
if [[ -z "${QB_BENCH_XSERVER:-}" ]]; then
  exec env QB_BENCH_XSERVER=1 "$root/samples/formetta/form/with_xserver.sh" \
    "$root/benchmarks/quirebind_window.sh" "$@"
fi
display=$DISPLAY

headless="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME=$work/config $program '$work/out-headless.pdf|$work/big'"
windowed="env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$display XDG_CONFIG_HOME=$work/config $program '$work/out-window.pdf|$work/big'"
startup="env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$display XDG_CONFIG_HOME=$work/config $program '$work/out-one.pdf|$work/small'"
for cmd in "$headless" "$windowed" "$startup"; do
  eval "$cmd" 2>/dev/null || { echo "failed: $cmd" >&2; exit 1; }
done
cmp -s "$work/out-headless.pdf" "$work/out-window.pdf" || { echo "the two results differ" >&2; exit 1; }

hyperfine -N --warmup 2 --runs "$runs" --export-json "$work/results.json" \
  -n headless "$headless" -n windowed "$windowed" -n "window start-up" "$startup"
python3 - "$work/results.json" <<'PY'
import json, sys
res = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
def wall(name): return res[name]["mean"]
def cpu(name): return res[name]["user"] + res[name]["system"]
merge = wall("windowed") - wall("window start-up")
ratio = merge / wall("headless")
cpu_ratio = (cpu("windowed") - cpu("window start-up")) / cpu("headless")
print(f"headless merge {wall('headless'):.3f} s, windowed merge {merge:.3f} s "
      f"(windowed {wall('windowed'):.3f} s - start-up {wall('window start-up'):.3f} s): "
      f"{ratio:.2f} x the headless time (target: at most 1.3 x)")
print(f"processor time of the merge: windowed {cpu_ratio:.2f} x headless "
      "(steadier than wall time on a busy machine)")
sys.exit(0 if ratio <= 1.3 else 1)
PY
