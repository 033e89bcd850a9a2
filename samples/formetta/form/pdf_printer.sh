#!/usr/bin/env bash
# A private CUPS scheduler with the PDF printer QuilloraPDF for the sample run,
# and the unprivileged user the sample runs Formetta as (the printer writes
# each job as the user who printed it and never writes root's jobs).
#
#   pdf_printer.sh start DIR BACKEND-EXECUTABLE   (as root)
#   pdf_printer.sh stop DIR
#
# start: runs /usr/sbin/cupsd -f with its configuration, spool and a local
# socket in DIR (the system's scheduler and queues are left alone), waits until
# "lpstat -r" says it is running, installs the backend and the raw queue with
# drivers/install.sh, and makes sure the user formetta-sample exists with its
# home in DIR/home. DIR/env then holds CUPS_SERVER, SAMPLE_USER, SAMPLE_HOME.
# stop: stops that scheduler by its process id.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
sample_user=formetta-sample

stop() {
  local dir=$1 pid
  [[ -f "$dir/cupsd.pid" ]] || return 0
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
}

start() {
  local dir=$1 backend=$2
  [[ $(id -u) -eq 0 ]] || { echo "pdf_printer.sh: must run as root" >&2; return 1; }
  mkdir -p "$dir/etc" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/run"
  chmod 0755 "$dir" "$dir/etc" "$dir/run"
  local sock=$dir/run/cups.sock
  cat >"$dir/etc/cupsd.conf" <<CONF
Listen $sock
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
    # lpstat's exit code does not tell; its text does.
    if [[ "$(lpstat -r 2>&1)" == "scheduler is running" ]]; then up=1; break; fi
    sleep 0.1
  done
  if ((!up)); then
    echo "pdf_printer.sh: the scheduler did not start" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    stop "$dir"
    return 1
  fi
  "$repo/drivers/install.sh" "$backend"

  if ! id "$sample_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir "$dir/home" --shell /usr/sbin/nologin "$sample_user"
  else
    usermod --home "$dir/home" "$sample_user"
  fi
  mkdir -p "$dir/home"
  chown "$sample_user:" "$dir/home"
  chmod 0755 "$dir/home"
  cat >"$dir/env" <<ENV
CUPS_SERVER=$sock
SAMPLE_USER=$sample_user
SAMPLE_HOME=$dir/home
ENV
}

case "${1:-}" in
  start) start "$2" "$3" ;;
  stop) stop "$2" ;;
  *) echo "usage: $0 start DIR BACKEND | stop DIR" >&2; exit 2 ;;
esac
