#!/usr/bin/env bash
# Runs a test program as the fixture's unprivileged user, with HOME and
# CUPS_SERVER pointing at the fixture's scheduler. Exits 77 (skipped) when
# the fixture could not start a scheduler (not root). A program the user
# cannot reach (a build folder in a private place) is copied into the
# fixture's folder first.
#   as_print_user.sh BUILD-DIR PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$("$here/fixture_dir.sh" "$1") && [[ -f "$dir/ready" ]] ||
  { echo "no private scheduler (needs root): skipped"; exit 77; }
shift
set -a
# shellcheck disable=SC1091
source "$dir/env"
set +a
program=$1
shift
if ! runuser -u "$QUILLORA_PRINT_USER" -- test -x "$program"; then
  install -d -m 0755 "$dir/bin"
  install -m 0755 "$program" "$dir/bin/"
  program=$dir/bin/$(basename "$program")
fi
# Qt wants a runtime folder of the user's own; without one it makes one in /tmp.
runuser -u "$QUILLORA_PRINT_USER" -- mkdir -p -m 0700 "$QUILLORA_PRINT_HOME/runtime"
exec runuser -u "$QUILLORA_PRINT_USER" -- env -u XDG_CONFIG_HOME -u LPDEST -u PRINTER \
  HOME="$QUILLORA_PRINT_HOME" XDG_RUNTIME_DIR="$QUILLORA_PRINT_HOME/runtime" CUPS_SERVER="$CUPS_SERVER" \
  QUILLORA_CUPS_DIR="$QUILLORA_CUPS_DIR" QUILLORA_SAMPLE_FORM="$QUILLORA_SAMPLE_FORM" \
  "$program" "$@"
