#!/usr/bin/env bash
# Runs a test program as the fixture's unprivileged user, with HOME and
# CUPS_SERVER pointing at the fixture's scheduler. Exits 77 (skipped) when
# the fixture could not start a scheduler (not root). A program the user
# cannot reach (a build folder in a private place) is copied into the
# fixture's folder first.
#   as_print_user.sh BUILD-DIR PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=$("$here/fixture_dir.sh" "$1")
shift
[[ -f "$dir/ready" ]] || { echo "no private scheduler (needs root): skipped"; exit 77; }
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
exec runuser -u "$QUILLORA_PRINT_USER" -- env -u XDG_CONFIG_HOME -u LPDEST -u PRINTER \
  HOME="$QUILLORA_PRINT_HOME" CUPS_SERVER="$CUPS_SERVER" QUILLORA_CUPS_DIR="$QUILLORA_CUPS_DIR" \
  QUILLORA_SAMPLE_FORM="$QUILLORA_SAMPLE_FORM" "$program" "$@"
