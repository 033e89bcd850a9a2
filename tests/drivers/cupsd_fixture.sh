#!/usr/bin/env bash
# A private CUPS scheduler for the printing tests.
#
#   cupsd_fixture.sh start BUILD-DIR BACKEND-EXECUTABLE
#   cupsd_fixture.sh stop BUILD-DIR
#
# The fixture lives in DIR = /tmp/quillora-cupsd-<hash of BUILD-DIR>
# (fixture_dir.sh), outside the build folder, so that the scheduler's user
# and the test user reach it wherever the repository was cloned.
# start: runs /usr/sbin/cupsd -f with its configuration, spool, logs and a
# local socket in DIR (the system's scheduler and queues are not touched),
# waits until "lpstat -r" says the scheduler is running, installs the backend
# with drivers/install.sh (root-owned 0700 in the system's backend folder) and
# adds the queues:
#   QuilloraPDF          raw queue -> backend (what Formetta's Save uses)
#   QuilloraPDFFiltered  generic PDF printer: the job passes the PDF filters
#   Office               a raw queue nobody prints to (a previous default)
# It creates the unprivileged user quillora-print (home /tmp/quillora-print-home) whom the
# tests act as, and copies the sample form to DIR for them. DIR/env holds the variables the tests need; DIR/ready exists
# only when everything is up. Without root nothing is started and the tests
# that need the scheduler skip.
# stop: stops that scheduler by its process id.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
test_user=quillora-print
fixed_home=/tmp/quillora-print-home

stop() {
  local dir=$1
  if [[ -f "$dir/cupsd.pid" ]]; then
    local pid
    pid=$(cat "$dir/cupsd.pid")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid"
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid"
    fi
    rm -f "$dir/cupsd.pid"
  fi
  rm -f "$dir/ready"
}

start() {
  local dir=$1 backend=$2
  stop "$dir"
  rm -rf "$dir"
  mkdir -p "$dir"
  if [[ $(id -u) -ne 0 ]]; then
    echo "cupsd fixture: not root; the tests that need the scheduler will skip"
    return 0
  fi
  chmod 0755 "$dir"
  mkdir -p "$dir/etc" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/run"
  chmod 0755 "$dir/etc" "$dir/run"
  local sock=$dir/run/cups.sock
  cat >"$dir/etc/cupsd.conf" <<CONF
Listen $sock
LogLevel debug
Browsing No
WebInterface No
DefaultShared No
ErrorPolicy abort-job
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
CONF
  setsid /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/cupsd.pid"
  export CUPS_SERVER=$sock
  local up=0
  for _ in $(seq 1 150); do
    if [[ "$(lpstat -r 2>&1)" == "scheduler is running" ]]; then up=1; break; fi
    sleep 0.1
  done
  if ((!up)); then
    echo "cupsd fixture: the scheduler did not start" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    stop "$dir"
    return 1
  fi
  "$repo/drivers/install.sh" "$backend"
  lpadmin -p QuilloraPDFFiltered -E -v quillorapdf:/ \
    -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd -o printer-error-policy=abort-job
  lpadmin -p Office -E -v socket://127.0.0.1:9 -m raw 2>/dev/null
  lpstat -v QuilloraPDF QuilloraPDFFiltered Office >/dev/null

  # One home for the user, whatever the build folder: changing it later fails
  # while any process of the user runs.
  local home=$fixed_home
  if ! id "$test_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir "$home" --shell /usr/sbin/nologin "$test_user"
  else
    home=$(getent passwd "$test_user" | cut -d: -f6)
    if [[ "$home" != "$fixed_home" ]] && usermod --home "$fixed_home" "$test_user" 2>/dev/null; then
      home=$fixed_home
    fi
  fi
  mkdir -p "$home"
  chown "$test_user:" "$home"
  chmod 0755 "$home"
  install -m 0644 "$repo/samples/formetta/form/sample-form.pdf" "$dir/sample-form.pdf"
  cat >"$dir/env" <<ENV
CUPS_SERVER=$sock
QUILLORA_PRINT_USER=$test_user
QUILLORA_PRINT_HOME=$home
QUILLORA_CUPS_DIR=$dir
QUILLORA_SAMPLE_FORM=$dir/sample-form.pdf
ENV
  touch "$dir/ready"
}

case "${1:-}" in
  start) start "$("$here/fixture_dir.sh" "$2")" "$3" ;;
  stop) stop "$("$here/fixture_dir.sh" "$2")" ;;
  *) echo "usage: $0 start DIR BACKEND | stop DIR" >&2; exit 2 ;;
esac
