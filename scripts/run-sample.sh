#!/usr/bin/env bash
# The programs' main job on the bundled sample data: installs what is missing,
# builds, and runs each program's sample script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
for sample in samples/*/run.sh; do
  [[ -x "$sample" ]] || continue
  echo "=== ${sample}"
  "$sample" build/release
done
