#!/usr/bin/env bash
# The private folder of the scheduler fixture of a build folder, as its state
# file BUILD-DIR/cupsd-fixture.state records it (see cupsd_fixture.sh). Exits 1
# when there is none, or when the recorded path is not a folder the fixture
# made (named like one, not a link, owned by root).
#   fixture_dir.sh BUILD-DIR
set -euo pipefail
state="$(cd "$1" && pwd)/cupsd-fixture.state"
[[ -f "$state" ]] || exit 1
dir=$(sed -n 's/^dir=//p' "$state" | tail -n 1)
[[ "$dir" =~ ^/tmp/quillora-cupsd\.[A-Za-z0-9]{10}$ ]] || exit 1
[[ -d "$dir" && ! -L "$dir" && "$(stat -c %u "$dir")" == 0 ]] || exit 1
printf '%s\n' "$dir"
