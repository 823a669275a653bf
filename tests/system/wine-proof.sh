#!/usr/bin/env bash
# The Windows client under Wine, on a private X display with a tray host: installs the installer
# silently, starts the installed orvane.exe against a local portal on this machine, signs in from
# the keyboard, sees the dashboard, an alert raised at the portal and the takeover of a CRITICAL
# one, and uninstalls. Screenshots
# go to the artefacts folder. The last line says PASS or FAIL.
# Usage: tests/system/wine-proof.sh INSTALLER PORTAL_EXECUTABLE ARTEFACTS_FOLDER
# (run inside tests/support/with-desktop.sh; scripts/windows-proof.sh does both).
set -uo pipefail
installer=$(realpath "$1")
portal=$(realpath "$2")
artefacts=$(realpath -m "$3")
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/wait_for.sh"
mkdir -p "$artefacts"
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# The desktop is set up for Linux programs; the Windows Qt picks its own platform.
unset QT_QPA_PLATFORM
client_pid=""
portal_pid=""
cleanup() {
  [ -n "$client_pid" ] && kill "$client_pid" 2>/dev/null
  [ -n "$portal_pid" ] && kill "$portal_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

checks=0
fail() {
  echo "wine-proof: $*" >&2
  echo "FAIL: Windows client under Wine ($checks checks passed before this one)"
  exit 1
}
pass() {
  checks=$((checks + 1))
  echo "wine-proof: ok: $*"
}
shot() { import -window root "$artefacts/$1.png" 2>/dev/null && echo "wine-proof: screenshot $artefacts/$1.png"; }
window() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }

wineboot --init >/dev/null 2>&1 || fail "the Wine prefix could not be made"
user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
programs="$WINEPREFIX/drive_c/users/$user/AppData/Local/Programs/Orvane"
appdata="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Orvane"
startmenu="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"

# The portal, on this machine's loopback, with its demo user.
"$portal" --db "$work/portal.db" init --password-file <(printf 'wine-proof-password\n') >/dev/null \
  || fail "the local portal could not be set up"
"$portal" --db "$work/portal.db" serve --port-file "$work/port" --access-log "$work/access.log" \
  >"$work/portal.log" 2>&1 &
portal_pid=$!
wait_for 20 test -s "$work/port" || fail "the portal did not start"
url="http://127.0.0.1:$(cat "$work/port")"

# 1. Silent install, per user.
wine "$installer" /S >/dev/null 2>&1
wait_for 60 test -f "$programs/orvane.exe" || fail "the installer put no orvane.exe in $programs"
wineserver -w
[ -f "$programs/Uninstall.exe" ] || fail "no uninstaller"
[ -f "$programs/platforms/qwindows.dll" ] || fail "no Qt platform plugin"
[ -f "$startmenu/Orvane.lnk" ] || fail "no Start-menu shortcut"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Orvane 2>/dev/null | grep -q -- '--background' \
  || fail "no Run entry for the start at sign-in"
pass "installed per user: program, Start-menu shortcut, start at sign-in"

# 2. The installed client starts and shows its sign-in window.
(cd "$programs" && exec wine orvane.exe --portal-url "$url" >"$work/client.log" 2>&1) &
client_pid=$!
wait_for 60 has_window '^Orvane - Login$' || { cat "$work/client.log" >&2; fail "no \"Orvane - Login\" window"; }
sleep 1
shot 1-login
pass "\"Orvane - Login\" window shown"

# 3. Sign in from the keyboard: the email field has the focus; Enter in a field does nothing, so
# Tab leads on to the button, which Space presses.
login=$(window '^Orvane - Login$')
xdotool windowactivate --sync "$login" 2>/dev/null || xdotool windowfocus --sync "$login"
sleep 0.5
xdotool type --delay 30 "demo@orvane.example"
xdotool key Tab
xdotool type --delay 30 "wine-proof-password"
xdotool key Tab space
wait_for 60 has_window '^Orvane$' || {
  cat "$work/client.log" "$work/access.log" >&2
  shot 2-failed
  fail "no dashboard after signing in"
}
sleep 2
dashboard=$(window '^Orvane$')
geometry=$(xdotool getwindowgeometry "$dashboard" | sed -n 's/.*Geometry: //p')
shot 2-dashboard
[ "$geometry" = "1050x700" ] || fail "the dashboard is $geometry, not 1050x700"
pass "signed in; dashboard \"Orvane\" 1050x700"
wait_for 20 test -f "$appdata/session.json" || fail "no saved session"
grep -q 'sealed:v1:' "$appdata/session.json" || fail "the saved token is not sealed"
pass "session saved with its token sealed"

# A second start hands over to the running client and ends at once, without a second window.
(cd "$programs" && timeout 60 wine orvane.exe --background >"$work/second.log" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
grep -q "Orvane is already running; showing its window" "$work/second.log" || fail "the second start did not hand over"
[ "$(xdotool search --name '^Orvane$' 2>/dev/null | wc -l)" -eq 1 ] || fail "a second dashboard appeared"
pass "a second start hands over to the running client and ends"

# 4. An alert raised at the portal reaches the client.
"$portal" --db "$work/portal.db" raise --title "Wine drill" --message "Under Wine" --severity Alert >/dev/null \
  || fail "the alert could not be raised"
wait_for 60 grep -q "Notification requested for alert" "$work/client.log" \
  || { cat "$work/client.log" >&2; fail "the alert did not reach the client"; }
sleep 2
shot 3-alert
pass "alert raised at the portal notified and listed"

# 5. A CRITICAL alert takes over the screen until it is acknowledged from the keyboard.
"$portal" --db "$work/portal.db" raise --title "Wine lockdown" --message "Stay inside" --severity CRITICAL >/dev/null \
  || fail "the CRITICAL alert could not be raised"
wait_for 60 has_window '^Orvane - CRITICAL alert$' || { cat "$work/client.log" >&2; fail "no takeover for a CRITICAL alert"; }
sleep 2
shot 4-takeover
takeover=$(window '^Orvane - CRITICAL alert$')
xdotool windowactivate --sync "$takeover" 2>/dev/null || xdotool windowfocus --sync "$takeover"
xdotool key Return
wait_for 20 bash -c "! xdotool search --name '^Orvane - CRITICAL alert$' >/dev/null 2>&1" \
  || fail "the takeover stayed after Return"
pass "CRITICAL alert took over the screen and was acknowledged with Return"

# 6. Uninstall silently; the saved sign-in stays.
kill "$client_pid" 2>/dev/null
wineserver -k 2>/dev/null
client_pid=""
wine "$programs/Uninstall.exe" /S >/dev/null 2>&1
wait_for 60 test ! -e "$programs/orvane.exe" || fail "orvane.exe is still installed"
wineserver -w
[ ! -e "$startmenu/Orvane.lnk" ] || fail "the Start-menu shortcut is still there"
! wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Orvane >/dev/null 2>&1 \
  || fail "the Run entry is still there"
[ -f "$appdata/session.json" ] || fail "the saved sign-in was removed though not asked"
pass "uninstalled: program, shortcut and Run entry gone, saved sign-in kept"

echo "PASS: Windows client under Wine ($checks checks)"
