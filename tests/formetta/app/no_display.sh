#!/usr/bin/env bash
# Formetta started without a display, on a data folder where the start-up
# succeeds: it must say so on stderr, end with status 2 and change nothing
# (the form file stays as it was, no filled copy appears).
#   no_display.sh FORMETTA SAMPLE-CLINIC-DIR SAMPLE-FORM
set -euo pipefail
formetta=$1
clinic=$2
form=$3

work=$(mktemp -d /tmp/formetta-nodisplay.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$clinic/build.sh" "$work/data" >/dev/null
mkdir -p "$work/ext/Templates" "$work/config/quillora/registry"
cp "$form" "$work/form.pdf"
chmod 0640 "$work/form.pdf"
before=$(sha256sum "$work/form.pdf")
cat >"$work/config/quillora/registry/vb and vba program settings.reg" <<REG
[Software\\VB and VBA Program Settings\\ZEP\\Paths]
"DataPath"="$work/data/"
"ExtDocs"="$work/ext/"
"Templates"="$work/ext/Templates/"
REG
ls "$work/config/quillora/registry" >/dev/null

status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work" XDG_CONFIG_HOME="$work/config" \
  timeout 120 "$formetta" "$work/form.pdf" 1001 >"$work/out" 2>"$work/err" </dev/null || status=$?
cat "$work/err" >&2
if [[ $status -ne 2 ]]; then
  echo "FAIL: exit status $status, expected 2" >&2
  exit 1
fi
if ! grep -q "no display" "$work/err"; then
  echo "FAIL: no message about the missing display on stderr" >&2
  exit 1
fi
if [[ "$(sha256sum "$work/form.pdf")" != "$before" ]]; then
  echo "FAIL: the form file changed" >&2
  exit 1
fi
if ls "$work/data"/*.PDF >/dev/null 2>&1; then
  echo "FAIL: a filled copy was left in the data folder" >&2
  exit 1
fi
echo "ok"
