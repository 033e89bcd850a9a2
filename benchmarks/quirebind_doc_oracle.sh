#!/usr/bin/env bash
# The rendering oracle of the merge tests, over real PDF files: the documents that
# Debian's documentation packages ship (TeX manuals and others, written by pdfTeX,
# LuaTeX, Ghostscript, cairo, ...). Run on demand (not in CI):
#   benchmarks/quirebind_doc_oracle.sh [BUILD_FOLDER]     default: build/release (made here)
# Environment:
#   QB_DOC_ROOTS   folders searched for *.pdf (default: /usr/share/doc)
#   QB_DOC_LIMIT   documents taken, in name order (default: 300)
#   QB_DOC_PAGES   documents with more pages are left out (default: 120)
#   QB_DOC_JOBS    documents judged at once (default: 2)
# More documents: install documentation packages first, for instance
#   apt-get install texlive-latex-recommended-doc texlive-fonts-recommended-doc texlive-metapost-doc
#
# Each document D is merged with a partner whose page tree's root holds the media
# box, the rotation and the fonts (tests/fixtures/merge/inherited-root.pdf), P:
#   standard  D P  and  P D   with quirebind-merge (the standard reader)
#   compat    D P' and  P D'  with quirebind-merge --compat, where X' is X rewritten
#             with object streams when the standard reader accepts X, so that the
#             compatibility reader takes the whole merge
# A merge is right when every output page, rendered by pdftoppm at 30 dpi, is the
# image of its input page and pdfinfo gives it the same size and rotation. A
# document the standard reader refuses is counted as refused on its standard rows,
# not as wrong. The table of every merge goes to WORK/results.tsv; the summary to
# stdout.
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build/release}
[[ "$build" = /* ]] || build="$root/$build"
work=${BENCH_DIR:-$root/build/bench/quirebind_doc_oracle}
limit=${QB_DOC_LIMIT:-300}
maxPages=${QB_DOC_PAGES:-120}
jobs=${QB_DOC_JOBS:-2}
read -r -a roots <<<"${QB_DOC_ROOTS:-/usr/share/doc}"

if [[ -z "${1:-}" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target quirebind-merge quirebind_compat_module -j "$(nproc)"
fi
tool="$build/quirebind/cli/quirebind-merge"
[[ -x "$tool" ]] || { echo "no $tool: build it first" >&2; exit 1; }
for needed in pdftoppm pdfinfo qpdf; do
  command -v "$needed" >/dev/null || { echo "missing $needed" >&2; exit 1; }
done
rm -rf "$work"
mkdir -p "$work/docs"
partner="$root/tests/fixtures/merge/inherited-root.pdf"

# --- the documents: readable without a password, at most maxPages pages ----------
: >"$work/list"
find "${roots[@]}" -name '*.pdf' -type f 2>/dev/null | sort | while read -r file; do
  pages=$(pdfinfo "$file" 2>/dev/null | awk '/^Pages:/ { print $2 }')
  [[ -n "$pages" && "$pages" -ge 1 && "$pages" -le "$maxPages" ]] || continue
  echo "$file"
done | head -n "$limit" >"$work/list"
total=$(wc -l <"$work/list")
[[ "$total" -gt 0 ]] || { echo "no PDF documents under ${roots[*]}" >&2; exit 1; }
echo "=== $total documents of at most $maxPages pages under ${roots[*]} (limit $limit)"

judge() {  # index file: one line per merge to stdout
  local n=$1 file=$2
  local dir="$WORK/docs/$n"
  mkdir -p "$dir"
  # The pages of a document as the outside tools see them: images and geometry.
  look() {  # pdf name
    mkdir -p "$dir/$2"
    pdftoppm -r 30 "$1" "$dir/$2/p" 2>/dev/null
    ls "$dir/$2" | sort -V | sed "s|^|$dir/$2/|" >"$dir/$2.images"
    pdfinfo -f 1 -l 1000000 "$1" 2>/dev/null | sed -nE 's/^Page +[0-9]+ (size|rot): +/\1 /p' >"$dir/$2.geometry"
  }
  # right first-look second-look output: empty when every output page is right.
  right() {
    look "$3" out
    cat "$dir/$1.images" "$dir/$2.images" >"$dir/expected.images"
    cat "$dir/$1.geometry" "$dir/$2.geometry" >"$dir/expected.geometry"
    if ! cmp -s "$dir/expected.geometry" "$dir/out.geometry"; then
      echo "size or rotation differs: $(diff "$dir/expected.geometry" "$dir/out.geometry" | grep '^>' | head -n 1)"
    elif [[ $(wc -l <"$dir/expected.images") -ne $(wc -l <"$dir/out.images") ]]; then
      echo "page count differs"
    else
      local page=0 a b
      while read -r a <&3 && read -r b <&4; do
        page=$((page + 1))
        if ! cmp -s "$a" "$b"; then
          echo "page $page renders differently"
          break
        fi
      done 3<"$dir/expected.images" 4<"$dir/out.images"
    fi
    rm -rf "$dir/out" "$dir/out.images" "$dir/out.geometry"
  }
  look "$file" doc
  if [[ ! -s "$dir/doc.images" ]]; then
    printf '%s\t%s\t%s\t%s\n' "$file" all skipped "pdftoppm cannot render it"
    rm -rf "$dir"
    return
  fi
  # The partner's pages, rendered once for all documents.
  cp "$WORK/partner.images" "$WORK/partner.geometry" "$dir/"
  # Whether the standard reader takes the document as the second one (a first
  # document must also have an information dictionary).
  local docAccepted=yes
  "$TOOL" "$PARTNER" "$file" "$dir/check.pdf" >/dev/null 2>&1 || docAccepted=no
  local docCompat="$file"
  if [[ $docAccepted == yes ]]; then
    docCompat="$dir/doc-objstm.pdf"
    qpdf --object-streams=generate "$file" "$docCompat" 2>/dev/null
    [[ $? -ne 2 ]] || docCompat="$file"
  fi
  local row how first second firstLook secondLook option status verdict
  for row in "standard doc-first" "standard doc-second" "compat doc-first" "compat doc-second"; do
    how=${row%% *}
    option=""
    [[ $how == compat ]] && option=--compat
    case $row in
      "standard doc-first") first=$file second=$PARTNER ;;
      "standard doc-second") first=$PARTNER second=$file ;;
      "compat doc-first") first=$file second=$PARTNER_OBJSTM ;;
      "compat doc-second") first=$PARTNER second=$docCompat ;;
    esac
    case $row in
      *doc-first) firstLook=doc secondLook=partner ;;
      *) firstLook=partner secondLook=doc ;;
    esac
    rm -f "$dir/out.pdf"
    timeout 300 "$TOOL" $option "$first" "$second" "$dir/out.pdf" >"$dir/labels" 2>"$dir/err"
    status=$?
    if [[ $status -ne 0 ]]; then
      if [[ $how == standard ]]; then
        verdict="refused"
      else
        verdict="FAILED (exit $status: $(grep -m 1 -E 'refused|not written' "$dir/err" | cut -c1-160))"
      fi
    elif [[ $how == compat ]] && ! grep -q "(compatibility reader)" "$dir/labels"; then
      verdict="FAILED (not merged by the compatibility reader)"
    else
      verdict=$(right "$firstLook" "$secondLook" "$dir/out.pdf")
      verdict=${verdict:-right}
      [[ $verdict == right ]] || verdict="WRONG: $verdict"
    fi
    printf '%s\t%s\t%s\t%s\n' "$file" "$how" "${row#* }" "$verdict"
  done
  rm -rf "$dir"
}
export -f judge
export WORK="$work" TOOL="$tool" PARTNER="$partner" PARTNER_OBJSTM="$work/partner-objstm.pdf"
qpdf --object-streams=generate "$partner" "$PARTNER_OBJSTM"
mkdir -p "$work/partner"
pdftoppm -r 30 "$partner" "$work/partner/p"
ls "$work/partner" | sort -V | sed "s|^|$work/partner/|" >"$work/partner.images"
pdfinfo -f 1 -l 1000000 "$partner" | sed -nE 's/^Page +[0-9]+ (size|rot): +/\1 /p' >"$work/partner.geometry"

start=$(date +%s)
nl -ba "$work/list" | xargs -P "$jobs" -L 1 bash -c 'judge "$0" "$1"' >"$work/results.tsv"
seconds=$(( $(date +%s) - start ))

# --- summary ----------------------------------------------------------------------
awk -F'\t' -v seconds="$seconds" '
  $2 == "all" { skipped++; next }
  { docs[$1] = 1; merges++; key = $2 " " $3 }
  $4 == "right" { right[key]++; rightAll++ }
  $4 == "refused" { refused[key]++ }
  $4 ~ /^WRONG/ { wrong[key]++; wrongAll++; bad[$1] = 1 }
  $4 ~ /^FAILED/ { failed[key]++; failedAll++; bad[$1] = 1 }
  END {
    n = 0; for (d in docs) n++
    b = 0; for (d in bad) b++
    printf "documents judged: %d (%d could not be rendered by pdftoppm and were left out)\n", n, skipped
    printf "%-24s %8s %8s %8s %8s\n", "merge", "right", "wrong", "refused", "failed"
    split("standard doc-first,standard doc-second,compat doc-first,compat doc-second", keys, ",")
    for (i = 1; i <= 4; i++)
      printf "%-24s %8d %8d %8d %8d\n", keys[i], right[keys[i]], wrong[keys[i]], refused[keys[i]], failed[keys[i]]
    printf "merges: %d, every page right: %d, some page wrong: %d, failed: %d (refused by the standard reader: the rest)\n",
      merges, rightAll, wrongAll, failedAll
    printf "documents with every merge right (or refused by the standard reader): %d of %d\n", n - b, n
    printf "time: %d s\n", seconds
  }' "$work/results.tsv"
if grep -qE $'\t(WRONG|FAILED)' "$work/results.tsv"; then
  echo "--- merges that are not right:"
  grep -E $'\t(WRONG|FAILED)' "$work/results.tsv"
fi
echo "(table: $work/results.tsv; load average: $(cut -d' ' -f1-3 /proc/loadavg))"
