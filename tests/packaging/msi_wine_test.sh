#!/usr/bin/env bash
# The per-machine MSI under Wine, as an administrator deploys it: a silent install with the site's
# portal and the start at sign-in, an upgrade in place by a later build, a removal that leaves
# nothing, and an install without properties that presets nothing.
# Usage: msi_wine_test.sh SOURCE_DIR PROGRAM.exe WORK_DIR
#   PROGRAM.exe stands in for orvane.exe (the packaging is under test, not the client).
set -euo pipefail
source_dir=$1
program=$(realpath -- "$2")
work=$3
rm -rf "$work"
mkdir -p "$work/files"
cd "$work"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cp "$program" files/orvane.exe
bash "$source_dir/scripts/windows-msi.sh" files 1.2.1.1 old.msi 2>/dev/null
bash "$source_dir/scripts/windows-msi.sh" files 1.2.1.2 new.msi 2>/dev/null
bash "$source_dir/scripts/windows-msi.sh" files 1.2.1.3 newer.msi 2>/dev/null
wineboot -i >/dev/null 2>&1
wineserver -w

policy='HKLM\SOFTWARE\Policies\Pellicor\Orvane'
run='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
installed="$WINEPREFIX/drive_c/Program Files/Orvane"
# A registry value's data as `reg query` prints it, or nothing.
value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -nE "s/^ +$2 +REG_[A-Z_]+ +(.*)$/\\1/p"
}
entries() {
  wine reg query 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null | tr -d '\r' |
    grep -cE '^ +DisplayName +REG_SZ +Orvane$' || true
}

# A folder outside Program Files may be writable by every user, and the machine's Run entry would
# start what they put there: such a folder is refused, however it is spelt (one that starts under
# Program Files and climbs out of it, with either slash), and nothing is installed or preset.
folders=(
  'C:\Orvane'
  'C:\Program Files\..\Orvane'
  'C:\Program Files (x86)\Orvane'
  'C:\users\Public\Orvane'
  'C:\Program Files\x\..\..\Orvane2'
  'C:\Program Files\x/../../Orvane2'
  'C:\Program Files\x/..\..\Orvane2'
  'C:/Program Files/x/../../Orvane2'
)
for folder in "${folders[@]}"; do
  if wine msiexec /i old.msi /qn INSTALLDIR="$folder" AUTOSTART=1 PORTALURL=https://portal.example; then
    fail "INSTALLDIR=$folder: the install succeeded"
  fi
  # Wherever the folder's name leads.
  found=$(find "$WINEPREFIX/drive_c" -iname orvane.exe -print -quit)
  [ -z "$found" ] || fail "INSTALLDIR=$folder: orvane.exe was installed at ${found#"$WINEPREFIX/"}"
  [ -z "$(value "$run" Orvane)$(value "$policy" PortalUrl)" ] || fail "INSTALLDIR=$folder: something was preset"
  [ "$(entries)" = 0 ] || fail "INSTALLDIR=$folder: in the installed programs"
done
echo "ok: a folder outside Program Files is refused"
wine msiexec /i old.msi /qn INSTALLDIR='C:\Program Files\Pellicor\Orvane\' || fail "a folder under Program Files: refused"
[ -f "$WINEPREFIX/drive_c/Program Files/Pellicor/Orvane/orvane.exe" ] || fail "a folder under Program Files: no orvane.exe"
# Wine's removal looks for the files where the install put them only when told again.
wine msiexec /x old.msi /qn INSTALLDIR='C:\Program Files\Pellicor\Orvane\' || fail "a folder under Program Files: the removal failed"
[ ! -e "$WINEPREFIX/drive_c/Program Files/Pellicor/Orvane/orvane.exe" ] || fail "a folder under Program Files: left after the removal"
echo "ok: a folder under Program Files is taken"

wine msiexec /i old.msi /qn PORTALURL=https://portal.example AUTOSTART=1 || fail "install: msiexec failed"
[ -f "$installed/orvane.exe" ] || fail "install: no orvane.exe under Program Files"
[ "$(value "$policy" PortalUrl)" = "https://portal.example" ] || fail "install: PortalUrl is '$(value "$policy" PortalUrl)'"
[ "$(value "$policy" Autostart)" = "0x1" ] || fail "install: Autostart is '$(value "$policy" Autostart)'"
[ "$(value "$run" Orvane)" = '"C:\Program Files\Orvane\orvane.exe" --background' ] ||
  fail "install: the Run entry is '$(value "$run" Orvane)'"
echo "ok: a silent install presets the portal and the start at sign-in for every user"

wine msiexec /i new.msi /qn || fail "upgrade: msiexec failed"
[ "$(entries)" = 1 ] || fail "upgrade: $(entries) Orvane entries in the installed programs"
[ -f "$installed/orvane.exe" ] || fail "upgrade: no orvane.exe"
[ "$(value "$policy" PortalUrl)" = "https://portal.example" ] || fail "upgrade: PortalUrl is '$(value "$policy" PortalUrl)'"
[ -n "$(value "$run" Orvane)" ] || fail "upgrade: the Run entry is gone"
echo "ok: a later build upgrades in place and keeps what the first was given"

wine msiexec /i newer.msi /qn PORTALURL=https://portal2.example AUTOSTART=0 || fail "second upgrade: msiexec failed"
[ "$(entries)" = 1 ] || fail "second upgrade: $(entries) Orvane entries in the installed programs"
[ "$(value "$policy" PortalUrl)" = "https://portal2.example" ] || fail "second upgrade: PortalUrl is '$(value "$policy" PortalUrl)'"
[ -z "$(value "$run" Orvane)$(value "$policy" Autostart)" ] || fail "second upgrade: AUTOSTART=0 left the start at sign-in"
echo "ok: an upgrade's properties replace the earlier ones"

wine msiexec /x newer.msi /qn || fail "removal: msiexec failed"
[ ! -e "$installed" ] || fail "removal: left $(ls -A "$installed")"
[ -z "$(value "$policy" PortalUrl)$(value "$policy" Autostart)" ] || fail "removal: the policy stays"
[ -z "$(value "$run" Orvane)" ] || fail "removal: the Run entry stays"
[ "$(entries)" = 0 ] || fail "removal: still in the installed programs"
echo "ok: msiexec /x removes the files, the policy and the Run entry"

wine msiexec /i old.msi /qn || fail "plain install: msiexec failed"
[ -f "$installed/orvane.exe" ] || fail "plain install: no orvane.exe"
[ -z "$(value "$policy" PortalUrl)$(value "$policy" Autostart)" ] || fail "plain install: a policy was written"
[ -z "$(value "$run" Orvane)" ] || fail "plain install: a Run entry was written"
wine msiexec /x old.msi /qn || fail "plain removal: msiexec failed"
echo "ok: without properties nothing is preset"
wineserver -k || true
