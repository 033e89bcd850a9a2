#!/usr/bin/env bash
# Runs a test command as the fixture's unprivileged user, with HOME and
# CUPS_SERVER pointing at the fixture's scheduler. Exits 77 (skipped) when
# the fixture could not start a scheduler (not root).
#   as_print_user.sh DIR COMMAND...
set -euo pipefail
dir=$1
shift
[[ -f "$dir/ready" ]] || { echo "no private scheduler (needs root): skipped"; exit 77; }
set -a
# shellcheck disable=SC1091
source "$dir/env"
set +a
exec runuser -u "$QUILLORA_PRINT_USER" -- env -u XDG_CONFIG_HOME -u LPDEST -u PRINTER \
  HOME="$QUILLORA_PRINT_HOME" CUPS_SERVER="$CUPS_SERVER" QUILLORA_CUPS_DIR="$QUILLORA_CUPS_DIR" "$@"
