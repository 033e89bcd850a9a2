#!/usr/bin/env bash
# Builds the sample clinic data folder from the SQL text and text files here.
#
#   samples/formetta/clinic/build.sh OUTDIR
#
# OUTDIR/            zep.mdb, Appoint.mdb, QuendalPharmacy.mdb (SQLite files),
#                    ClinicInfo.txt, QuendalInputLabels0.txt, QuendalInputLabels.txt,
#                    QuendalInputWidths0.txt
# OUTDIR/protected/  the same folder with a password-protected (SQLCipher) zep.mdb
# OUTDIR/protected.password
#                    that password (one line, upper case, mode 600): taken from
#                    $FORMETTA_SAMPLE_PASSWORD, else kept from an earlier run, else
#                    drawn at random.
#
# Idempotent: every file is built beside its target and renamed over it, so a
# second run replaces the sample files and leaves anything else in the folders
# (ELOG.TXT, filled forms) alone.
set -euo pipefail

if [[ $# -ne 1 || -z "$1" ]]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
out="$1"
command -v sqlcipher >/dev/null || { echo "$0: the sqlcipher command is missing (scripts/install-deps.sh)" >&2; exit 1; }

mkdir -p "$out/protected"
out="$(cd "$out" && pwd)"
work="$(mktemp -d "$out/.build.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The password of the protected variant. Upper case, because a password typed
# into the program's prompt is used in upper case.
pwfile="$out/protected.password"
if [[ -n "${FORMETTA_SAMPLE_PASSWORD:-}" ]]; then
  password="$FORMETTA_SAMPLE_PASSWORD"
elif [[ -s "$pwfile" ]]; then
  password="$(head -n 1 "$pwfile")"
else
  password="$(head -c 10 /dev/urandom | base32 | tr -d '=\n')"
fi
password="${password^^}"

build_db() {  # build_db SQLFILE TARGET [PASSWORD]
  local sql="$1" target="$2" key="${3:-}"
  rm -f "$work/db"
  {
    if [[ -n "$key" ]]; then
      # The key goes through standard input, never the command line.
      printf "PRAGMA key = '%s';\n" "${key//\'/\'\'}"
    fi
    cat "$sql"
  } | sqlcipher -bail "$work/db" >/dev/null
  mv -f "$work/db" "$target"
}

copy_text() {  # copy_text FILE TARGETDIR
  cp "$here/$1" "$work/text"
  mv -f "$work/text" "$2/$1"
}

for dir in "$out" "$out/protected"; do
  for f in ClinicInfo.txt QuendalInputLabels0.txt QuendalInputLabels.txt QuendalInputWidths0.txt; do
    copy_text "$f" "$dir"
  done
  build_db "$here/appoint.sql" "$dir/Appoint.mdb"
  build_db "$here/pharmacy.sql" "$dir/QuendalPharmacy.mdb"
done
build_db "$here/zep.sql" "$out/zep.mdb"
build_db "$here/zep.sql" "$out/protected/zep.mdb" "$password"

umask 077
printf '%s\n' "$password" > "$work/pw"
mv -f "$work/pw" "$pwfile"
echo "sample clinic data folder: $out (protected variant: $out/protected)"
