#!/usr/bin/env bash
# Speed of Formetta's clinic reads from Access files against the same data in
# SQLite files: open the three databases, locate a patient among 50,000 patient
# rows (the last row of the table, so the seek reads them all) and read every
# value of the fill. Run on demand (not in CI):
#   benchmarks/formetta_access.sh [JET_FIXTURES]   default: tests/fixtures/jet
#
# No tool here writes Access files: make_large_clinic.py appends 49,996 patient
# rows (copies of the fixture's own rows with new numbers) to a copy of the
# fixture's zep.mdb. The SQLite folder is made from that Access folder with
# mdbtools' export tools (an independent reader of the big file), with the
# indexes the program seeks on. The benchmark program checks that both folders
# give the same values and times the fill.
#
# Formetta makes one fill per run, so the main figure is the time of the fill
# in a fresh process (start-up and exit not counted), BENCH_RUNS processes a
# side, taking turns; the medians and their ratio are printed. The rounds in
# one process that follow (wall and processor time) show the cost once the
# process's memory and the engines' buffers are warm.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jet=${1:-$root/tests/fixtures/jet}
rows=${BENCH_ROWS:-49996}
rounds=${BENCH_RUNS:-20}
patient=4242
[[ -f "$jet/clinic/zep.mdb" ]] || { echo "no Access test files in $jet" >&2; exit 1; }
for needed in python3 sqlite3 mdb-export mdb-schema; do
  command -v "$needed" >/dev/null || { echo "missing $needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/formetta-access-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/access" "$work/sqlite"
for f in ClinicInfo.txt QuendalInputLabels0.txt QuendalInputLabels.txt QuendalInputWidths0.txt; do
  cp "samples/formetta/clinic/$f" "$work/access/"
  cp "samples/formetta/clinic/$f" "$work/sqlite/"
done
python3 benchmarks/make_large_clinic.py "$jet/clinic/zep.mdb" "$work/access/zep.mdb" "$rows" "$patient"
cp "$jet/clinic/Appoint.mdb" "$jet/clinic/QuendalPharmacy.mdb" "$work/access/"

mirror() {  # mirror ACCESS_FILE SQLITE_FILE EXTRA_SQL TABLE...
  local from="$1" to="$2" extra="$3"
  shift 3
  {
    echo "BEGIN;"
    for t in "$@"; do
      mdb-schema -T "$t" "$from" sqlite
      mdb-export -I sqlite -D '%Y-%m-%d %H:%M:%S' "$from" "$t"
      # Dates as the program's SQLite files hold them.
      mdb-schema -T "$t" "$from" sqlite | sed -n 's/^\s*`\([^`]*\)`.*DateTime.*/\1/p' | while read -r c; do
        echo "UPDATE \`$t\` SET \`$c\` = CASE WHEN substr(\`$c\`, 12) = '00:00:00' THEN substr(\`$c\`, 1, 10) WHEN substr(\`$c\`, 18) = '00' THEN substr(\`$c\`, 1, 16) ELSE \`$c\` END;"
      done
    done
    echo "$extra"
    echo "COMMIT;"
  } | sqlite3 -bail "$to"
}
mirror "$work/access/zep.mdb" "$work/sqlite/zep.mdb" "
  UPDATE Doctor SET Expand1 = '', Expand3 = '' WHERE NewDoc_Numb = 2;
  CREATE UNIQUE INDEX Patient_Number ON Patient (Pat_Numb);
  CREATE UNIQUE INDEX NewDoc_Numb ON Doctor (NewDoc_Numb);
  CREATE INDEX REFNAME ON RefDoc (RefName COLLATE NOCASE);
  CREATE INDEX Pat_Type_Date ON INFO (Pat_Numb, Tab, \"Date\" DESC);" Patient Doctor RefDoc INFO
mirror "$work/access/Appoint.mdb" "$work/sqlite/Appoint.mdb" "
  CREATE INDEX Apt_Pat ON APTS (Pat_Numb, Apt_Date);" APTS
mirror "$work/access/QuendalPharmacy.mdb" "$work/sqlite/QuendalPharmacy.mdb" "
  CREATE UNIQUE INDEX PharmacyID ON Pharmacy (PharmacyID);" Pharmacy
echo "patient rows in the SQLite copy: $(sqlite3 "$work/sqlite/zep.mdb" 'SELECT count(*) FROM Patient')"

cmake --preset release >/dev/null
cmake --build --preset release --target formetta_fill_data_bench -j "$(nproc)" >/dev/null
bench=build/release/tests/formetta/data/formetta_fill_data_bench
"$bench" "$work/access" "$work/sqlite" "$patient" 1 >/dev/null  # the values agree
for _ in $(seq "$rounds"); do
  for side in access sqlite; do
    "$bench" "$work/access" "$work/sqlite" "$patient" 1 "$side"
  done
done | awk '
  { sub(/;.*first round /, " "); sub(/ ms,.*/, ""); t[$1] = t[$1] " " $NF }
  function median(list,   v, n, i, j, x) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END {
    a = median(t["access:"]); s = median(t["sqlite:"])
    printf "one fill in a fresh process (median of %d processes a side):\n", split(t["access:"], x, " ")
    printf "  Access files: %8.2f ms\n  SQLite files: %8.2f ms\n  ratio Access/SQLite: %.2f\n", a, s, a / s
  }'
"$bench" "$work/access" "$work/sqlite" "$patient" "$rounds"
