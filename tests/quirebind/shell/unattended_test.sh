#!/usr/bin/env bash
# quirebind "OUTPUT|DIRECTORY" on a machine without a display: merges, keeps its
# settings in the store, reports through its exit status and the error stream.
#   unattended_test.sh QUIREBIND FIXTURES_DIR
set -euo pipefail
program=$1
fixtures=$2
work=$(mktemp -d /tmp/qb-unattended-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/empty" "$work/config" "$work/tmp"
cp "$fixtures"/alpha.pdf "$fixtures"/beta.pdf "$fixtures"/gamma.pdf "$fixtures"/not-a-pdf.pdf "$work/in/"
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" "$program" "$@"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

run "$work/all.pdf|$work/in" 2>"$work/log" || fail "exit status $? for a good merge"
pages=$(pdftotext "$work/all.pdf" - | grep -c 'page')
[[ $pages == 6 ]] || fail "expected 6 pages, got $pages"
[[ "$(pdftotext "$work/all.pdf" - | grep page | head -1)" == "Alpha page one" ]] || fail "alpha is not first"
grep -q 'not-a-pdf.pdf"  is not acceptable for merging' "$work/log" || fail "the refused file is not logged"
grep -rq "$work/in/" "$work/config" || fail "MergeCurDir was not stored"
grep -q 'Kill "'"$work/tmp/quirebind-" "$work/log" || fail "no private temporary folder was used"
[[ -z "$(ls -A "$work/tmp")" ]] || fail "temporary files left: $(ls "$work/tmp")"

# A display that no longer answers (a stale DISPLAY) does not stop the merge.
rm "$work/all.pdf"
DISPLAY=:97 WAYLAND_DISPLAY=wayland-97 XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" \
  "$program" "$work/all.pdf|$work/in" 2>/dev/null || fail "exit status $? with a stale display"
[[ -s "$work/all.pdf" ]] || fail "no output with a stale display"

if run "$work/none.pdf|$work/empty" 2>"$work/log2"; then fail "an empty directory merged"; fi
grep -q "Quirebind: NO INPUT FILE!  I DIDN'T DO ANYTHING" "$work/log2" || fail "no message for an empty directory"

status=0
run 2>"$work/log3" || status=$?
[[ $status == 2 ]] || fail "an interactive start without a display gave $status"
grep -q "no display available" "$work/log3" || fail "no explanation without a display"
echo "unattended merge OK"
