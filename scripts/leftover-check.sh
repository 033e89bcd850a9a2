#!/usr/bin/env bash
# Shows what a command leaves behind on the machine, and whether the services
# the tests and the sample run start can be reached by another local user.
#
#   scripts/leftover-check.sh run COMMAND [ARGS...]
#       lists the machine's state before and after COMMAND and prints what is
#       new afterwards; exits 1 when anything is, else with COMMAND's status
#   scripts/leftover-check.sh snapshot FILE
#   scripts/leftover-check.sh compare BEFORE AFTER
#       the same in steps (exit 1 when AFTER has entries BEFORE lacks)
#   scripts/leftover-check.sh probe [USER]
#       (as root, while the tests or the sample run) tries, as USER (default
#       nobody), to reach every private PostgreSQL server, CUPS scheduler and
#       virtual X server of this project that is running; exits 1 when any
#       attempt gets in
#
# The state: users, groups and their subordinate id ranges, processes (id, user,
# command), the entries of /tmp, /var/tmp, /tmp/.X11-unix, /dev/shm and
# /var/mail, and the CUPS backend folder.
# On a shared machine other people's work shows up too (a compiler that started
# in the meantime); each entry is printed so that one can tell, and
# LEFTOVER_IGNORE (an extended regular expression) leaves out matching entries.
set -euo pipefail

backend_dir=/usr/lib/cups/backend

# One line per item, sorted, control characters shown as ^X.
snapshot() {
  {
    getent passwd | cut -d: -f1 | sed 's/^/user /'
    getent group | cut -d: -f1 | sed 's/^/group /'
    local f d
    for f in /etc/subuid /etc/subgid; do
      [[ -f "$f" ]] && cut -d: -f1 "$f" | sed "s|^|$f |"
    done
    for d in /tmp /var/tmp /tmp/.X11-unix /dev/shm /var/mail "$backend_dir"; do
      [[ -d "$d" ]] || continue
      find "$d" -mindepth 1 -maxdepth 1 -printf "path %p (%u %m)\n" 2>/dev/null || true
    done
    # Processes, leaving out this check and what it runs to make the list
    # (its descendants: a command's leftovers are no longer its children).
    ps -e -o pid=,ppid=,user:32=,args= | awk -v me=$$ '
      { pid[NR] = $1; parent[$1] = $2; line[NR] = $0 }
      END {
        for (i = 1; i <= NR; i++) {
          p = pid[i]; ours = 0
          if (p == 2 || parent[p] == 2) continue   # kernel threads
          for (n = 0; n < 64 && p != "" && p > 1; n++) { if (p == me) { ours = 1; break } p = parent[p] }
          if (ours) continue
          $0 = line[i]; id = $1; user = $3; $1 = $2 = $3 = ""; sub(/^ +/, "")
          print "process " id " " user " " substr($0, 1, 200)
        }
      }'
  } | cat -v | LC_ALL=C sort -u
}

compare() {
  local before=$1 after=$2 new
  new=$(LC_ALL=C comm -13 "$before" "$after" |
        { if [[ -n "${LEFTOVER_IGNORE:-}" ]]; then grep -Ev -- "$LEFTOVER_IGNORE" || true; else cat; fi })
  if [[ -z "$new" ]]; then
    echo "leftover check: nothing new"
    return 0
  fi
  echo "leftover check: new since the first list:"
  printf '%s\n' "$new" | sed 's/^/  /'
  return 1
}

# probe USER: every attempt is made as USER; "refused" is what we want.
probe() {
  local user=${1:-nobody} found=0 open=0 target
  id "$user" >/dev/null 2>&1 || { echo "no user $user" >&2; return 2; }
  [[ $(id -u) -eq 0 ]] || { echo "probe: run as root (to find the services)" >&2; return 2; }
  as() { runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME=/ "$@" </dev/null; }
  report() {  # report WHAT TARGET GOT-IN
    found=1
    if (($3)); then open=1; echo "OPEN     $1: $2"; else echo "refused  $1: $2"; fi
  }
  # PostgreSQL: every socket of the tests' servers, and the loopback port.
  for target in /tmp/formetta-pg.*/.s.PGSQL.*; do
    [[ -S "$target" ]] || continue
    local dir=${target%/*} port=${target##*.}
    if as psql -X -w -h "$dir" -p "$port" -U postgres -d postgres -c 'select 1' >/dev/null 2>&1
    then report "psql as $user" "$target" 1; else report "psql as $user" "$target" 0; fi
  done
  for target in $(ss -Hltnp 2>/dev/null | awk '/postgres/ {print $4}'); do
    if as psql -X -w -h "${target%:*}" -p "${target##*:}" -U postgres -d postgres \
      -c 'select 1' >/dev/null 2>&1
    then report "psql over TCP as $user" "$target" 1; else report "psql over TCP as $user" "$target" 0; fi
  done
  # CUPS: list the queues, add a queue, disable QuilloraPDF.
  for target in /tmp/quillora-cupsd.*/run/cups.sock; do
    [[ -S "$target" ]] || continue
    if as env CUPS_SERVER="$target" lpstat -v 2>/dev/null | grep -q .
    then report "lpstat -v as $user" "$target" 1; else report "lpstat -v as $user" "$target" 0; fi
    if as env CUPS_SERVER="$target" lpadmin -p LeftoverProbe -v socket://127.0.0.1:9 >/dev/null 2>&1
    then report "lpadmin -p as $user" "$target" 1; else report "lpadmin -p as $user" "$target" 0; fi
    if as env CUPS_SERVER="$target" cupsdisable QuilloraPDF >/dev/null 2>&1
    then report "cupsdisable as $user" "$target" 1; else report "cupsdisable as $user" "$target" 0; fi
  done
  # X: every display with a socket, without the server's key.
  for target in /tmp/.X11-unix/X*; do
    [[ -S "$target" ]] || continue
    if as env DISPLAY=":${target##*/X}" xdpyinfo >/dev/null 2>&1
    then report "xdpyinfo as $user" ":${target##*/X}" 1; else report "xdpyinfo as $user" ":${target##*/X}" 0; fi
  done
  ((found)) || echo "probe: no service of the tests or the sample run is up"
  return "$open"
}

case "${1:-}" in
  snapshot) [[ $# -eq 2 ]] || exit 2; snapshot >"$2" ;;
  compare) [[ $# -eq 3 ]] || exit 2; compare "$2" "$3" ;;
  probe) shift; probe "$@" ;;
  run)
    shift
    [[ $# -gt 0 ]] || { echo "usage: $0 run COMMAND [ARGS...]" >&2; exit 2; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    snapshot >"$work/before"
    set +e
    "$@"
    rc=$?
    set -e
    snapshot >"$work/after"
    compare "$work/before" "$work/after" || exit 1
    exit "$rc"
    ;;
  *)
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
