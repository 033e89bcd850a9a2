#!/usr/bin/env bash
# Formetta on the sample clinic: builds the sample data folder into a temporary
# folder, points a private settings store and installation file at it, and runs
# `formetta FORM PATIENT` for a sample patient, first on the plain data folder,
# then on the variant whose zep.mdb is password-protected (the password comes
# from the installation file, so no prompt is needed).
#
# Each run works the window as a user would (form/run_and_exit.sh): the window
# "Fillvane" fills the form, then Exit saves it through the PDF printer
# QuilloraPDF and the saved, filled form replaces the form file. Without a
# display the window runs on a virtual X server. As root the run starts a
# private scheduler with that printer (form/pdf_printer.sh) and runs Formetta
# as the unprivileged user formetta-sample, since the printer never writes
# root's jobs; otherwise the printer must already be installed (drivers/).
# The filled forms are kept in BUILD_DIR/formetta-sample/.
#
#   samples/formetta/run.sh BUILD_DIR
set -euo pipefail
if [[ -z "${DISPLAY:-}" ]]; then
  # One virtual X server for all runs: a server started per run may still be
  # going down when the next run looks for a free display.
  # -ac: the runs may act as another user, who has no share of the server's
  # authority file.
  exec xvfb-run -a -s "-ac -screen 0 1280x1024x24" "$0" "$@"
fi
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
formetta="$build/formetta/app/formetta"
[[ -x "$formetta" ]] || { echo "$0: $formetta is not built" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/formetta-sample.XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
"$here/clinic/build.sh" "$work/Data" >/dev/null
mkdir -p "$work/forms"

# The PDF printer: a private scheduler when we are root.
backend="$build/drivers/quillorapdf"
as_user=()
config="$work/config"
if [[ $(id -u) -eq 0 && -x "$backend" ]]; then
  chmod 0755 "$work"
  "$here/form/pdf_printer.sh" start "$work/printer" "$backend" >/dev/null
  trap '"$here/form/pdf_printer.sh" stop "$work/printer"; rm -rf "$work"' EXIT
  set -a
  # shellcheck disable=SC1091
  source "$work/printer/env"
  set +a
  # The printer reads the job user's settings from the home it has in the
  # password database, so the settings go there, not to XDG_CONFIG_HOME.
  config="$SAMPLE_HOME/.config"
  as_user=(runuser -u "$SAMPLE_USER" -- env -u XDG_CONFIG_HOME -u LPDEST -u PRINTER
           HOME="$SAMPLE_HOME" CUPS_SERVER="$CUPS_SERVER")
  if ! runuser -u "$SAMPLE_USER" -- test -x "$formetta"; then
    install -m 0755 "$formetta" "$work/formetta"
    formetta="$work/formetta"
  fi
else
  echo "(not root: Save uses the QuilloraPDF printer already installed, if any)"
fi

# Settings of the application "ZEP" in a private per-user store.
write_settings() {  # write_settings DATAFOLDER
  mkdir -p "$config/quillora/registry"
  cat > "$config/quillora/registry/vb and vba program settings.reg" <<REG
[Software\\VB and VBA Program Settings\\ZEP\\Paths]
"DataPath"="$1"
"ExtDocs"="$work/ExtDocs/"
"Templates"="$work/ExtDocs/Templates/"
[Software\\VB and VBA Program Settings\\ZEP\\Login]
"Term"="SAMPLE"
REG
}
# The installation's default database password.
umask 077
printf 'XrayValue=%s\n' "$(head -n 1 "$work/Data/protected.password")" > "$work/zep.conf"
umask 022

kept="$build/formetta-sample"
mkdir -p "$kept"

run() {  # run DATAFOLDER PATIENT
  local form="$work/forms/sample-form-$2.pdf"
  cp "$here/form/sample-form.pdf" "$form"
  write_settings "$1"
  ((${#as_user[@]} == 0)) || chown -R "$SAMPLE_USER:" "$work" "$SAMPLE_HOME"
  echo "--- formetta $form $2   (data folder $1)"
  "$here/form/run_and_exit.sh" "${as_user[@]}" env XDG_CONFIG_HOME="$config" \
    QUILLORA_ZEP_CONF="$work/zep.conf" "$formetta" "$form" "$2"
  if cmp -s "$form" "$here/form/sample-form.pdf"; then
    echo "the form was not replaced by a saved one"
    # Without our own printer, a machine without QuilloraPDF cannot save.
    ((${#as_user[@]} == 0)) && return 0
    return 1
  fi
  cp "$form" "$kept/"
  echo "saved, filled form: $kept/$(basename "$form"); what a reader that flattens it shows:"
  if command -v qpdf >/dev/null && command -v pdftotext >/dev/null; then
    qpdf --flatten-annotations=all "$form" "$work/flat.pdf"
    pdftotext -layout -f 1 -l 1 "$work/flat.pdf" - | grep -E 'Name:|Phones:|Header:|Provider:' |
      sed 's/^/    /'
  fi
  if [[ -f "$1/ELOG.TXT" ]]; then
    echo "reports of this run (ELOG.TXT):"
    sed 's/^/    /' "$1/ELOG.TXT"
  fi
}

run "$work/Data/" 1001
run "$work/Data/protected/" 1002
