#!/usr/bin/env bash
# Merges the two sample documents with quirebind-merge and checks the result.
#   samples/quirebind/run.sh BUILD_FOLDER     (e.g. build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:?usage: run.sh BUILD_FOLDER}
[[ "$build" = /* ]] || build="$root/$build"
tool="$build/quirebind/cli/quirebind-merge"
out="$root/samples/out/quirebind"

"$here/make-samples.sh" "$out"
rm -f "$out/merged.pdf"
"$tool" "$out/report.pdf" "$out/appendix.pdf" "$out/merged.pdf" | tr -d '\r'
qpdf --check "$out/merged.pdf" >/dev/null
pages=$(qpdf --show-npages "$out/merged.pdf")
if [[ "$pages" != 5 ]]; then
  echo "merged.pdf has $pages pages instead of 5" >&2
  exit 1
fi
echo "OK: $out/merged.pdf ($pages pages, qpdf --check passed)"
