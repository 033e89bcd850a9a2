#!/usr/bin/env bash
# Runs a command on a virtual X server of its own (Xvfb, 1280x1024x24) that
# admits only clients holding its key: DISPLAY and XAUTHORITY (a key file in a
# private folder from mktemp -d) are set for the command. The server opens no
# TCP port and picks a display number that is free, and it does not reset when
# its last client leaves (a reset refuses the next client for a moment). When the command ends, or
# the run is interrupted, the server is stopped and the folder removed.
#
#   with_xserver.sh COMMAND [ARGS...]
#
# A command that runs a program as another user hands it a copy of the key
# (see run.sh).
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

dir=$(mktemp -d "${TMPDIR:-/tmp}/formetta-x.XXXXXXXXXX")
xpid=""
cleanup() {
  if [[ -n "$xpid" ]]; then
    kill "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

auth=$dir/Xauthority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every key of its file, whatever display an entry names;
# clients look their key up by display number, added below once it is known.
(umask 077 && : >"$auth")
xauth -q -f "$auth" add :0 . "$cookie"
Xvfb -displayfd 3 -auth "$auth" -nolisten tcp -noreset -screen 0 1280x1024x24 \
  3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
xpid=$!
display=""
for _ in $(seq 1 200); do
  display=$(head -n 1 "$dir/display" 2>/dev/null || true)
  [[ "$display" =~ ^[0-9]+$ ]] && grep -q $'\n' "$dir/display" && break
  kill -0 "$xpid" 2>/dev/null || break
  display=""
  sleep 0.05
done
if [[ -z "$display" ]]; then
  echo "with_xserver.sh: the virtual X server did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
xauth -q -f "$auth" add ":$display" . "$cookie"
export DISPLAY=":$display" XAUTHORITY=$auth
# Not exec: the server is stopped when the command ends.
set +e
"$@"
rc=$?
set -e
exit "$rc"
