#!/usr/bin/env bash
# Speed of `formetta --batch` against (a) one `formetta --output` run per
# patient and (b) pdftk's fill_form with the same values given as XFDF, on the
# sample clinic grown to 50,000 patients and the three-page sample form. Run on
# demand (not in CI):
#   benchmarks/formetta_batch.sh [BUILD_DIR]        default: build/release
# BENCH_PATIENTS (default 200) patients, spread over the whole patient table.
#
# Prints, per way: wall-clock and processor time per patient and the peak
# resident memory of one process; then the ratios. The batch also runs for a
# quarter of the patients, so that its peak memory can be seen not to grow
# with the number of patients, and so that the processor time of one more
# patient shows apart from the start-up. Processor times come from
# /usr/bin/time (user + system, 10 ms steps): on a busy machine compare them,
# not the wall-clock ones. The values given to pdftk are read back from
# the batch's documents (qpdf's JSON of the form fields), so all three fill the
# same values.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(cd "${1:-build/release}" && pwd)
formetta=$build/formetta/app/formetta
patients=${BENCH_PATIENTS:-200}
[[ -x "$formetta" ]] || { echo "$formetta is not built" >&2; exit 1; }
for needed in pdftk qpdf python3 sqlcipher /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "missing $needed (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/formetta-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
samples/formetta/clinic/build.sh "$work/data" >/dev/null
samples/formetta/clinic/grow.sh "$work/data" 50000
mkdir -p "$work/ext/Templates" "$work/config/quillora/registry" "$work/a" "$work/b" "$work/xfdf"
cat >"$work/config/quillora/registry/vb and vba program settings.reg" <<REG
[Software\\VB and VBA Program Settings\\ZEP\\Paths]
"DataPath"="$work/data/"
"ExtDocs"="$work/ext/"
"Templates"="$work/ext/Templates/"
REG
export XDG_CONFIG_HOME="$work/config" QUILLORA_ZEP_CONF=/dev/null
form="$work/intake.pdf"
cp samples/formetta/form/sample-form.pdf "$form"
# Patient numbers spread evenly over 10001..59996.
python3 -c "
n = $patients
print('\n'.join(str(10001 + (49995 * k) // max(n - 1, 1)) for k in range(n)))" > "$work/list"
head -n $((patients / 4 > 0 ? patients / 4 : 1)) "$work/list" > "$work/list-quarter"

# The clinic just written is flushed first: a batch ends by flushing its file
# system, which would otherwise also wait for the setup's writes.
sync

now() { date +%s.%N; }
# measure OUT CMD...: one process, its wall, user, system seconds and peak RSS (kB).
measure() {
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@"
}
# sum FILE...: total wall, processor seconds and the largest peak RSS.
sum() { awk '{w += $1; c += $2 + $3; if ($4 > m) m = $4} END {printf "%.3f %.3f %d\n", w, c, m}' "$@"; }

echo "== formetta --batch, $patients patients"
measure "$work/batch.time" "$formetta" --batch "$form" --patients "$work/list" --output-dir "$work/batch" 2>"$work/batch.err"
cat "$work/batch.err"
measure "$work/quarter.time" "$formetta" --batch "$form" --patients "$work/list-quarter" --output-dir "$work/quarter" 2>/dev/null
read -r batch_wall batch_cpu batch_rss < <(sum "$work/batch.time")
read -r _ quarter_cpu quarter_rss < <(sum "$work/quarter.time")

echo "== (a) formetta --output, one run per patient"
: > "$work/a.times"
while read -r p; do
  measure "$work/one.time" "$formetta" --output "$work/a/intake-$p.pdf" "$form" "$p"
  cat "$work/one.time" >> "$work/a.times"
done < "$work/list"
read -r a_wall a_cpu a_rss < <(sum "$work/a.times")

echo "== (b) pdftk fill_form with the same values (XFDF), one run per patient"
while read -r p; do
  qpdf --json=2 --json-key=acroform "$work/batch/intake-$p.pdf" > "$work/xfdf/$p.json"
done < "$work/list"
python3 - "$work/xfdf" <<'PY'
import json, os, sys
from xml.sax.saxutils import escape
folder = sys.argv[1]
for name in os.listdir(folder):
    if not name.endswith(".json"):
        continue
    fields = json.load(open(os.path.join(folder, name)))["acroform"]["fields"]
    seen, lines = set(), []
    for f in fields:
        full, value = f["fullname"], f.get("value")
        if full in seen or value is None:
            continue
        seen.add(full)
        text = value[2:] if value.startswith("u:") else value.lstrip("/")
        lines.append('<field name="%s"><value>%s</value></field>' % (escape(full, {'"': "&quot;"}), escape(text)))
    with open(os.path.join(folder, name[:-5] + ".xfdf"), "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                  '<xfdf xmlns="http://ns.adobe.com/xfdf/" xml:space="preserve"><fields>\n'
                  + "\n".join(lines) + "\n</fields></xfdf>\n")
PY
: > "$work/b.times"
while read -r p; do
  measure "$work/one.time" pdftk "$form" fill_form "$work/xfdf/$p.xfdf" output "$work/b/intake-$p.pdf"
  cat "$work/one.time" >> "$work/b.times"
done < "$work/list"
read -r b_wall b_cpu b_rss < <(sum "$work/b.times")

files=$(find "$work/batch" -name 'intake-*.pdf' | wc -l)
same=0
while read -r p; do
  # The same field values (the time of day aside, which may have moved on).
  a=$(qpdf --json=2 --json-key=acroform "$work/a/intake-$p.pdf" | grep -v '"u:[0-9][0-9]:[0-9][0-9] [AP]M"' | sha256sum)
  b=$(grep -v '"u:[0-9][0-9]:[0-9][0-9] [AP]M"' "$work/xfdf/$p.json" | sha256sum)
  [[ "$a" == "$b" ]] && same=$((same + 1))
done < "$work/list"

python3 - "$patients" "$batch_wall" "$batch_cpu" "$batch_rss" "$quarter_rss" "$quarter_cpu" \
  "$a_wall" "$a_cpu" "$a_rss" "$b_wall" "$b_cpu" "$b_rss" "$files" "$same" "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import sys
n = int(sys.argv[1])
bw, bc, brss, qrss, qc, aw, ac, arss, pw, pc, prss = map(float, sys.argv[2:13])
files, same, cores, load = int(sys.argv[13]), int(sys.argv[14]), sys.argv[15], sys.argv[16]
q = max(n // 4, 1)
ms = lambda s: 1000.0 * s / n
print()
print("%d patients of 50,000; three-page form; %s cores, load average %s" % (n, cores, load))
print("%-34s %12s %12s %14s" % ("", "wall/patient", "cpu/patient", "peak RSS"))
print("%-34s %9.1f ms %9.1f ms %11.1f MB" % ("formetta --batch", ms(bw), ms(bc), brss / 1024))
print("%-34s %9.1f ms %9.1f ms %11.1f MB" % ("(a) formetta --output per patient", ms(aw), ms(ac), arss / 1024))
print("%-34s %9.1f ms %9.1f ms %11.1f MB" % ("(b) pdftk fill_form per patient", ms(pw), ms(pc), prss / 1024))
print("batch peak RSS for %d patients: %.1f MB, for %d: %.1f MB" % (n, brss / 1024, q, qrss / 1024))
if n > q:
    print("batch cpu per added patient (%d against %d patients): %.1f ms"
          % (n, q, 1000.0 * (bc - qc) / (n - q)))
print("ratio (a)/batch: %.1f x wall, %.1f x cpu   (target: at least 10 x)" % (aw / bw, ac / bc))
print("ratio (b)/batch: %.1f x wall, %.1f x cpu   (target: above 1 x)" % (pw / bw, pc / bc))
print("documents written by the batch: %d of %d; same values as --output: %d" % (files, n, same))
PY
