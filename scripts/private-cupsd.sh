#!/usr/bin/env bash
# A private CUPS scheduler with the PDF printer QuilloraPDF, and an unprivileged
# user made for the run, for the printing tests and the sample run. Run as root.
#
#   private-cupsd.sh start STATEFILE BACKEND-EXECUTABLE USER-PREFIX
#   private-cupsd.sh stop STATEFILE
#
# start:
#   - adds the user USER-PREFIX-<random> (a normal account without a password)
#     with a group of its own;
#   - makes DIR with mktemp -d under /tmp, owned by root and that group, mode
#     0750: only root, the user and the scheduler's helper programs (which run
#     with that group) can enter it. The user's home is DIR/home (0700);
#   - runs /usr/sbin/cupsd -f with its configuration, spool, logs, backend folder
#     and only socket in DIR (no network port; the system's scheduler, queues and
#     backend folder are left alone). Administration is for root only: the
#     scheduler knows who connects through the socket's peer credentials;
#   - installs the backend and the raw queue QuilloraPDF with drivers/install.sh
#     into DIR's backend folder (which also links the system's backends);
#   - writes DIR/env: CUPS_SERVER, QUILLORA_PRINT_USER, QUILLORA_PRINT_HOME,
#     QUILLORA_CUPS_DIR and QUILLORA_CUPS_BACKEND (the installed backend).
# STATEFILE, a file of the caller's (not under a shared folder), records DIR,
# the scheduler's process id and the user as start makes them.
# stop: stops the scheduler by the process id that start recorded (only while
# that process still is this scheduler), ends the user's processes, deletes the
# user with its group, and removes DIR. It also undoes a start that failed half
# way or was interrupted; start undoes itself when it fails or is interrupted.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
cupsd=/usr/sbin/cupsd

die() { echo "private-cupsd.sh: $*" >&2; exit 1; }

# state_get KEY: the value recorded in STATEFILE, empty when none.
state_get() {
  [[ -f "$state" ]] || return 0
  sed -n "s/^$1=//p" "$state" | tail -n 1
}

# The recorded folder, when it is one that start made: named like ours, a real
# folder (not a link), owned by root.
fixture_dir() {
  local dir
  dir=$(state_get dir)
  [[ "$dir" =~ ^/tmp/quillora-cupsd\.[A-Za-z0-9]{10}$ ]] || return 1
  [[ -d "$dir" && ! -L "$dir" && "$(stat -c %u "$dir")" == 0 ]] || return 1
  printf '%s\n' "$dir"
}

# True when PID is the scheduler started with DIR's configuration.
is_our_scheduler() {
  local pid=$1 dir=$2 cmdline
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) || return 1
  [[ "$cmdline" == "$cupsd -f -c $dir/etc/cupsd.conf -s $dir/etc/cups-files.conf " ]]
}

stop() {
  [[ -f "$state" ]] || return 0
  local dir pid user uid
  dir=$(fixture_dir) || dir=""
  pid=$(state_get pid)
  if [[ -n "$dir" && -n "$pid" ]] && is_our_scheduler "$pid" "$dir"; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      is_our_scheduler "$pid" "$dir" || break
      sleep 0.1
    done
    is_our_scheduler "$pid" "$dir" && kill -KILL "$pid" 2>/dev/null
  fi
  user=$(state_get user)
  if [[ "$user" =~ ^[a-z][a-z-]*-[a-z0-9]{6}$ ]] && uid=$(id -u "$user" 2>/dev/null); then
    # Only a user start made: its home is in the recorded folder (which may
    # be gone already).
    local recorded
    recorded=$(state_get dir)
    if [[ "$recorded" =~ ^/tmp/quillora-cupsd\.[A-Za-z0-9]{10}$ &&
          "$(getent passwd "$user" | cut -d: -f6)" == "$recorded/home" ]]; then
      # Whatever a test left running as the run's own user (nobody else is).
      local pids
      pids=$(pgrep -u "$uid" || true)
      if [[ -n "$pids" ]]; then
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null || true
        sleep 0.2
      fi
      userdel "$user" 2>/dev/null || userdel --force "$user"
      getent group "$user" >/dev/null && groupdel "$user"
    fi
  fi
  [[ -n "$dir" ]] && rm -rf --one-file-system "$dir"
  rm -f "$state"
}

start() {
  local backend=$1 prefix=$2
  [[ $(id -u) -eq 0 ]] || die "must run as root"
  [[ -f "$backend" && -x "$backend" ]] || die "$backend is not an executable file"
  [[ "$prefix" =~ ^[a-z][a-z-]{0,20}$ ]] || die "bad user prefix: $prefix"
  stop   # what an interrupted run of this state file left
  : >"$state"
  chmod 0600 "$state"
  # Undo everything when start fails or is interrupted.
  started=0
  trap '((started)) || stop' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM

  local suffix user dir
  dir=$(mktemp -d /tmp/quillora-cupsd.XXXXXXXXXX)
  echo "dir=$dir" >>"$state"
  suffix=$(tr -dc 'a-z0-9' </dev/urandom | head -c 6 || true)
  user=$prefix-$suffix
  echo "user=$user" >>"$state"
  # A normal account (the printer writes no jobs of system accounts), with no
  # password to log in with and no subordinate ids.
  useradd --user-group --no-create-home --home-dir "$dir/home" --shell /bin/sh \
    -K SUB_UID_COUNT=0 -K SUB_GID_COUNT=0 "$user"
  chgrp "$user" "$dir"
  chmod 0750 "$dir"
  install -d -o "$user" -g "$user" -m 0700 "$dir/home"
  mkdir -p "$dir/etc" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/run"
  chmod 0755 "$dir/etc"
  chmod 0750 "$dir/run" && chgrp "$user" "$dir/run"

  # The scheduler's programs: the system's, with a backend folder of our own
  # (the system's backends linked in) so that the system's stays untouched.
  mkdir -p "$dir/lib/backend"
  local entry
  for entry in /usr/lib/cups/*; do
    [[ "$(basename "$entry")" == backend ]] || ln -s "$entry" "$dir/lib/"
  done
  for entry in /usr/lib/cups/backend/*; do
    [[ "$(basename "$entry")" == quillorapdf ]] || ln -s "$entry" "$dir/lib/backend/"
  done
  chmod -R go-w "$dir/lib"

  local sock=$dir/run/cups.sock
  cat >"$dir/etc/cupsd.conf" <<CONF
Listen $sock
LogLevel ${QUILLORA_CUPSD_LOGLEVEL:-warn}
Browsing No
WebInterface No
DefaultShared No
ErrorPolicy abort-job
DefaultAuthType Basic
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Location /admin>
  AuthType Default
  Require user @SYSTEM
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy authenticated>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
  # Group: the helper programs (filters, backends) run as lp with the run's
  # group, which is what lets them into DIR.
  cat >"$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
ServerBin $dir/lib
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User lp
Group $user
SystemGroup root
FileDevice No
CONF
  setsid "$cupsd" -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
    </dev/null >"$dir/log/cupsd.out" 2>&1 &
  echo "pid=$!" >>"$state"
  # The client library reads the scheduler's root certificate from its state folder.
  export CUPS_SERVER=$sock CUPS_STATEDIR=$dir/state
  local up=0
  for _ in $(seq 1 150); do
    # lpstat's exit code does not tell; its text does.
    if [[ "$(lpstat -r 2>&1)" == "scheduler is running" ]]; then up=1; break; fi
    sleep 0.1
  done
  if ((!up)); then
    echo "private-cupsd.sh: the scheduler did not start" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  QUILLORA_CUPS_BACKEND_DIR=$dir/lib/backend "$repo/drivers/install.sh" "$backend"
  cat >"$dir/env" <<ENV
CUPS_SERVER=$sock
QUILLORA_PRINT_USER=$user
QUILLORA_PRINT_HOME=$dir/home
QUILLORA_CUPS_DIR=$dir
QUILLORA_CUPS_BACKEND=$dir/lib/backend/quillorapdf
ENV
  started=1
  trap - EXIT INT TERM
}

cmd=${1:-}
state=${2:-}
[[ -n "$state" ]] || { echo "usage: $0 start STATEFILE BACKEND USER-PREFIX | stop STATEFILE" >&2; exit 2; }
state=$(realpath -m "$state")
case "$cmd" in
  start) [[ $# -eq 4 ]] || { echo "usage: $0 start STATEFILE BACKEND USER-PREFIX" >&2; exit 2; }
         start "$3" "$4" ;;
  stop) stop ;;
  *) echo "usage: $0 start STATEFILE BACKEND USER-PREFIX | stop STATEFILE" >&2; exit 2 ;;
esac
