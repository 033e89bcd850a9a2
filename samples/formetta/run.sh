#!/usr/bin/env bash
# Formetta on the sample clinic: builds the sample data folder into a temporary
# folder, points a private settings store and installation file at it, and runs
# `formetta FORM PATIENT` for a sample patient, first on the plain data folder,
# then on the variant whose zep.mdb is password-protected (the password comes
# from the installation file, so no prompt is needed).
#
# Each run works the window as a user would (form/run_and_exit.sh): the window
# "Fillvane" fills the form, then Exit saves it through the PDF printer
# QuilloraPDF and the saved, filled form replaces the form file.
# As root the run starts a private scheduler with that printer
# (scripts/private-cupsd.sh), which also adds an unprivileged user made for this
# run (formetta-sample-<random>), and runs Formetta as that user, since the
# printer never writes root's jobs; the user's files live in its home in the
# scheduler's private folder. Otherwise the printer must already be installed
# (drivers/). The windows show on a virtual X server of the run's own
# (form/with_xserver.sh) when there is no display, and always as root: the
# user gets a copy of that server's key, never one of a real display's.
# Everything the run made (scheduler, user, folders) is removed when it ends,
# also when interrupted. The filled forms are kept in BUILD_DIR/formetta-sample/.
#
#   samples/formetta/run.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
if [[ -z "${QUILLORA_SAMPLE_XSERVER:-}" && ( -z "${DISPLAY:-}" || $(id -u) -eq 0 ) ]]; then
  # One virtual X server for all runs: a server started per run may still be
  # going down when the next run starts.
  exec env QUILLORA_SAMPLE_XSERVER=1 "$here/form/with_xserver.sh" "$0" "$@"
fi
build="$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)"
formetta="$build/formetta/app/formetta"
[[ -x "$formetta" ]] || { echo "$0: $formetta is not built" >&2; exit 1; }

# The sample's files go to $work: a private folder of ours, or, as root, the
# sample user's home.
top="$(mktemp -d "${TMPDIR:-/tmp}/formetta-sample.XXXXXX")"
printer_state=""
cleanup() {
  [[ -z "$printer_state" ]] || "$repo/scripts/private-cupsd.sh" stop "$printer_state"
  rm -rf "$top"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The PDF printer: a private scheduler when we are root.
backend="$build/drivers/quillorapdf"
as_user=()
if [[ $(id -u) -eq 0 && -x "$backend" ]]; then
  # In the build folder, so that a run killed outright is cleaned up by the next.
  printer_state="$build/formetta-sample-printer.state"
  "$repo/scripts/private-cupsd.sh" start "$printer_state" "$backend" formetta-sample >/dev/null
  set -a
  # shellcheck disable=SC1091
  source "$(sed -n 's/^dir=//p' "$printer_state")/env"
  set +a
  user=$QUILLORA_PRINT_USER
  home=$QUILLORA_PRINT_HOME
  work="$home/sample"
  # The printer reads the job user's settings from the home it has in the
  # password database, so the settings go there, not to XDG_CONFIG_HOME.
  config="$home/.config"
  install -d -o "$user" -g "$user" -m 0700 "$work" "$home/runtime"
  install -o "$user" -g "$user" -m 0600 "$XAUTHORITY" "$home/.Xauthority"
  as_user=(runuser -u "$user" -- env -u XDG_CONFIG_HOME -u LPDEST -u PRINTER
           HOME="$home" CUPS_SERVER="$CUPS_SERVER" XAUTHORITY="$home/.Xauthority"
           XDG_RUNTIME_DIR="$home/runtime")
  if ! runuser -u "$user" -- test -x "$formetta"; then
    install -o "$user" -g "$user" -m 0700 "$formetta" "$work/formetta"
    formetta="$work/formetta"
  fi
else
  echo "(not root: Save uses the QuilloraPDF printer already installed, if any)"
  work="$top"
  config="$work/config"
  if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    export XDG_RUNTIME_DIR="$work/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
  fi
fi
"$here/clinic/build.sh" "$work/Data" >/dev/null
mkdir -p "$work/forms"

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
  ((${#as_user[@]} == 0)) || chown -R "$user:" "$home"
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
