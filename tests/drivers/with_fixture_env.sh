#!/usr/bin/env bash
# Runs a test program (as the caller) with QUILLORA_CUPS_DIR naming the private
# folder of the build folder's scheduler fixture, when that fixture is up; the
# program decides what to skip without it.
#   with_fixture_env.sh BUILD-DIR PROGRAM [ARGS...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if dir=$("$here/fixture_dir.sh" "$1") && [[ -f "$dir/ready" ]]; then
  export QUILLORA_CUPS_DIR=$dir
else
  unset QUILLORA_CUPS_DIR
fi
shift
exec "$@"
