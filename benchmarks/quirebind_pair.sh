#!/usr/bin/env bash
# Speed and memory of quirebind-merge on a pair of documents, against its peers.
# Run on demand (not in CI):
#   benchmarks/quirebind_pair.sh [BUILD_FOLDER]      default: build/release (made here)
#
# Makes two shapes of classic cross-reference documents with Ghostscript (cached):
#   text:  1000 pages of text each (about 4200 objects per document)
#   image: 50 pages, each with its own JPEG of about 1 MB (about 57 MB per document)
#   objstm: the text pair rewritten by qpdf --object-streams=generate (cross-reference
#           and object streams), merged with quirebind-merge --compat
# and times, for each pair, quirebind-merge, qpdf --empty --pages, pdfunite,
# mutool merge, pdftk and the floor "cat a b > out" (and "cat+mv", the same copy
# replacing the old output by a rename) with hyperfine (median wall
# time), then peak memory with /usr/bin/time -v. Tools that are not installed are
# skipped (scripts/install-deps.sh --bench installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/release}
[[ "$build" = /* ]] || build="$root/$build"
work=${BENCH_DIR:-$root/build/bench/quirebind_pair}
runs=${BENCH_RUNS:-10}
mkdir -p "$work"

if [[ -z "${1:-}" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target quirebind-merge -j "$(nproc)"
fi
tool="$build/quirebind/cli/quirebind-merge"
[[ -x "$tool" ]] || { echo "no $tool: build it first" >&2; exit 1; }
for needed in gs hyperfine /usr/bin/time; do
  command -v "$needed" >/dev/null || { echo "missing $needed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done

# --- documents ---------------------------------------------------------------
make_text() {  # file title
  [[ -s "$work/$1" ]] && return
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 -sOutputFile="$work/$1" - <<PS
/Times-Roman findfont 10 scalefont setfont
1 1 1000 {
  /n exch def
  0 1 55 { /i exch def 50 760 i 13 mul sub moveto
    ($2 page ) show n 5 string cvs show ( line ) show i 3 string cvs show
    (: the quick brown fox jumps over the lazy dog, again and again.) show } for
  showpage
} for
PS
}

make_images() {  # file
  [[ -s "$work/$1" ]] && return
  local jpegs="$work/jpeg-$1"
  mkdir -p "$jpegs"
  : >"$jpegs/pages.ps"
  for i in $(seq 1 50); do
    head -c 3000000 /dev/urandom >"$jpegs/noise.bin"
    gs -q -dSAFER --permit-file-read="$jpegs/" -dNOPAUSE -dBATCH -sDEVICE=jpeg -dJPEGQ=94 -r72 -g1000x1000 \
       -sOutputFile="$jpegs/$i.jpg" \
       -c "<< /PageSize [1000 1000] >> setpagedevice 1000 1000 scale
           1000 1000 8 [1000 0 0 -1000 0 1000] ($jpegs/noise.bin) (r) file false 3 colorimage showpage"
    echo "($jpegs/$i.jpg) viewJPEG showpage" >>"$jpegs/pages.ps"
  done
  local viewjpeg
  viewjpeg=$(ls /usr/share/ghostscript/*/lib/viewjpeg.ps | head -n 1)
  gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$work/$1" --permit-file-read="$jpegs/" \
     "$viewjpeg" "$jpegs/pages.ps"
  rm -rf "$jpegs"
}

echo "=== making documents in $work (cached)"
make_text text-a.pdf "Alpha"
make_text text-b.pdf "Beta"
make_images image-a.pdf
make_images image-b.pdf
for x in a b; do
  [[ -s "$work/objstm-$x.pdf" ]] || qpdf --object-streams=generate "$work/text-$x.pdf" "$work/objstm-$x.pdf"
done
for f in text-a text-b image-a image-b objstm-a objstm-b; do
  printf '%-8s %6s pages %6s objects %10s bytes\n' "$f" "$(qpdf --show-npages "$work/$f.pdf" 2>/dev/null || echo '?')" \
    "$(grep -a -c ' 0 obj' "$work/$f.pdf")" "$(stat -c %s "$work/$f.pdf")"
done

# --- timing ------------------------------------------------------------------
declare -a names commands
add() {  # name command
  names+=("$1")
  commands+=("$2")
}

bench_pair() {  # shape [quirebind-merge option]
  local a="$work/$1-a.pdf" b="$work/$1-b.pdf" out="$work/out-$1"
  names=()
  commands=()
  add quirebind-merge "$tool ${2:-} $a $b $out-quirebind.pdf >/dev/null"
  command -v qpdf >/dev/null && add qpdf "qpdf --empty --pages $a $b -- $out-qpdf.pdf"
  command -v pdfunite >/dev/null && add pdfunite "pdfunite $a $b $out-pdfunite.pdf"
  command -v mutool >/dev/null && add mutool "mutool merge -o $out-mutool.pdf $a $b"
  command -v pdftk >/dev/null && add pdftk "pdftk $a $b cat output $out-pdftk.pdf"
  add cat "cat $a $b > $out-cat.pdf"
  # The plain copy that, like quirebind-merge, replaces the old output only
  # once the new one is complete: the floor for a merge that never leaves a
  # half-written file (on ext4 the rename over an existing file starts writing
  # the new file's data out).
  add cat+mv "cat $a $b > $out-catmv.tmp && mv $out-catmv.tmp $out-catmv.pdf"

  local csv="$work/$1.csv"
  local args=()
  for i in "${!names[@]}"; do
    args+=(--command-name "${names[$i]}" "${commands[$i]}")
  done
  hyperfine --warmup 2 --runs "$runs" --export-csv "$csv" "${args[@]}" >/dev/null

  echo
  echo "=== $1 pair: median wall time, CPU time (user + system), ratios peer / quirebind-merge, peak memory"
  local ours ourCpu
  ours=$(awk -F, '$1 == "quirebind-merge" { print $4 }' "$csv")
  ourCpu=$(awk -F, '$1 == "quirebind-merge" { print $5 + $6 }' "$csv")
  printf '%-16s %11s %9s %10s %10s %14s\n' tool "median (s)" "cpu (s)" "wall ratio" "cpu ratio" "peak RSS (MB)"
  for i in "${!names[@]}"; do
    local median cpu rss
    median=$(awk -F, -v n="${names[$i]}" '$1 == n { print $4 }' "$csv")
    cpu=$(awk -F, -v n="${names[$i]}" '$1 == n { print $5 + $6 }' "$csv")
    rss=$( { /usr/bin/time -v bash -c "${commands[$i]}" >/dev/null; } 2>&1 |
           awk -F: '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }')
    printf '%-16s %11.4f %9.4f %10.2f %10.2f %14s\n' "${names[$i]}" "$median" "$cpu" \
      "$(awk -v p="$median" -v o="$ours" 'BEGIN { print p / o }')" \
      "$(awk -v p="$cpu" -v o="$ourCpu" 'BEGIN { print p / o }')" "$rss"
  done
  # The targets: no slower than the fastest peer ("cat" is the floor, not a peer),
  # and, for the image pair, within 1.2 x the plain copy.
  awk -F, -v ours="$ours" 'NR > 1 && $1 != "quirebind-merge" && $1 != "cat" && $1 != "cat+mv" && (best == "" || $4 < best) {
         best = $4; name = $1 }
       END { if (best != "") printf "quirebind-merge / fastest peer (%s): %.2f (median wall time)\n",
                                    name, ours / best }' "$csv"
  awk -F, -v ours="$ours" -v ourCpu="$ourCpu" '$1 == "cat" && $4 > 0 {
         printf "quirebind-merge / cat: %.2f (median wall time), %.2f (cpu time)\n", ours / $4, ourCpu / ($5 + $6) }' "$csv"
  awk -F, -v ours="$ours" '$1 == "cat+mv" && $4 > 0 {
         printf "quirebind-merge / cat+mv: %.2f (median wall time)\n", ours / $4 }' "$csv"
  echo "(load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg))"
  qpdf --check "$out-quirebind.pdf" >/dev/null && echo "quirebind-merge output passes qpdf --check"
}

bench_pair text
bench_pair image
bench_pair objstm --compat
