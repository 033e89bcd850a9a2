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

# A directory that does not exist, and an output that is not named: both say
# why, and neither claims an output (status 1).
status=0
run "$work/x.pdf|$work/no-such-dir" 2>"$work/log4" || status=$?
[[ $status == 1 ]] || fail "a missing directory gave $status"
grep -q "does not exist: nothing was merged" "$work/log4" || fail "no word about the missing directory"
status=0
run "|$work/in" 2>"$work/log5" || status=$?
[[ $status == 1 ]] || fail "an unnamed output without a display gave $status"
grep -q "without a display the output must be named" "$work/log5" || fail "no word about the unnamed output"
# The outcome on stderr, as the window's output label shows it.
run "$work/all.pdf|$work/in" 2>"$work/log6" || fail "exit status $? for a good merge"
grep -q "^quirebind: Merged into \"$work/all.pdf\": 6 pages$" "$work/log6" || fail "no outcome line"
# The usual answers of a command-line program, without a display or a merge.
run --help >"$work/help" || fail "--help failed"
grep -q "^Exit status: 0 the output was made" "$work/help" || fail "--help says no exit statuses"
grep -q "MergeTmpDir" "$work/help" || fail "--help names no settings"
run --version >"$work/version" || fail "--version failed"
grep -qE '^quirebind [0-9]+\.[0-9]+\.[0-9]+$' "$work/version" || fail "--version: $(cat "$work/version")"

status=0
run 2>"$work/log3" || status=$?
[[ $status == 2 ]] || fail "an interactive start without a display gave $status"
grep -q "no display available" "$work/log3" || fail "no explanation without a display"
echo "unattended merge OK"
