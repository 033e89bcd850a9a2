#!/usr/bin/env bash
# Grows the sample clinic built by build.sh to PATIENTS patients, for the
# benchmarks and the tests of many patients at once.
#
#   samples/formetta/clinic/grow.sh OUTDIR PATIENTS
#
# The patients added to OUTDIR/zep.mdb get the numbers 10001, 10002, ... and
# copy, in turn, the other columns of the sample patients 1001, 1003 and 1004
# (not 1002, whose pharmacy row the fill cannot read whole); their last name
# is "P" followed by their number, so that every filled form shows whose it
# is. Run it once on a folder fresh from build.sh.
set -euo pipefail
if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 OUTDIR PATIENTS" >&2
  exit 2
fi
out="$1"
extra=$(( $2 > 4 ? $2 - 4 : 0 ))
[[ -f "$out/zep.mdb" ]] || { echo "$0: $out/zep.mdb is missing (run build.sh first)" >&2; exit 1; }
((extra > 0)) || exit 0
sqlcipher -bail "$out/zep.mdb" >/dev/null <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $extra)
INSERT INTO Patient
SELECT 10000 + n.i, 'P' || (10000 + n.i), First_Name, Address1, City, Province, Post_Code,
       Home_Phone, Work_Phone, Cell_Phone, Doctor, PHN, Dob, SEX, RefName, FamilyDocName,
       Next_Of_Kin, Allergy1, Misc_Info1, Misc_Info2, E_mail
FROM n JOIN Patient ON Patient.Pat_Numb = CASE n.i % 3 WHEN 1 THEN 1001 WHEN 2 THEN 1003 ELSE 1004 END;
COMMIT;
SQL
