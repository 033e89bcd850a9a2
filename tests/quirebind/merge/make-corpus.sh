#!/usr/bin/env bash
# Makes a corpus of PDF documents written by other producers, from the merge
# fixtures, into the folder given (which must exist):
#   tests/quirebind/merge/make-corpus.sh OUTDIR
# Each producer that is not installed is skipped; the file list goes to
# OUTDIR/CORPUS, one line per file: name, then what wrote it. Files that need a
# password to open are listed in OUTDIR/PASSWORD.
set -uo pipefail
export LC_ALL=C
out=${1:?usage: make-corpus.sh OUTDIR}
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../../fixtures/merge
alpha=$fixtures/alpha.pdf
beta=$fixtures/beta.pdf
: >"$out/CORPUS"
: >"$out/PASSWORD"

have() { command -v "$1" >/dev/null 2>&1; }
# made NAME WHAT: records a file that its producer wrote.
made() {
  if [[ -s "$out/$1" ]]; then
    printf '%s\t%s\n' "$1" "$2" >>"$out/CORPUS"
  else
    rm -f "$out/$1"
  fi
}

if have gs; then
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$out/gs-rewrite.pdf" "$beta" 2>/dev/null
  made gs-rewrite.pdf "Ghostscript pdfwrite of beta.pdf"
  cat >"$out/pages.ps" <<'PS'
%!PS
/Helvetica findfont 18 scalefont setfont
72 700 moveto (Written by PostScript one) show showpage
72 700 moveto (Written by PostScript two) show showpage
PS
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile="$out/gs-postscript.pdf" "$out/pages.ps" 2>/dev/null
  rm -f "$out/pages.ps"
  made gs-postscript.pdf "Ghostscript pdfwrite of a two-page PostScript program"
fi
if have pdftocairo; then
  pdftocairo -pdf "$beta" "$out/cairo.pdf" 2>/dev/null
  made cairo.pdf "pdftocairo -pdf (cairo) of beta.pdf"
fi
if have pdfunite; then
  pdfunite "$alpha" "$beta" "$out/pdfunite.pdf" 2>/dev/null
  made pdfunite.pdf "pdfunite alpha.pdf beta.pdf"
fi
if have qpdf; then
  q() { local name=$1 what=$2; shift 2; qpdf "$@" "$out/$name" 2>/dev/null; made "$name" "$what"; }
  q qpdf-objstm.pdf "qpdf --object-streams=generate" --object-streams=generate "$beta"
  q qpdf-qdf.pdf "qpdf --qdf" --qdf "$beta"
  q qpdf-linear.pdf "qpdf --linearize" --linearize "$beta"
  q qpdf-linear-objstm.pdf "qpdf --linearize --object-streams=generate" --linearize --object-streams=generate "$beta"
  q qpdf-aes256.pdf "qpdf --encrypt with an empty user password, AES-256" --encrypt "" owner 256 -- "$beta"
  q qpdf-rc4.pdf "qpdf --encrypt with an empty user password, RC4 128" --allow-weak-crypto --encrypt "" owner 128 \
    --use-aes=n -- "$beta"
  q qpdf-password.pdf "qpdf --encrypt with the user password \"user\"" --encrypt user owner 256 -- "$beta"
  [[ -f "$out/qpdf-password.pdf" ]] && echo qpdf-password.pdf >>"$out/PASSWORD"
fi
if have mutool; then
  mutool clean -gggg "$beta" "$out/mutool-clean.pdf" 2>/dev/null
  made mutool-clean.pdf "mutool clean -gggg"
  mutool clean -z -gg "$beta" "$out/mutool-deflate.pdf" 2>/dev/null
  made mutool-deflate.pdf "mutool clean -z -gg"
  mutool merge -o "$out/mutool-merge.pdf" "$alpha" "$beta" 2>/dev/null
  made mutool-merge.pdf "mutool merge alpha.pdf beta.pdf"
fi
if have pdftk; then
  # The Java runtime would leave its performance-data folder in /tmp.
  export JAVA_TOOL_OPTIONS=-XX:-UsePerfData
  pdftk "$beta" cat output "$out/pdftk-cat.pdf" 2>/dev/null
  made pdftk-cat.pdf "pdftk cat"
  pdftk "$beta" output "$out/pdftk-compress.pdf" compress 2>/dev/null
  made pdftk-compress.pdf "pdftk compress"
fi

# Damaged variants of a classic document, repaired by the reader that opens them.
damage() {  # name what sed-expression (applied to the bytes)
  LC_ALL=C sed -e "$3" "$beta" >"$out/$1"
  made "$1" "$2"
}
damage damaged-startxref.pdf "beta.pdf with a startxref offset that points nowhere" \
  '/^startxref/{n;s/^[0-9]*/99999/}'
damage damaged-offsets.pdf "beta.pdf with a comment line added after the header (every offset 12 bytes off)" \
  '2a\
% shifted by 12'
damage damaged-no-table.pdf "beta.pdf with the cross-reference entries blanked out" \
  's/^[0-9]\{10\} [0-9]\{5\} [nf]/0000000000 00000 x/'
exit 0
