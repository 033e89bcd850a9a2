#!/usr/bin/env bash
# Makes the two sample documents of the merge (classic cross-reference tables,
# written by Ghostscript): report.pdf (3 pages) and appendix.pdf (2 pages).
#   samples/quirebind/make-samples.sh OUTPUT_FOLDER
set -euo pipefail
out=${1:?usage: make-samples.sh OUTPUT_FOLDER}
mkdir -p "$out"

make_pdf() {  # file title pages
  local file=$1 title=$2 pages=$3
  gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 \
     -sOutputFile="$out/$file" - <<PS
/Helvetica-Bold findfont 28 scalefont setfont
1 1 $pages {
  /n exch def
  72 720 moveto ($title) show
  /Helvetica findfont 14 scalefont setfont
  72 690 moveto (Page ) show n 3 string cvs show (  of $pages) show
  0 1 30 { /i exch def 72 650 i 18 mul sub moveto (Line ) show i 3 string cvs show
           ( of the sample text of $title.) show } for
  /Helvetica-Bold findfont 28 scalefont setfont
  showpage
} for
PS
}

make_pdf report.pdf "Quarterly report" 3
make_pdf appendix.pdf "Appendix" 2
echo "made $out/report.pdf and $out/appendix.pdf"
