#!/usr/bin/env bash
# The packages' own test: builds them (scripts/package.sh), installs them with
# apt-get, merges two sample documents with /usr/bin/quirebind-merge, checks
# the queue QuilloraPDF and the installed modes, purges the three packages and
# checks that nothing they installed remains: their files, the queue, and the
# group quillora when the packages created it.
#
#   scripts/package-test.sh [--no-build]
#
# --no-build tests the packages in dist/ as they are.
#
# Needs root (it installs system-wide); skipped with a message otherwise. The
# queue goes to a private CUPS scheduler started for the test (socket, spool
# and logs in a private temporary folder), so the system's scheduler and its
# queues are not touched. A backend that a test run put into the system's
# backend folder is put back as it was after the purge.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
packages=(quirebind formetta quillora-pdf-printer)
backend=/usr/lib/cups/backend/quillorapdf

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

if [[ "${1:-}" != "--no-build" ]]; then
  scripts/package.sh
fi

tmp=$(mktemp -d)
installed=0
member=""
group_existed=1
cupsd_pid=""
cleanup() {
  local rc=$?
  if ((installed)); then
    # Only those dpkg still knows: apt refuses the whole purge for one it does not.
    local p present=()
    for p in "${packages[@]}"; do
      dpkg-query -W "$p" >/dev/null 2>&1 && present+=("$p")
    done
    if ((${#present[@]})); then
      DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 purge -y -qq \
        "${present[@]}" >/dev/null 2>&1 || true
    fi
  fi
  if [[ -n "$cupsd_pid" ]] && kill -0 "$cupsd_pid" 2>/dev/null; then
    kill "$cupsd_pid"
    for _ in $(seq 1 100); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$cupsd_pid" 2>/dev/null && kill -9 "$cupsd_pid"
  fi
  if [[ -n "$member" ]] && id "$member" >/dev/null 2>&1; then
    userdel "$member" || true
  fi
  if ((!group_existed)) && getent group quillora >/dev/null; then
    groupdel quillora || true
  fi
  if [[ -f "$tmp/backend.before" && ! -e "$backend" ]]; then
    install -o root -g root -m 0700 "$tmp/backend.before" "$backend"
  fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "package test: $*" >&2
  exit 1
}

# What was there before: every path the packages hold, the group, a backend
# left by a test run.
debs=()
for p in "${packages[@]}"; do
  debs+=("$(ls dist/"${p}"_*.deb)")
done
for deb in "${debs[@]}"; do
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$'
done | sort -u >"$tmp/paths"
while read -r path; do
  [[ -e "$path" ]] && echo "$path"
done <"$tmp/paths" >"$tmp/existed"
getent group quillora >/dev/null || group_existed=0
[[ -f "$backend" ]] && cp -p "$backend" "$tmp/backend.before"

# A private scheduler; the packages' maintainer scripts reach it through
# CUPS_SERVER, which apt and dpkg hand on to them.
sched=$tmp/cups
mkdir -p "$sched/etc" "$sched/spool/tmp" "$sched/cache" "$sched/state" "$sched/log" "$sched/run"
# Only root reaches the socket (its folder is mktemp's, mode 0700), so the
# scheduler asks nobody to authenticate for administration: root's local
# certificate of the system's scheduler would not do for this one. The policy
# "authenticated" stands for the one of the usual cupsd.conf, which the queue
# must be given.
cat >"$sched/etc/cupsd.conf" <<CONF
Listen $sched/run/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultShared No
DirtyCleanInterval 0
<Location />
  Order allow,deny
  Allow all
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
setsid /usr/sbin/cupsd -f -c "$sched/etc/cupsd.conf" -s "$sched/etc/cups-files.conf" \
  </dev/null >"$sched/log/cupsd.out" 2>&1 &
cupsd_pid=$!
export CUPS_SERVER=$sched/run/cups.sock
for _ in $(seq 1 150); do
  [[ "$(lpstat -r 2>&1)" == "scheduler is running" ]] && break
  sleep 0.1
done
[[ "$(lpstat -r 2>&1)" == "scheduler is running" ]] \
  || fail "the private scheduler did not start: $(cat "$sched/log/cupsd.out" "$sched/log/error_log" 2>/dev/null)"

echo "=== package test: install"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 install -y -qq \
  --no-install-recommends "${debs[@]/#/./}"
for p in "${packages[@]}"; do
  dpkg-query -L "$p" >>"$tmp/listed"
done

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

lpstat -v QuilloraPDF | grep -q "quillorapdf:/" || fail "the queue QuilloraPDF is missing"
# The scheduler writes its printers.conf at once (DirtyCleanInterval 0), but
# after answering.
policy=""
for _ in $(seq 1 50); do
  policy=$(sed -n '/^<Printer QuilloraPDF>/,/^<\/Printer>/s/^OpPolicy //p' \
           "$sched/etc/printers.conf" 2>/dev/null)
  [[ "$policy" == authenticated ]] && break
  sleep 0.1
done
[[ "$policy" == authenticated ]] \
  || fail "the queue QuilloraPDF has the policy '$policy', not authenticated"
[[ "$(stat -c '%U:%G %a' "$backend")" == "root:root 700" ]] \
  || fail "the backend is $(stat -c '%U:%G %a' "$backend"), not root:root 700"
[[ "$(stat -c '%U:%G %a' /etc/quillora/zep.conf)" == "root:quillora 640" ]] \
  || fail "zep.conf is $(stat -c '%U:%G %a' /etc/quillora/zep.conf), not root:quillora 640"
echo "OK: installed, merged $pages pages, queue QuilloraPDF present"

echo "=== package test: purge"
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 purge -y -qq "${packages[@]}"
installed=0

left=()
while read -r path; do
  grep -qxF "$path" "$tmp/existed" && continue
  [[ -e "$path" || -L "$path" ]] && left+=("$path")
done < <(sort -u "$tmp/paths" "$tmp/listed" | grep -vx -e '/\.' -e '/')
for path in /etc/quillora /var/lib/formetta; do
  [[ -e "$path" ]] && left+=("$path")
done
((${#left[@]} == 0)) || fail "left after the purge: ${left[*]}"
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -qv "not-installed"; then
    fail "$p is still known to dpkg: $(dpkg-query -W -f='${Status}' "$p")"
  fi
done
if lpstat -v QuilloraPDF >/dev/null 2>&1; then
  fail "the queue QuilloraPDF is still there"
fi
if ((!group_existed)) && getent group quillora >/dev/null; then
  fail "the group quillora is still there"
fi
echo "OK: purged; no file, queue or group left"

# A group that has users is kept: formetta alone once more, with a user of
# the test's own in the group (deleted again with the group).
if ((!group_existed)); then
  echo "=== package test: the group quillora with a user in it"
  installed=1
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 install -y -qq \
    --no-install-recommends "./$(ls dist/formetta_*.deb)" >/dev/null
  member=qpkgtest-$(head -c 32 /dev/urandom | md5sum | cut -c 1-6)
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    --groups quillora "$member"
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -o Dpkg::Use-Pty=0 purge -y -qq \
    formetta >/dev/null 2>"$tmp/purge.err"
  installed=0
  getent group quillora >/dev/null || fail "the group quillora was deleted with a user in it"
  grep -q "group quillora still has users" "$tmp/purge.err" \
    || fail "the purge did not say why it kept the group: $(cat "$tmp/purge.err")"
  userdel "$member"
  member=""
  groupdel quillora
  echo "OK: the group with a user in it was kept"
fi
