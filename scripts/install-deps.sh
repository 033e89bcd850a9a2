#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the sample runs need.
# Idempotent: packages already present are skipped, so a second run costs nothing.
#   scripts/install-deps.sh            build + test packages
#   scripts/install-deps.sh --bench    also the peers the benchmarks compare against
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config ninja-build
  qt6-base-dev libgl-dev
  libpoppler-qt6-dev libpoppler-private-dev
  libsqlite3-dev libsqlcipher-dev sqlcipher sqlite3
  unixodbc-dev unixodbc odbc-postgresql
  mdbtools-dev libmdb3
  libcups2-dev
  libqpdf-dev
  libgtest-dev libgmock-dev
  clang-14 libclang-rt-14-dev
  # services and outside oracles used by the tests and sample runs
  cups cups-client cups-bsd cups-filters
  postgresql
  qpdf poppler-utils ghostscript
  # other producers' PDF files for the compatibility reader's corpus test
  mupdf-tools pdftk-java
  mdbtools
  xvfb xauth xdotool x11-utils
  procps   # pgrep/ps: the scheduler fixture ends its user's processes; scripts/leftover-check.sh
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(hyperfine time python3)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

SUDO=""
[[ $(id -u) -ne 0 ]] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=300 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
