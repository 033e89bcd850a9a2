#!/usr/bin/env bash
# The private CUPS scheduler of the printing tests.
#
#   cupsd_fixture.sh start BUILD-DIR BACKEND-EXECUTABLE
#   cupsd_fixture.sh stop BUILD-DIR
#
# start: scripts/private-cupsd.sh starts a scheduler, with the backend and the
# queue QuilloraPDF, in a new private folder DIR under /tmp, and adds a user
# made for this run (quillora-print-<random>, home DIR/home) whom the tests act
# as. This script then adds the other queues:
#   QuilloraPDF          raw queue -> backend (what Formetta's Save uses)
#   QuilloraPDFFiltered  generic PDF printer: the job passes the PDF filters
#   Office               a raw queue nobody prints to (a previous default)
# and copies the sample form to DIR for the user. DIR/env holds the variables
# the tests need; DIR/ready exists only when everything is up. Where DIR is
# lies in BUILD-DIR/cupsd-fixture.state (fixture_dir.sh reads it). Without root
# nothing is started and the tests that need the scheduler skip.
# stop: stops that scheduler, deletes the user and removes DIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

state_of() { echo "$(cd "$1" && pwd)/cupsd-fixture.state"; }

start() {
  local build=$1 backend=$2 state dir
  state=$(state_of "$build")
  "$repo/scripts/private-cupsd.sh" stop "$state"
  if [[ $(id -u) -ne 0 ]]; then
    echo "cupsd fixture: not root; the tests that need the scheduler will skip"
    return 0
  fi
  QUILLORA_CUPSD_LOGLEVEL=debug "$repo/scripts/private-cupsd.sh" start "$state" "$backend" \
    quillora-print
  trap '"$repo/scripts/private-cupsd.sh" stop "$state"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  dir=$("$here/fixture_dir.sh" "$build")
  set -a
  # shellcheck disable=SC1091
  source "$dir/env"
  set +a
  export CUPS_STATEDIR=$dir/state
  lpadmin -p QuilloraPDFFiltered -E -v quillorapdf:/ \
    -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd -o printer-error-policy=abort-job
  lpadmin -p Office -E -v socket://127.0.0.1:9 -m raw 2>/dev/null
  lpstat -v QuilloraPDF QuilloraPDFFiltered Office >/dev/null
  install -m 0644 "$repo/samples/formetta/form/sample-form.pdf" "$dir/sample-form.pdf"
  echo "QUILLORA_SAMPLE_FORM=$dir/sample-form.pdf" >>"$dir/env"
  touch "$dir/ready"
  trap - EXIT INT TERM
}

case "${1:-}" in
  start) [[ $# -eq 3 ]] || { echo "usage: $0 start BUILD-DIR BACKEND" >&2; exit 2; }
         start "$2" "$3" ;;
  stop) [[ $# -eq 2 ]] || { echo "usage: $0 stop BUILD-DIR" >&2; exit 2; }
        "$repo/scripts/private-cupsd.sh" stop "$(state_of "$2")" ;;
  *) echo "usage: $0 start BUILD-DIR BACKEND | stop BUILD-DIR" >&2; exit 2 ;;
esac
