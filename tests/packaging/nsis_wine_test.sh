#!/usr/bin/env bash
# The per-user installer under Wine, made from packaging/windows/NSIS.template.in around a stand-in
# program (filled in here as CPack fills it in): an upgrade over a running client closes only the
# client of the folder it replaces, an earlier version's folder is cleared without running any
# program from it, with a certificate the uninstaller is signed, and the uninstaller removes the
# saved sign-in and the client's data only when asked to.
# Usage: nsis_wine_test.sh SOURCE_DIR STAND_IN.exe WORK_DIR
set -euo pipefail
source_dir=$1
stand_in=$(realpath -- "$2")
work=$3
rm -rf "$work"
mkdir -p "$work/files"
cd "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The template, filled in for one file, orvane.exe, and made into NAME.exe (with the certificate of
# the environment, if any, for the uninstaller).
cp "$stand_in" files/orvane.exe
fill() {
  local key=$1 value=$2
  python3 -c 'import sys; t = open(sys.argv[1]).read(); open(sys.argv[1], "w").write(t.replace(sys.argv[2], sys.argv[3]))' \
    "$name.nsi" "@$key@" "$value"
}
make_installer() {
  local name=$1
  cp "$source_dir/packaging/windows/NSIS.template.in" "$name.nsi"
  fill CPACK_TEMPORARY_DIRECTORY "$work/files"
  fill CPACK_TOPLEVEL_DIRECTORY "$work"
  fill CPACK_OUTPUT_FILE_NAME "$name.exe"
  fill CPACK_NSIS_PACKAGE_NAME Orvane
  fill CPACK_PACKAGE_INSTALL_DIRECTORY Orvane
  fill CPACK_PACKAGE_INSTALL_REGISTRY_KEY Orvane
  fill CPACK_PACKAGE_VENDOR Pellicor
  fill CPACK_NSIS_MUI_ICON "$source_dir/packaging/windows/orvane.ico"
  fill CPACK_NSIS_MUI_UNIICON "$source_dir/packaging/windows/orvane.ico"
  fill CPACK_ORVANE_FULL_VERSION 1.2.1.1
  fill CPACK_NSIS_UNINSTALL_NAME Uninstall
  fill CPACK_NSIS_FULL_INSTALL 'File /r "${INST_DIR}\*.*"'
  fill CPACK_NSIS_DELETE_FILES '  Delete "$INSTDIR\orvane.exe"'
  fill CPACK_NSIS_DELETE_DIRECTORIES ''
  fill CPACK_ORVANE_SIGN_SCRIPT "$source_dir/scripts/sign-windows.sh"
  ! grep -n '@[A-Z_]*@' "$name.nsi" || fail "the template has values this test does not fill in"
  makensis -V2 "$name.nsi" >"$name.log" 2>&1 || fail "makensis: $(tail -n 5 "$name.log")"
}
unset ORVANE_SIGN_PFX ORVANE_SIGN_PASSWORD_FILE ORVANE_SIGN_TIMESTAMP_URL
make_installer setup

wineboot -i >/dev/null 2>&1
wineserver -w
local_appdata=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
installed="$local_appdata\\Programs\\Orvane"
unix() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane'

wine setup.exe /S || fail "first install: the installer failed"
[ -f "$(unix "$installed")/orvane.exe" ] || fail "first install: no orvane.exe in $installed"

# Starts a client from PROGRAM and waits (ten seconds at most) until it runs.
start_client() {
  wine "$1" --background >/dev/null 2>&1 &
  for _ in $(seq 100); do
    runs "$1" && return 0
    sleep 0.1
  done
  fail "the client $1 did not start"
}
runs() { wine files/orvane.exe --probe "$1" >/dev/null 2>&1; }

# An upgrade over a running client: the client of the folder that is replaced is closed and started
# again; a client of the same name that runs from another folder (another installation, or another
# user's client where the installer cannot tell users apart) is left alone.
mkdir -p "$WINEPREFIX/drive_c/other"
cp "$stand_in" "$WINEPREFIX/drive_c/other/orvane.exe"
start_client "$installed\\orvane.exe"
start_client 'C:\other\orvane.exe'
wine setup.exe /S || fail "upgrade: the installer failed"
runs 'C:\other\orvane.exe' || fail "upgrade: the client of another folder was ended"
starts=$(wc -l <"$(unix "$installed")/starts.txt")
[ "$starts" = 2 ] || fail "upgrade: the client of the folder replaced started $starts times, not twice (closed and started again)"
runs "$installed\\orvane.exe" || fail "upgrade: the client was not started again"
echo "ok: an upgrade closes and restarts only the client of the folder it replaces"
wineserver -k || true
wineserver -w

# An earlier version's folder, which that version let the user choose and others may write to: its
# files go, and nothing from there runs (its Uninstall.exe would note that it ran).
earlier="$WINEPREFIX/drive_c/earlier"
mkdir -p "$earlier"
cp "$stand_in" "$earlier/orvane.exe"
cp "$stand_in" "$earlier/Uninstall.exe"
wine reg add "$uninstall_key" /v InstallLocation /t REG_SZ /d 'C:\earlier' /f >/dev/null 2>&1
start_client 'C:\earlier\orvane.exe'
wine setup.exe /S || fail "earlier folder: the installer failed"
[ ! -e "$earlier/ran.txt" ] || fail "earlier folder: a program from there was run"
[ ! -e "$earlier/orvane.exe" ] && [ ! -e "$earlier/Uninstall.exe" ] || fail "earlier folder: left $(ls "$earlier")"
! runs 'C:\earlier\orvane.exe' || fail "earlier folder: its client still runs"
location=$(wine reg query "$uninstall_key" /v InstallLocation 2>/dev/null | tr -d '\r' |
  sed -nE 's/^ +InstallLocation +REG_SZ +(.*)$/\1/p')
[ "$location" = "$installed" ] || fail "earlier folder: the install is registered at '$location'"
[ -f "$(unix "$installed")/orvane.exe" ] || fail "earlier folder: no orvane.exe in $installed"
echo "ok: an earlier version's folder is cleared without running anything from it"

# With a code-signing certificate, the uninstaller that the installer writes is signed too.
if command -v osslsigncode >/dev/null; then
  openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Orvane test" \
    -addext extendedKeyUsage=codeSigning -keyout key.pem -out cert.pem 2>/dev/null
  echo "correct horse" >password
  openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.pfx -passout file:password
  ORVANE_SIGN_PFX=$work/cert.pfx ORVANE_SIGN_PASSWORD_FILE=$work/password make_installer signed
  wineserver -k || true
  wine signed.exe /S || fail "signed: the installer failed"
  report=$(osslsigncode verify -CAfile cert.pem -in "$(unix "$installed")/Uninstall.exe" 2>&1) ||
    fail "signed: the uninstaller's signature: $report"
  grep -qx 'Signature verification: ok' <<<"$report" || fail "signed: the uninstaller is not signed: $report"
  echo "ok: with a certificate the uninstaller is signed"
else
  echo "skipped: the uninstaller's signature (no osslsigncode)"
fi

# The uninstaller, as the installed programs' list starts it: the saved sign-in (roaming) and what
# the client keeps on this computer (local: logs, the alerts not yet acknowledged, the lock) stay,
# unless /REMOVESESSION asks for them to go.
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
roaming=$(unix "$appdata\\Orvane")
local_data=$(unix "$local_appdata\\Orvane")
data=("$roaming/session.json" "$local_data/logs/orvane.log" "$local_data/unacknowledged.json"
  "$local_data/example.pellicor.Orvane.1.lock")
for option in '' /REMOVESESSION; do
  wineserver -k || true
  wineserver -w
  wine setup.exe /S || fail "uninstall ${option:-alone}: the installer failed"
  mkdir -p "$roaming" "$local_data/logs"
  for file in "${data[@]}"; do echo kept >"$file"; done
  wine "$installed\\Uninstall.exe" /S $option "_?=$installed" || fail "uninstall ${option:-alone}: the uninstaller failed"
  [ ! -e "$(unix "$installed")/orvane.exe" ] || fail "uninstall ${option:-alone}: orvane.exe is still installed"
  if [ -z "$option" ]; then
    for file in "${data[@]}"; do [ -f "$file" ] || fail "uninstall alone: removed $file"; done
  else
    [ ! -e "$roaming/session.json" ] || fail "uninstall $option: the saved sign-in stays"
    [ ! -e "$local_data" ] || fail "uninstall $option: left $(cd "$local_data" && find . -mindepth 1 | tr "\n" " ")"
  fi
done
echo "ok: the uninstaller keeps the saved sign-in and the client's data unless /REMOVESESSION removes both"
wineserver -k || true
