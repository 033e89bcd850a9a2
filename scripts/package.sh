#!/usr/bin/env bash
# Builds the Debian packages quirebind, formetta and quillora-pdf-printer into
# dist/, installing the build dependencies that are missing (as root or
# through sudo), and checks them with lintian (an error fails the build).
#
#   scripts/package.sh [--no-lintian]
#
# The build runs on a copy of the sources in build/package/ (the packaging
# tools write beside the source folder), with as many jobs as there are cores
# (DEB_BUILD_OPTIONS may say otherwise). The project's tests are not run here:
# scripts/test.sh runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

lint=1
if [[ "${1:-}" == "--no-lintian" ]]; then
  lint=0
elif [[ $# -gt 0 ]]; then
  echo "usage: scripts/package.sh [--no-lintian]" >&2
  exit 2
fi

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
apt_install() {
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=300 "$@"
}
updated=0
apt_update_once() {
  ((updated)) || apt_install update -qq
  updated=1
}

tools=(dpkg-dev debhelper)
((lint)) && tools+=(lintian)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt_update_once
  apt_install install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  apt_update_once
  apt_install build-dep -y -qq --no-install-recommends ./
fi

work=$repo/build/package
rm -rf "$work"
mkdir -p "$work/src"
tar -C "$repo" --exclude=./.git --exclude=./build --exclude=./dist \
  --exclude=./samples/out --exclude=./out -cf - . | tar -C "$work/src" -xf -

# No debug-symbol packages: dist/ holds exactly the three packages to install.
export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-"nocheck noautodbgsym parallel=$(nproc)"}
(cd "$work/src" && dpkg-buildpackage -b -us -uc)

mkdir -p dist
rm -f dist/*.deb dist/*.ddeb dist/*.buildinfo dist/*.changes
find "$work" -maxdepth 1 -type f \
  \( -name '*.deb' -o -name '*.ddeb' -o -name '*.buildinfo' -o -name '*.changes' \) \
  -exec mv -t dist/ {} +
rm -rf "$work"

if ((lint)); then
  # Errors fail the build; warnings are shown (the kept ones are overridden
  # in debian/*.lintian-overrides with their reason).
  # lintian keeps scratch files in the temporary folder and leaves some behind:
  # give it a private one and remove that afterwards.
  lint_tmp=$(mktemp -d)
  lint_rc=0
  TMPDIR=$lint_tmp lintian --fail-on error dist/*.changes || lint_rc=$?
  rm -rf "$lint_tmp"
  ((lint_rc == 0)) || exit "$lint_rc"
fi
ls -l dist/
