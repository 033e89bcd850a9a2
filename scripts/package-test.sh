#!/usr/bin/env bash
# The packages' own test, walked as a clinic's administrator would walk it:
#
#  1. installs the three packages with apt-get while no CUPS scheduler runs
#     (the printer's package must say how to add the queue later), starts the
#     scheduler and adds the queue with the command it named; checks the
#     programs, a merge with /usr/bin/quirebind-merge, the queue and the modes;
#  2. sets up the shared data folder as the README's administrator section
#     says, with two ordinary users in the group quillora, and lets each fill
#     and save a form through the queue QuilloraPDF into that one folder, both
#     with the same workstation name (Term);
#  3. removes the queue, has a user save (the form must stay as it was), adds
#     the queue again with the one command and saves;
#  4. removes the packages with apt-get remove, then purges them with the
#     README's dpkg --purge; installs them again, now with the scheduler
#     running, and purges them with apt-get purge alone. After each purge no
#     file of the packages and no queue remain, the group quillora is kept
#     (and the purge says so) and the clinic's data folder is untouched.
#
#   scripts/package-test.sh [--no-build]
#
# --no-build tests the packages in dist/ as they are.
#
# Needs root (it installs system-wide); skipped with a message otherwise. It
# refuses to run when one of the packages is installed or /var/lib/quillora
# exists (an administrator's data folder). The scheduler is a private one
# started for the test: its configuration, spool and logs lie in a folder only
# root can enter, and its only socket in a folder only root and the test's two
# users can enter, so the system's scheduler and its queues are not touched and
# no other local user reaches this one. The users, their group, the data folder
# and the group quillora (when the test created it) are deleted at the end, and
# a backend that a test run put into the system's backend folder is put back.
# The Formetta windows show on a virtual X server of the test's own.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(quirebind formetta quillora-pdf-printer)
backend=/usr/lib/cups/backend/quillorapdf
setup=/usr/libexec/quillora-pdf-printer/install.sh
clinic=/var/lib/quillora


if [[ $(id -u) -ne 0 ]]; then
  echo "package test: skipped (needs root: it installs the packages system-wide)"
  exit 0
fi
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv "not-installed"; then
    echo "package test: $p is installed on this machine already; not touching it" >&2
    exit 1
  fi
done
if [[ -e "$clinic" || -L "$clinic" ]]; then
  echo "package test: $clinic exists (a clinic's data folder?); not touching it" >&2
  exit 1
fi

if [[ "${1:-}" != "--no-build" ]]; then
  scripts/package.sh
fi
# The Formetta windows need a display: the rest runs on a virtual X server.
if [[ -z "${QUILLORA_PACKAGE_TEST_XSERVER:-}" ]]; then
  exec env QUILLORA_PACKAGE_TEST_XSERVER=1 samples/formetta/form/with_xserver.sh "$0" --no-build
fi

tmp=$(mktemp -d)
suffix=$(tr -dc 'a-z0-9' </dev/urandom | head -c 6 || true)
users=("qnurse1-$suffix" "qnurse2-$suffix")
# The group of the test's users: only its members (and root) enter $shared,
# which holds the scheduler's socket and the users' homes.
test_group=qpkgtest-$suffix
shared=""
installed=0
made_users=()
made_test_group=0
made_clinic=0
group_existed=1
cupsd_pid=""
xhold_pid=""

apt() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 "$@"
}

stop_scheduler() {
  [[ -n "$cupsd_pid" ]] || return 0
  if kill -0 "$cupsd_pid" 2>/dev/null; then
    kill "$cupsd_pid"
    for _ in $(seq 1 100); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$cupsd_pid" 2>/dev/null && kill -9 "$cupsd_pid"
  fi
  wait "$cupsd_pid" 2>/dev/null || true
  cupsd_pid=""
}

cleanup() {
  local rc=$?
  if ((installed)); then
    # dpkg --purge takes the packages in any state, and skips those it does not know.
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  fi
  stop_scheduler
  if [[ -n "$xhold_pid" ]]; then
    kill "$xhold_pid" 2>/dev/null || true
    wait "$xhold_pid" 2>/dev/null || true
  fi
  local u
  for u in "${made_users[@]}"; do
    id "$u" >/dev/null 2>&1 && { userdel "$u" 2>/dev/null || userdel --force "$u" || true; }
    getent group "$u" >/dev/null && { groupdel "$u" || true; }
  done
  if ((made_test_group)) && getent group "$test_group" >/dev/null; then
    groupdel "$test_group" || true
  fi
  if ((!group_existed)) && getent group quillora >/dev/null; then
    groupdel quillora || true
  fi
  ((made_clinic)) && rm -rf --one-file-system "$clinic"
  if [[ -f "$tmp/backend.before" && ! -e "$backend" ]]; then
    install -o root -g root -m 0700 "$tmp/backend.before" "$backend"
  fi
  [[ -n "$shared" ]] && rm -rf --one-file-system "$shared"
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "package test: $*" >&2
  if [[ -s "$tmp/fills.out" ]]; then
    echo "package test: the Formetta runs so far:" >&2
    sed 's/^/  /' "$tmp/fills.out" >&2
  fi
  exit 1
}

# An X server that resets when its last client leaves refuses connections
# while it does (the script's own server does not reset; a display given from
# outside may): one client stays connected for the whole walk, so that each
# Formetta run finds the server.
xprop -root -spy >/dev/null 2>&1 &
xhold_pid=$!

# What was there before: every path the packages hold, the group, a backend
# left by a test run.
debs=()
for p in "${packages[@]}"; do
  debs+=("./$(ls dist/"${p}"_*.deb)")
done
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$'
done | sort -u >"$tmp/paths"
while read -r path; do
  [[ -e "$path" ]] && echo "$path"
done <"$tmp/paths" >"$tmp/existed"
getent group quillora >/dev/null || group_existed=0
[[ -f "$backend" ]] && cp -p "$backend" "$tmp/backend.before"

# The test's users: ordinary accounts (the printer writes no jobs of system
# accounts) without a password, in the test's group.
groupadd "$test_group"
made_test_group=1
shared=$(mktemp -d)
chgrp "$test_group" "$shared"
chmod 0750 "$shared"
mkdir -p "$shared/run"
chgrp "$test_group" "$shared/run"
chmod 0750 "$shared/run"
for u in "${users[@]}"; do
  made_users+=("$u")
  useradd --user-group --create-home --home-dir "$shared/$u" --shell /bin/sh \
    --groups "$test_group" -K SUB_UID_COUNT=0 -K SUB_GID_COUNT=0 "$u"
  chmod 0700 "$shared/$u"
  install -d -o "$u" -g "$u" -m 0700 "$shared/$u/runtime"
  install -o "$u" -g "$u" -m 0600 "$XAUTHORITY" "$shared/$u/.Xauthority"
done

# The private scheduler. The maintainer scripts reach it through CUPS_SERVER,
# which apt and dpkg hand on to them; it is set before the scheduler runs, so
# that the first install finds no scheduler.
sched=$tmp/cups
mkdir -p "$sched/etc" "$sched/spool/tmp" "$sched/cache" "$sched/state" "$sched/log"
export CUPS_SERVER=$shared/run/cups.sock
# Administration needs no authentication here: only root and the test's users
# reach the socket. The policy "authenticated" stands for the one of the usual
# cupsd.conf, which the queue must be given. New queues are shared unless a
# queue says otherwise, as with the usual configuration.
cat >"$sched/etc/cupsd.conf" <<CONF
Listen $CUPS_SERVER
LogLevel warn
Browsing No
WebInterface No
DirtyCleanInterval 0
<Location />
  Order allow,deny
  Allow localhost
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
<Policy authenticated>
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$sched/etc/cups-files.conf" <<CONF
ServerRoot $sched/etc
RequestRoot $sched/spool
TempDir $sched/spool/tmp
CacheDir $sched/cache
StateDir $sched/state
ErrorLog $sched/log/error_log
AccessLog $sched/log/access_log
PageLog $sched/log/page_log
User lp
Group lp
SystemGroup root
CONF
start_scheduler() {
  setsid /usr/sbin/cupsd -f -c "$sched/etc/cupsd.conf" -s "$sched/etc/cups-files.conf" \
    </dev/null >"$sched/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  for _ in $(seq 1 150); do
    [[ "$(lpstat -r 2>&1)" == "scheduler is running" ]] && return 0
    sleep 0.1
  done
  fail "the private scheduler did not start: $(cat "$sched/log/cupsd.out" "$sched/log/error_log" 2>/dev/null)"
}

# The queue as the scheduler keeps it: present, for the backend, not shared,
# with the policy "authenticated". The scheduler writes printers.conf at once
# (DirtyCleanInterval 0), but after answering.
check_queue() {
  lpstat -v QuilloraPDF 2>/dev/null | grep -q "quillorapdf:/" || fail "the queue QuilloraPDF is missing ($1)"
  local entry=""
  for _ in $(seq 1 50); do
    entry=$(sed -n '/^<Printer QuilloraPDF>/,/^<\/Printer>/p' "$sched/etc/printers.conf" 2>/dev/null)
    grep -qx "OpPolicy authenticated" <<<"$entry" && break
    sleep 0.1
  done
  grep -qx "OpPolicy authenticated" <<<"$entry" \
    || fail "the queue QuilloraPDF has not the policy authenticated ($1): $entry"
  grep -qx "Shared No" <<<"$entry" || fail "the queue QuilloraPDF is shared ($1): $entry"
}

# After a purge: no file of the packages, no queue, nothing known to dpkg; the
# group quillora kept with a word on how to delete it; the data folder kept.
check_purged() {  # check_purged HOW PURGE-OUTPUT-FILE
  local left=() path p
  while read -r path; do
    grep -qxF "$path" "$tmp/existed" && continue
    [[ -e "$path" || -L "$path" ]] && left+=("$path")
  done < <(sort -u "$tmp/paths" "$tmp/listed" | grep -vx -e '/\.' -e '/')
  for path in /etc/quillora /var/lib/formetta; do
    [[ -e "$path" ]] && left+=("$path")
  done
  ((${#left[@]} == 0)) || fail "left after $1: ${left[*]}"
  for p in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv "not-installed"; then
      fail "$p is still known to dpkg after $1: $(dpkg-query -W -f='${Status}' "$p")"
    fi
  done
  lpstat -v QuilloraPDF >/dev/null 2>&1 && fail "the queue QuilloraPDF is still there after $1"
  getent group quillora >/dev/null || fail "the group quillora was deleted by $1"
  grep -q "group quillora is kept.*delgroup quillora" "$2" \
    || fail "$1 did not say that the group quillora is kept: $(cat "$2")"
  [[ -f "$clinic/Data/zep.mdb" ]] || fail "the clinic's data folder lost zep.mdb in $1"
}

echo "=== package test: install without a running scheduler"
installed=1
apt install -y -qq --no-install-recommends "${debs[@]}" >"$tmp/install.out" 2>&1 \
  || fail "apt-get install failed: $(cat "$tmp/install.out")"
grep -qF "$setup --queue-only" "$tmp/install.out" \
  || fail "the install without a scheduler did not say how to add the queue: $(cat "$tmp/install.out")"
for p in "${packages[@]}"; do
  dpkg-query -L "$p" >>"$tmp/listed"
done
start_scheduler
lpstat -v QuilloraPDF >/dev/null 2>&1 && fail "a queue QuilloraPDF appeared before it was added"
"$setup" --queue-only >/dev/null || fail "$setup --queue-only failed"
check_queue "added with $setup --queue-only"
echo "OK: installed; the queue was added afterwards with the command the install named"

echo "=== package test: run"
for program in /usr/bin/quirebind /usr/bin/quirebind-merge /usr/bin/formetta \
               /usr/libexec/quirebind/quirebind-window "$backend"; do
  [[ -x "$program" ]] || fail "$program is missing"
  if ldd "$program" | grep -q "not found"; then
    fail "$program lacks a library: $(ldd "$program" | grep "not found")"
  fi
done
samples/quirebind/make-samples.sh "$tmp/samples" >/dev/null
/usr/bin/quirebind-merge "$tmp/samples/report.pdf" "$tmp/samples/appendix.pdf" \
  "$tmp/merged.pdf" >/dev/null || fail "quirebind-merge failed"
qpdf --check "$tmp/merged.pdf" >/dev/null || fail "the merged document fails qpdf --check"
pages=$(qpdf --show-npages "$tmp/merged.pdf")
[[ "$pages" == 5 ]] || fail "the merged document has $pages pages instead of 5"
# The compatibility reader is a module of the package, loaded only when a merge
# needs it: the programs themselves do not load its library.
ldd /usr/bin/quirebind-merge | grep -q libqpdf && fail "quirebind-merge loads libqpdf at start-up"
module=$(dpkg-query -L quirebind | grep '/quillora/quirebind-compat\.so$') || fail "the compatibility module is missing"
if ldd "$module" | grep -q "not found"; then
  fail "$module lacks a library: $(ldd "$module" | grep "not found")"
fi
qpdf --object-streams=generate "$tmp/samples/appendix.pdf" "$tmp/appendix-objstm.pdf"
/usr/bin/quirebind-merge --compat "$tmp/samples/report.pdf" "$tmp/appendix-objstm.pdf" \
  "$tmp/merged-compat.pdf" >/dev/null || fail "quirebind-merge --compat failed"
[[ "$(qpdf --show-npages "$tmp/merged-compat.pdf")" == 5 ]] \
  || fail "the document merged by the compatibility reader has not 5 pages"
[[ "$(stat -c '%U:%G %a' "$backend")" == "root:root 700" ]] \
  || fail "the backend is $(stat -c '%U:%G %a' "$backend"), not root:root 700"
[[ "$(stat -c '%U:%G %a' /etc/quillora/zep.conf)" == "root:quillora 640" ]] \
  || fail "zep.conf is $(stat -c '%U:%G %a' /etc/quillora/zep.conf), not root:quillora 640"
getent group quillora >/dev/null || fail "the group quillora was not created"
grep -qx "NoDisplay=true" /usr/share/applications/formetta.desktop \
  || fail "the Formetta menu entry is not hidden"
echo "OK: merged $pages pages; modes, group and menu entry as they should be"

echo "=== package test: the clinic's data folder, two users"
# As the README's administrator section says: the folders of the group
# quillora, setgid, nothing for other users; templates read-only for the staff.
made_clinic=1
install -d -o root -g quillora -m 0750 "$clinic"
install -d -o root -g quillora -m 2770 "$clinic/Data" "$clinic/ExtDocs"
install -d -o root -g quillora -m 2750 "$clinic/ExtDocs/Templates"
samples/formetta/clinic/build.sh "$tmp/clinic" >/dev/null
for f in "$tmp/clinic"/*; do
  [[ -f "$f" && "$f" != *.password ]] && install -o root -g quillora -m 0660 "$f" "$clinic/Data/"
done
template=$clinic/ExtDocs/Templates/consent.pdf
install -o root -g quillora -m 0640 samples/formetta/form/sample-form.pdf "$template"
for u in "${users[@]}"; do
  adduser --quiet "$u" quillora
done

# settings USER TEXT: the user's Formetta settings (the store's file form),
# written as that user, as the README's loop does.
settings() {
  # shellcheck disable=SC2016
  runuser -u "$1" -- env HOME="$(getent passwd "$1" | cut -d: -f6)" sh -c 'umask 077 &&
    mkdir -p "$HOME/.config/quillora/registry" &&
    printf "%s\n" "$1" >"$HOME/.config/quillora/registry/vb and vba program settings.reg"' \
    sh "$2"
}
term_settings='[Software\VB and VBA Program Settings\ZEP\Login]
"Term"="DESK"'
for u in "${users[@]}"; do
  settings "$u" "$term_settings"
done

# fill USER PATIENT [FORM]: what the practice-management program does: a copy
# of the template for the patient (unless FORM is given), then formetta COPY
# PATIENT, its window worked by a user who presses Exit. Sets $form and
# $fill_rc; the output is in $tmp/fill.out.
fill() {
  local u=$1 patient=$2 home
  home=$(getent passwd "$u" | cut -d: -f6)
  if [[ $# -gt 2 ]]; then
    form=$3
  else
    form=$clinic/ExtDocs/consent-$patient-$u-$RANDOM.pdf
    runuser -u "$u" -- install -m 0660 "$template" "$form"
  fi
  fill_rc=0
  QUILLORA_SAMPLE_TIMEOUT=120 samples/formetta/form/run_and_exit.sh \
    runuser -u "$u" -- env -i PATH=/usr/bin:/bin HOME="$home" USER="$u" LOGNAME="$u" \
      LANG=C.UTF-8 DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority" \
      XDG_RUNTIME_DIR="$home/runtime" CUPS_SERVER="$CUPS_SERVER" \
      /usr/bin/formetta "$form" "$patient" >"$tmp/fill.out" 2>&1 || fill_rc=$?
  { echo "--- $u: formetta $form $patient: $fill_rc"; cat "$tmp/fill.out"; } >>"$tmp/fills.out"
}

# saved USER PATIENT NAME: the form was filled (NAME shows on it) and saved in
# place of the copy, which keeps its owner, group and mode.
saved() {
  [[ "$fill_rc" == 0 ]] || fail "formetta of $1 ended with $fill_rc: $(cat "$tmp/fill.out")"
  cmp -s "$form" "$template" && fail "the form of $1 was not saved: $(cat "$tmp/fill.out")"
  qpdf --flatten-annotations=all "$form" "$tmp/flat.pdf" 2>/dev/null \
    || fail "the form saved by $1 is no readable PDF"
  local text
  text=$(pdftotext "$tmp/flat.pdf" -)
  grep -qF "$3" <<<"$text" || fail "the form saved by $1 does not show $3: $text"
  [[ "$(stat -c '%U:%G %a' "$form")" == "$1:quillora 660" ]] \
    || fail "the form saved by $1 is $(stat -c '%U:%G %a' "$form"), not $1:quillora 660"
  cmp -s "$template" samples/formetta/form/sample-form.pdf || fail "the template was changed"
}

fill "${users[0]}" 1001
saved "${users[0]}" 1001 SMITH
fill "${users[1]}" 1002
saved "${users[1]}" 1002 TREMBLAY
echo "OK: both users filled and saved a form in the shared folder"

# Started on the template itself, Formetta would put the filled form in its
# place: the templates folder's modes must not let it.
fill "${users[0]}" 1001 "$template"
cmp -s "$template" samples/formetta/form/sample-form.pdf \
  || fail "a user replaced the template with a filled form"
echo "OK: a user cannot replace a template"

echo "=== package test: the same Term, a killed run's results, group-writable files"
# The results a killed Formetta of the first user left under eight of the
# nine names that the same Term gives the second user.
for n in 1 2 3 4 5 6 7 8; do
  # shellcheck disable=SC2016
  runuser -u "${users[0]}" -- sh -c 'umask 077 && echo "form $1 of the first user" >"$2"' \
    sh "$n" "$clinic/Data/DESK-$n.PDF"
done
# A setting that is no truth value makes each run write a report into ELOG.TXT.
bad_date='[Software\VB and VBA Program Settings\ZEP\Options]
"CanadianDate"="perhaps"'
for u in "${users[@]}"; do
  settings "$u" "$term_settings
$bad_date"
done
rm -f "$clinic/Data/ELOG.TXT"
fill "${users[1]}" 1002
saved "${users[1]}" 1002 TREMBLAY
for n in 1 2 3 4 5 6 7 8; do
  [[ "$(cat "$clinic/Data/DESK-$n.PDF" 2>/dev/null)" == "form $n of the first user" ]] \
    || fail "the second user's save replaced or removed the first user's DESK-$n.PDF"
done
[[ -f "$clinic/Data/ELOG.TXT" ]] || fail "the second user's run wrote no ELOG.TXT"
records=$(wc -l <"$clinic/Data/ELOG.TXT")
fill "${users[0]}" 1001
saved "${users[0]}" 1001 SMITH
(($(wc -l <"$clinic/Data/ELOG.TXT") > records)) \
  || fail "the first user's report did not reach ELOG.TXT, which the second user created: $(cat "$tmp/fill.out")"
stale=$(find "$clinic/Data" -maxdepth 1 -name 'DESK-*.PDF' -user "${users[0]}")
[[ -z "$stale" ]] || fail "the first user's next start did not remove its old results: $stale"
[[ "$(stat -c '%G %a' "$clinic/Data/ELOG.TXT")" == "quillora 660" ]] \
  || fail "ELOG.TXT is $(stat -c '%G %a' "$clinic/Data/ELOG.TXT"), not quillora 660"
bad=$(find "$clinic/ExtDocs" -mindepth 1 -type d ! -path "$clinic/ExtDocs/Templates" \
      \( ! -group quillora -o ! -perm -2770 \) -printf '%p %g %m\n')
[[ -z "$bad" ]] || fail "folders Formetta made that the group cannot write: $bad"
for u in "${users[@]}"; do
  settings "$u" "$term_settings"
done
echo "OK: no user's file replaced; old results removed; shared files group-writable"

echo "=== package test: a save without the queue, then with the queue added again"
"$setup" --remove-queue >/dev/null || fail "$setup --remove-queue failed"
lpstat -v QuilloraPDF >/dev/null 2>&1 && fail "$setup --remove-queue left the queue"
fill "${users[0]}" 1001
cmp -s "$form" "$template" || fail "a form was replaced although there was no queue to save with"
[[ "$fill_rc" == 3 ]] || fail "formetta ended with $fill_rc, not 3, although the form was not saved"
"$setup" --queue-only >/dev/null || fail "$setup --queue-only failed"
check_queue "added again"
fill "${users[0]}" 1001
saved "${users[0]}" 1001 SMITH
echo "OK: without the queue the form stayed as it was; with the queue added again it was saved"

echo "=== package test: apt-get remove, then dpkg --purge"
apt remove -y -qq "${packages[@]}" >"$tmp/remove.out" 2>&1 \
  || fail "apt-get remove failed: $(cat "$tmp/remove.out")"
lpstat -v QuilloraPDF >/dev/null 2>&1 && fail "apt-get remove left the queue"
[[ -e /usr/bin/formetta ]] && fail "apt-get remove left /usr/bin/formetta"
[[ -f /etc/quillora/zep.conf ]] || fail "apt-get remove took the configuration file zep.conf"
dpkg --purge "${packages[@]}" >"$tmp/purge.out" 2>&1 \
  || fail "dpkg --purge after apt-get remove failed: $(cat "$tmp/purge.out")"
installed=0
check_purged "apt-get remove and dpkg --purge" "$tmp/purge.out"
echo "OK: removed, then purged; the group and the data folder kept"

echo "=== package test: install with the scheduler running, then apt-get purge"
installed=1
apt install -y -qq --no-install-recommends "${debs[@]}" >"$tmp/install.out" 2>&1 \
  || fail "apt-get install failed: $(cat "$tmp/install.out")"
check_queue "added by the install"
apt purge -y -qq "${packages[@]}" >"$tmp/purge.out" 2>&1 \
  || fail "apt-get purge failed: $(cat "$tmp/purge.out")"
installed=0
check_purged "apt-get purge" "$tmp/purge.out"
echo "OK: installed with the queue, purged; the group and the data folder kept"
