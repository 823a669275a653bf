#!/usr/bin/env bash
# The Windows client under Wine, on a private X display with a tray host: installs the per-user
# installer silently, starts the installed orvane.exe against a local portal on this machine, signs
# in from the keyboard, sees the dashboard, an alert raised at the portal and the takeover of a
# CRITICAL one; installs again over the running client (closed and started again), and uninstalls
# with the uninstall string that waits. Then as an administrator deploys it: the per-machine MSI
# installed silently with the portal and the start at sign-in preset, the client started as the
# Run entry starts it (no --portal-url) against that portal, the command line still winning, the
# dashboard at 150 % within the screen, the text drawn without any of the host's fonts, the client
# in French, German and Spanish, and the MSI removed. Screenshots go to the artefacts
# folder. The last line says PASS or FAIL.
# Usage: tests/system/wine-proof.sh INSTALLER MSI PORTAL_EXECUTABLE ARTEFACTS_FOLDER
# (run inside tests/support/with-desktop.sh; scripts/windows-proof.sh does both).
set -uo pipefail
installer=$(realpath "$1")
msi=$(realpath "$2")
portal=$(realpath "$3")
artefacts=$(realpath -m "$4")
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
# Starts the installed client in FOLDER with ARGS, its output in LOG; client_pid is its process.
# With client_locale set, the client's desktop speaks that locale (LC_ALL, as Wine reads it).
client_locale=""
start_client() {
  local folder=$1 log=$2
  shift 2
  (cd "$folder" && exec env ${client_locale:+LC_ALL=$client_locale} wine orvane.exe "$@" >"$log" 2>&1) &
  client_pid=$!
}
stop_client() {
  kill "$client_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  client_pid=""
}
has_window() { [ -n "$(window "$1")" ]; }
# Acknowledges the takeover whose window is titled TITLE with Return, from the keyboard, and waits
# for it to go.
acknowledge_takeover() {
  local title=$1 takeover
  takeover=$(window "$title")
  xdotool windowactivate --sync "$takeover" 2>/dev/null || xdotool windowfocus --sync "$takeover"
  xdotool key Return
  wait_for 20 bash -c "! xdotool search --name '$title' >/dev/null 2>&1" || fail "the takeover \"$title\" stayed after Return"
}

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
start_client "$programs" "$work/client.log" --portal-url "$url"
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
acknowledge_takeover '^Orvane - CRITICAL alert$'
pass "CRITICAL alert took over the screen and was acknowledged with Return"

# 6. The installer again, over the running client: it is closed, its files replaced, and it is
# started again (in the tray, as at sign-in).
logfile="$WINEPREFIX/drive_c/users/$user/AppData/Local/Orvane/logs/orvane.log"
starts() {
  local count
  count=$(grep -c 'Portal .*, from' "$logfile" 2>/dev/null)
  echo "${count:-0}"
}
before=$(starts)
restarted() { [ "$(starts)" -gt "$before" ]; }
client_gone() { ! kill -0 "$client_pid" 2>/dev/null; }
wine "$installer" /S >/dev/null 2>&1
wait_for 60 client_gone || fail "the running client was not closed by the installer"
client_pid=""
wait_for 60 restarted || fail "the installer did not start the client again"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Orvane 2>/dev/null | grep -q -- '--background' \
  || fail "the upgrade lost the Run entry"
[ -f "$appdata/session.json" ] || fail "the upgrade lost the saved sign-in"
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvane'
version=$(wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | tr -d '\r' | sed -nE 's/.*REG_SZ +//p')
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "Apps & features shows the version '$version'"
size=$(wine reg query "$uninstall_key" /v EstimatedSize 2>/dev/null | tr -d '\r' | sed -nE 's/.*REG_DWORD +//p')
[ -n "$size" ] && [ "$((size))" -gt 1000 ] || fail "Apps & features shows the size '$size'"
pass "installed over the running client: closed, replaced, started again; version $version, $((size)) KB"

# 7. Uninstall silently with the registered quiet uninstall string: when it returns, it is done.
# The saved sign-in stays.
quiet=$(wine reg query "$uninstall_key" /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -nE 's/.*REG_SZ +//p')
uninstaller=$(sed -E 's/^"([^"]+)".*/\1/' <<<"$quiet")
arguments=$(sed -E 's/^"[^"]+" *//' <<<"$quiet")
[ -n "$uninstaller" ] && [[ "$arguments" == "/S _?="* ]] || fail "the quiet uninstall string is '$quiet'"
# shellcheck disable=SC2086  # the arguments as the registry holds them, split as Windows would
wine "$uninstaller" $arguments >/dev/null 2>&1
# When it returns, the program is gone; only the uninstaller itself may wait a moment for its own
# end (Wine cannot move a running program out of the way, as Windows does).
left=$(ls "$programs" 2>/dev/null | grep -vx 'Uninstall.exe' | wc -l)
[ "$left" -eq 0 ] || fail "the uninstaller returned before it was done: $left files left"
wait_for 60 test ! -e "$programs" || fail "the uninstaller's folder stayed: $(ls "$programs")"
wineserver -w
[ ! -e "$startmenu/Orvane.lnk" ] || fail "the Start-menu shortcut is still there"
! wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Orvane >/dev/null 2>&1 \
  || fail "the Run entry is still there"
[ -f "$appdata/session.json" ] || fail "the saved sign-in was removed though not asked"
pass "uninstalled, waited for: program, shortcut and Run entry gone, saved sign-in kept"

# 8. An administrator's silent MSI install with the site's portal and the start at sign-in.
wine msiexec /i "$msi" /qn "PORTALURL=$url" AUTOSTART=1 >/dev/null 2>&1 || fail "msiexec /i failed"
machine="$WINEPREFIX/drive_c/Program Files/Orvane"
[ -f "$machine/orvane.exe" ] || fail "the MSI put no orvane.exe under Program Files"
run=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v Orvane 2>/dev/null | tr -d '\r' |
  sed -nE 's/.*REG_SZ +//p')
[ "$run" = '"C:\Program Files\Orvane\orvane.exe" --background' ] || fail "the machine's Run entry is '$run'"
pass "MSI installed silently: Program Files, the machine's Run entry, the portal as policy"

# The client as every user's sign-in starts it: no --portal-url, the policy's portal, the saved
# sign-in restored.
start_client "$machine" "$work/machine.log" --background
wait_for 60 grep -q "Portal $url, from the administrator's policy" "$work/machine.log" \
  || { cat "$work/machine.log" >&2; fail "the client did not take the portal from the policy"; }
pass "started as at sign-in, against the policy's portal"
stop_client

# The command line still wins, for a test run; at 150 % the dashboard stays within the screen.
# Windows' display scaling at 150 % (144 dots per inch; Wine keeps host variables such as
# QT_SCALE_FACTOR from Windows programs).
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wineserver -w
start_client "$machine" "$work/scaled.log" --portal-url "$url"
wait_for 60 grep -q "Portal $url, from the command line" "$work/scaled.log" \
  || { cat "$work/scaled.log" >&2; fail "the command line did not win over the policy"; }
wait_for 60 has_window '^Orvane$' || { cat "$work/scaled.log" >&2; fail "no dashboard at 150 %"; }
sleep 3
shot 5-dashboard-150
read -r screen_w screen_h < <(xdotool getdisplaygeometry)
dashboard=$(window '^Orvane$')
read -r width height < <(xdotool getwindowgeometry "$dashboard" | sed -nE 's/.*Geometry: ([0-9]+)x([0-9]+).*/\1 \2/p')
[ "$width" -le "$screen_w" ] && [ "$height" -le "$screen_h" ] \
  || fail "at 150 % the dashboard is ${width}x${height} on a ${screen_w}x${screen_h} screen"
pass "the command line wins over the policy; at 150 % the dashboard is ${width}x${height} on ${screen_w}x${screen_h}"
stop_client

# No font of the host's either: the theme's own font, which comes with the program, draws the text.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
wineserver -w
printf '<?xml version="1.0"?>\n<fontconfig><dir>%s/no-fonts</dir><cachedir>%s/no-fonts-cache</cachedir></fontconfig>\n' \
  "$work" "$work" >"$work/no-fonts.conf"
FONTCONFIG_FILE="$work/no-fonts.conf" start_client "$machine" "$work/fonts.log" --portal-url http://127.0.0.1:9
wait_for 60 has_window '^Orvane - Login$' || { cat "$work/fonts.log" >&2; fail "no sign-in window without the host's fonts"; }
sleep 2
shot 6-login-no-host-fonts
! grep -q "The bundled font could not be loaded" "$work/fonts.log" || fail "the bundled font was not loaded"
pass "without the host's fonts the sign-in window is drawn in the bundled font"
stop_client

# In the person's language: French asked on the command line, German from the desktop's locale,
# Spanish from the administrator's policy (over the desktop). Qt's own texts, which Windows has no
# package for, come with the program: a language whose files were not found says so in the log.
# sign_in_window_in NAME LOCALE TITLE SAID [ARGS]: the sign-in window (no portal to reach) titled
# TITLE, with the log naming where the language came from (SAID).
sign_in_window_in() {
  local name=$1 locale=$2 title=$3 said=$4
  shift 4
  client_locale=$locale start_client "$machine" "$work/$name.log" --portal-url http://127.0.0.1:9 "$@"
  wait_for 60 has_window "$title" || { cat "$work/$name.log" >&2; fail "no $name sign-in window"; }
  grep -q "$said" "$work/$name.log" || fail "$name: the log does not say \"$said\""
  ! grep -q "No translation" "$work/$name.log" || fail "$name: $(grep 'No translation' "$work/$name.log")"
  sleep 2
  shot "login-$name"
  stop_client
}
sign_in_window_in french '' '^Orvane - Connexion$' "Language fr, from the command line" --language fr
sign_in_window_in german de_DE.UTF-8 '^Orvane - Anmeldung$' "Language de, from the desktop"
policy='HKLM\SOFTWARE\Policies\Pellicor\Orvane'
wine reg add "$policy" /v Language /t REG_SZ /d es /f >/dev/null 2>&1 || fail "the Language policy could not be set"
wineserver -w
sign_in_window_in spanish de_DE.UTF-8 '^Orvane - Inicio de sesi' "Language es, from the administrator's policy"
wine reg delete "$policy" /v Language /f >/dev/null 2>&1
wineserver -w
# The saved sign-in (bound to the local portal) opens the dashboard; a CRITICAL alert's takeover
# speaks French and is acknowledged with Return.
start_client "$machine" "$work/french-session.log" --language fr --portal-url "$url"
wait_for 60 has_window '^Orvane$' || { cat "$work/french-session.log" >&2; fail "no dashboard in French"; }
"$portal" --db "$work/portal.db" raise --title "Exercice" --message "Restez à l'intérieur" --severity CRITICAL >/dev/null \
  || fail "the CRITICAL alert could not be raised"
wait_for 60 has_window '^Orvane - Alerte CRITIQUE$' \
  || { cat "$work/french-session.log" >&2; fail "no French takeover for a CRITICAL alert"; }
sleep 2
shot takeover-french
acknowledge_takeover '^Orvane - Alerte CRITIQUE$'
stop_client
pass "French from the command line (sign-in, takeover), German from the desktop, Spanish from the policy; Qt's own texts found"

wine msiexec /x "$msi" /qn >/dev/null 2>&1 || fail "msiexec /x failed"
[ ! -e "$machine" ] || fail "msiexec /x left $(ls "$machine" | wc -l) files"
! wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v Orvane >/dev/null 2>&1 \
  || fail "msiexec /x left the machine's Run entry"
! wine reg query 'HKLM\SOFTWARE\Policies\Pellicor\Orvane' /v PortalUrl >/dev/null 2>&1 \
  || fail "msiexec /x left the policy"
pass "msiexec /x removed the files, the Run entry and the policy"

echo "PASS: Windows client under Wine ($checks checks)"
