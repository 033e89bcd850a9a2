#!/usr/bin/env bash
# Formetta on the sample clinic: builds the sample data folder into a temporary
# folder, points a private settings store and installation file at it, and runs
# `formetta FORM PATIENT` for a sample patient, first on the plain data folder,
# then on the variant whose zep.mdb is password-protected (the password comes
# from the installation file, so no prompt is needed).
#
#   samples/formetta/run.sh BUILD_DIR
set -euo pipefail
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
cp "$here/form/sample-form.pdf" "$work/forms/sample-form.pdf"

# Settings of the application "ZEP" in a private per-user store.
write_settings() {  # write_settings DATAFOLDER
  mkdir -p "$work/config/quillora/registry"
  cat > "$work/config/quillora/registry/vb and vba program settings.reg" <<REG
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

run() {  # run DATAFOLDER PATIENT
  write_settings "$1"
  echo "--- formetta $work/forms/sample-form.pdf $2   (data folder $1)"
  XDG_CONFIG_HOME="$work/config" QUILLORA_ZEP_CONF="$work/zep.conf" \
    "$formetta" "$work/forms/sample-form.pdf" "$2"
}

run "$work/Data/" 1001
run "$work/Data/protected/" 1002
