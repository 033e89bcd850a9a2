#!/usr/bin/env bash
# Stops whatever service fixtures of a build folder are still up (the private
# CUPS scheduler with its user, the PostgreSQL server) and removes their
# folders: what ctest's cleanup steps do, for a run that was interrupted before
# them. Harmless when nothing is up.
#   tests/stop_fixtures.sh BUILD-DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: $0 BUILD-DIR}
[[ -d "$build" ]] || exit 0
rc=0
"$here/drivers/cupsd_fixture.sh" stop "$build" || rc=1
"$here/formetta/data/postgres_fixture.sh" stop "$build/tests/formetta/data/postgres.state" || rc=1
exit "$rc"
