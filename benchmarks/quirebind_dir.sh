#!/usr/bin/env bash
# Speed of the unattended directory merge (quirebind "OUTPUT|DIRECTORY", no
# display) on 50 small documents of 1 to 4 pages, against its peers merging the
# same files in the same (name) order. Run on demand (not in CI):
#   benchmarks/quirebind_dir.sh [BUILD_FOLDER]      default: build/release (made here)
#   QB_BEFORE=OTHER_BUILD benchmarks/quirebind_dir.sh [BUILD_FOLDER]
#       also times another build of quirebind (e.g. an older commit's) in the same run,
#       as "quirebind (before)", with the same checks of its result
#   QB_DIR_LARGE=1 benchmarks/quirebind_dir.sh      400 documents of 20 pages (8000 pages)
#       instead, merged with the compatibility reader option on (setting CompatReader),
#       which lifts the writer's 16-bit line counter that stops such a merge otherwise
#
# The documents are made with Ghostscript (classic cross-reference tables) and
# cached. Times are hyperfine's (mean and median wall time); tools that are not
# installed are skipped (scripts/install-deps.sh --bench installs them). The
# page count and the page texts of quirebind's result are checked against qpdf's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/release}
[[ "$build" = /* ]] || build="$root/$build"
large=${QB_DIR_LARGE:-}
work=${BENCH_DIR:-$root/build/bench/quirebind_dir${large:+_large}}
runs=${BENCH_RUNS:-${large:+3}}
runs=${runs:-20}
count=50
[[ -n "$large" ]] && count=400
docs="$work/docs"
mkdir -p "$docs" "$work/config"

if [[ -z "${1:-}" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target quirebind -j "$(nproc)"
fi
program="$build/quirebind/app/quirebind"
[[ -x "$program" ]] || { echo "no $program: build it first" >&2; exit 1; }
for needed in gs hyperfine pdftotext /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "missing $needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# --- 50 documents of 1 to 4 pages (or 400 of 20) ---------------------------------
for i in $(seq -w 1 $count); do
  file="$docs/doc$i.pdf"
  [[ -s "$file" ]] && continue
  pages=$(( (10#$i % 4) + 1 ))
  [[ -n "$large" ]] && pages=20
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 -sOutputFile="$file" - <<PS
/Helvetica findfont 14 scalefont setfont
1 1 $pages { /n exch def 72 720 moveto (document $i page ) show n 2 string cvs show
  0 1 20 { /l exch def 72 690 l 16 mul sub moveto (a line of text to give the page some body, number ) show l 3 string cvs show } for
  showpage } for
PS
done
files=("$docs"/doc*.pdf)
total_pages=0
for f in "${files[@]}"; do total_pages=$(( total_pages + $(pdfinfo "$f" | awk '/^Pages:/ {print $2}') )); done
echo "=== ${#files[@]} documents, $total_pages pages, $(du -sh "$docs" | cut -f1)"

# --- the merge, no display, its own settings (sorted by name, the default) --------
if [[ -n "$large" ]]; then
  mkdir -p "$work/config/quillora/registry"
  printf '%s\n' '; per-user settings, one section per key; "@" is the key'"'"'s default value' \
    '[Software\41394021400013\550919\Settings]' '[Software\41394021400013\550919\Settings\CompatReader]' '@="1"' \
    >"$work/config/quillora/registry/41394021400013.reg"
fi
qb_cmd="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME=$work/config $program '$work/out-quirebind.pdf|$docs'"
eval "$qb_cmd" 2>/dev/null || { echo "quirebind failed" >&2; exit 1; }

commands=(-n quirebind "$qb_cmd")
before=${QB_BEFORE:-}
if [[ -n "$before" ]]; then
  [[ "$before" = /* ]] || before="$root/$before"
  [[ -x "$before/quirebind/app/quirebind" ]] || { echo "no $before/quirebind/app/quirebind" >&2; exit 1; }
  before_cmd="env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_CONFIG_HOME=$work/config $before/quirebind/app/quirebind '$work/out-before.pdf|$docs'"
  eval "$before_cmd" 2>/dev/null || { echo "quirebind (before) failed" >&2; exit 1; }
  cmp -s "$work/out-before.pdf" "$work/out-quirebind.pdf" || echo "note: the two builds' results differ in their bytes"
  commands+=(-n "quirebind (before)" "$before_cmd")
fi
if command -v qpdf >/dev/null; then
  commands+=(-n qpdf "qpdf --empty --pages ${files[*]} -- $work/out-qpdf.pdf")
  qpdf --empty --pages "${files[@]}" -- "$work/out-qpdf.pdf"
  if [[ "$(pdftotext "$work/out-quirebind.pdf" -)" != "$(pdftotext "$work/out-qpdf.pdf" -)" ]]; then
    echo "quirebind's result differs from qpdf's in its page texts" >&2
    exit 1
  fi
  qpdf --check "$work/out-quirebind.pdf" >/dev/null || { echo "qpdf --check fails on quirebind's result" >&2; exit 1; }
fi
command -v pdfunite >/dev/null && commands+=(-n pdfunite "pdfunite ${files[*]} $work/out-pdfunite.pdf")
command -v mutool >/dev/null && commands+=(-n "mutool merge" "mutool merge -o $work/out-mutool.pdf ${files[*]}")
# The floor: the same bytes copied into one file (a shell starts for the redirection).
commands+=(-n cat "sh -c 'cat ${files[*]} > $work/out-cat.pdf'")
echo "=== result: $(pdfinfo "$work/out-quirebind.pdf" | awk '/^Pages:/ {print $2}') pages, same texts as qpdf's"

hyperfine -N --warmup 3 --runs "$runs" --export-markdown "$work/results.md" --export-csv "$work/results.csv" \
  "${commands[@]}"
cat "$work/results.md"

# Median wall time, CPU time, ratios peer / quirebind, peak memory of each command.
csv="$work/results.csv"
echo
echo "=== directory merge: median wall time, CPU time (user + system), ratios peer / quirebind, peak memory"
ours=$(awk -F, '$1 == "quirebind" { print $4 }' "$csv")
ourCpu=$(awk -F, '$1 == "quirebind" { print $5 + $6 }' "$csv")
printf '%-20s %11s %9s %10s %10s %14s\n' tool "median (s)" "cpu (s)" "wall ratio" "cpu ratio" "peak RSS (MB)"
for (( i = 0; i < ${#commands[@]}; i += 3 )); do
  name=${commands[$((i + 1))]}
  command=${commands[$((i + 2))]}
  median=$(awk -F, -v n="$name" '$1 == n { print $4 }' "$csv")
  cpu=$(awk -F, -v n="$name" '$1 == n { print $5 + $6 }' "$csv")
  /usr/bin/time -v -o "$work/time.txt" bash -c "$command" >/dev/null 2>&1 || true
  rss=$(awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$work/time.txt")
  printf '%-20s %11.4f %9.4f %10.2f %10.2f %14s\n' "$name" "$median" "$cpu" \
    "$(awk -v p="$median" -v o="$ours" 'BEGIN { print p / o }')" \
    "$(awk -v p="$cpu" -v o="$ourCpu" 'BEGIN { print p / o }')" "$rss"
done
# The target: no slower than the fastest peer (ratio quirebind / fastest peer at most 1;
# "cat" is the floor, not a peer).
awk -F, 'NR > 1 && $1 !~ /^quirebind/ && $1 != "cat" && (best == "" || $4 < best) { best = $4; name = $1 }
         $1 == "quirebind" { ours = $4 }
         $1 == "cat" { floor = $4 }
         END { if (best != "") printf "quirebind %.3f s, fastest peer %s %.3f s (median): ratio %.2f\n",
                                       ours, name, best, ours / best
               if (floor > 0) printf "quirebind / cat: %.2f (median wall time)\n", ours / floor }' "$csv"
echo "(load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg))"
