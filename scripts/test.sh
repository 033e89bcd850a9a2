#!/usr/bin/env bash
# The test command: installs what is missing, builds, and runs every test twice,
# once in the normal build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
# The service fixtures (a private CUPS scheduler with a user made for the run, a
# PostgreSQL server) are stopped and removed by the tests' cleanup steps, and
# again here when the run ends in any way (a failure, Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# Qt wants a private runtime folder; without XDG_RUNTIME_DIR it would make one
# at a fixed path in /tmp and leave it there.
runtime=""
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  runtime=$(mktemp -d "${TMPDIR:-/tmp}/quillora-test-runtime.XXXXXX")
  export XDG_RUNTIME_DIR=$runtime
fi
cleanup() {
  for preset in release asan; do
    tests/stop_fixtures.sh "build/$preset" || true
  done
  [[ -z "$runtime" ]] || rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

for preset in release asan; do
  echo "=== ${preset}: configure, build, test"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
# The Debian packages: build, install, run, purge (as root only; after the
# test runs, as it installs system-wide).
echo "=== packages: build, install, run, purge"
scripts/package-test.sh
echo "=== all tests passed"
