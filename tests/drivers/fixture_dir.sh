#!/usr/bin/env bash
# The folder of the scheduler fixture of a build folder: under /tmp, so that
# unprivileged users reach it even when the build folder lies in a private
# place; one per build folder, so two builds never share a scheduler.
#   fixture_dir.sh BUILD-DIR
set -euo pipefail
hash=$(printf '%s' "$1" | md5sum | cut -c1-10)
echo "/tmp/quillora-cupsd-$hash"
