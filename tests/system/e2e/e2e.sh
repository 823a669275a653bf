#!/usr/bin/env bash
# End-to-end: the real orvane on a real X server (Xvfb) with a tray host, a private D-Bus session,
# an unlocked keyring and a recording notification service, against the local portal. It is driven
# as a screen reader user would: controls are found in the accessibility tree by role and name
# (atspi.py), pressed through their actions, and typed into with the keyboard; no step depends on
# where anything is drawn. Run through tests/support/with-desktop.sh.
# Usage: e2e.sh BUILD_DIR ARTIFACTS_DIR
set -euo pipefail
build=$1
art=$2
mkdir -p "$art"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
export TZ=UTC0
portal="$build/tools/orvane-portal"
db="$work/portal.db"
notes="$work/notifications.jsonl"
touch "$notes"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

a11y() { "$here/atspi.py" "$@"; }
# Presses KEY (bounded) until the control has the keyboard focus: a keyboard user's way there.
key_to() {  # KEY WINDOW ROLE NAME
  for _ in 1 2 3 4 5 6; do
    a11y has-state --in "$2" "$3" "$4" focused 2>/dev/null && return 0
    xdotool key "$1"
    sleep 0.2
  done
  a11y has-state --in "$2" "$3" "$4" focused
}
step() { echo "e2e: $*"; }
fail() {
  echo "e2e FAILED: $*" >&2
  echo "--- accessibility tree" >&2
  a11y dump >&2 || true
  echo "--- X windows (trayer's panel holds the docked tray icon)" >&2
  xwininfo -root -tree 2>&1 | grep -iE 'orvane|panel' >&2 || true
  pgrep -a trayer >&2 || echo "trayer is not running" >&2
  echo "--- client log" >&2
  cat "$work"/client*.log >&2 || true
  exit 1
}
shot() { import -window root "$art/e2e-$1.png"; }
. "$here/../../support/wait_for.sh"
window() { xdotool search --onlyvisible --maxdepth 1 --name "$1" | head -n 1; }
# The tray icon is an XEmbed window docked in trayer's panel, outside the accessibility tree: its
# menu opens with a right click at the icon's centre, taken from its geometry at run time; the
# menu's entries are then found and run through the tree.
tray_icon() {
  local panel
  panel=$(xdotool search --classname '^panel$' | head -n 1)
  [ -n "$panel" ] && xwininfo -tree -id "$panel" | awk '!found && /"Orvane": \("orvane" "Orvane"\)/ {print $1; found = 1}'
}
has_tray_icon() { [ -n "$(tray_icon)" ]; }
tray_menu() {  # ENTRY SHOT_NAME
  local icon
  icon=$(tray_icon)
  [ -n "$icon" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  a11y menu "$1" --shot "$art/e2e-$2.png" -- xdotool mousemove --window "$icon" $((WIDTH / 2)) $((HEIGHT / 2)) click 3
}

password=$("$portal" --db "$db" init | awk '/Demo password/ {print $3}')
"$portal" --db "$db" raise --title "Morning drill" --message "Practice run" --severity Info \
  --created-at "$(date -u -d '-2 minutes' '+%Y-%m-%d %H:%M:%S')" >/dev/null
"$portal" --db "$db" serve --port-file "$work/port" >"$work/portal.log" 2>&1 &
portal_pid=$!
pids+=($portal_pid)
wait_for 10 test -s "$work/port" || fail "the portal did not start"
url="http://127.0.0.1:$(cat "$work/port")"
"$build/tests/notification_recorder" "$notes" &
pids+=($!)
gdbus wait --session --timeout 10 org.freedesktop.Notifications
# The accessibility bus of this session; the client joins it with the variable in start_client.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/atspi.log" 2>&1 &
pids+=($!)
gdbus wait --session --timeout 10 org.a11y.Bus

start_client() {
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$build/src/app/orvane" --portal-url "$url" 2>"$work/client$1.log" &
  client=$!
  pids+=($client)
}

step "1. first start: sign in"
start_client 1
a11y wait-for --in "Orvane - Login" "push button" "Sign In" 20 || fail "no sign-in window"
# The title bar reads exactly that, with nothing appended.
xdotool search --name '^Orvane - Login$' >/dev/null 2>&1 || fail "the sign-in window's title is not \"Orvane - Login\""
a11y unnamed "Orvane - Login" || fail "a control of the sign-in window has no name"
a11y focus --in "Orvane - Login" text "Email address" || fail "the email field takes no focus"
xdotool type --delay 5 "demo@orvane.example"
[ "$(a11y text text "Email address")" = demo@orvane.example ] || fail "the typed email did not arrive whole"
# A mistyped password: Enter in the field signs in, and the window says why it failed.
a11y focus --in "Orvane - Login" "password text" Password || fail "the password field takes no focus"
xdotool type --delay 5 "not the password"
xdotool key Return
a11y wait-for --in "Orvane - Login" label "Sign-in failed: Invalid email or password" 20 ||
  fail "a refused sign-in does not say why"
grep -q 'Login failed: Invalid email or password' "$work/client1.log" || fail "no 'Login failed:' line"
shot 1-login-failed
printf %s "$password" | a11y set-text --in "Orvane - Login" "password text" Password || fail "the password field"
sleep 0.3
shot 1-login
# The second try by Enter on the focused button.
a11y focus --in "Orvane - Login" "push button" "Sign In" || fail "Sign In takes no focus"
xdotool key Return
a11y wait-for --in Orvane "push button" "Activate Lockdown" 20 || fail "Enter on Sign In did not sign in"
a11y wait-for --in Orvane label "Hello, Demo User" || fail "the greeting does not name the person signed in"
a11y wait-gone '*' "Orvane - Login" || fail "the sign-in window stayed"
dash=$(window '^Orvane$')
[ -n "$dash" ] || fail "no X window for the dashboard"
# Step 4 needs the icon in the tray; without one, closing would minimize the dashboard instead.
wait_for 30 has_tray_icon || fail "the dashboard's icon did not dock in the tray"
session="$XDG_CONFIG_HOME/Orvane/session.json"
[ -f "$session" ] || fail "no session file"
[ "$(stat -c %a "$session")" = 600 ] || fail "session file mode is $(stat -c %a "$session")"
if grep -Eq '[0-9a-f]{64}' "$session"; then fail "the session file holds the token in the clear"; fi
grep -q '"email":"demo@orvane.example"' "$session" || fail "session file lacks the email"
# The sidebar's destinations are tabs: pressing one selects it, and only it.
a11y has-state "page tab" Alerts selected || fail "Alerts is not the first view"
for tab in Dashboard Alerts; do
  a11y press "page tab" "$tab" || fail "the $tab tab cannot be pressed"
  a11y has-state "page tab" "$tab" selected || fail "pressing $tab did not select it"
done
a11y has-state "page tab" Dashboard '!selected' || fail "two tabs are selected"
sleep 0.5
shot 1-dashboard


step "2. alerts: a new one notified within one poll period, the earlier one silently"
"$portal" --db "$db" raise --title "Fire alarm" --message "Evacuate now" --severity CRITICAL >/dev/null
created=$("$portal" --db "$db" list-alerts | awk -F'\t' '$5 == "Fire alarm" {print $2}')
sent=$(date -d "$created UTC" '+%d/%m/%Y at %H:%M')
wait_for 20 grep -q '"summary":"Fire alarm - Demo School"' "$notes" || fail "no notification for the new alert"
line=$(grep '"summary":"Fire alarm - Demo School"' "$notes")
python3 - "$line" "$sent" <<'PY' || fail "notification fields: $line"
import json, sys
n = json.loads(sys.argv[1])
assert n["body"] == "Evacuate now\n\nSent: " + sys.argv[2], n["body"]
assert n["app_name"] == "Orvane", n
assert n["urgency"] == 2 and n["urgency_type"] == "uchar", n
assert n["has_image"] and "default" in n["actions"], n
PY
grep -q 'Morning drill' "$notes" && fail "the earlier alert was notified"
grep -q 'Historical alert 1 loaded silently' "$work/client1.log" || fail "the earlier alert was not loaded silently"
# The new CRITICAL alert takes over the screen until it is acknowledged, by keys alone; the
# earlier one, loaded silently, does not.
takeover_acknowledged_by_keys() {  # $1: the shot's name
  a11y wait-for --in "Orvane - CRITICAL alert" "push button" Acknowledge 20 || fail "no takeover"
  a11y unnamed "Orvane - CRITICAL alert" || fail "a control of the takeover has no name"
  shot "$1"
  wait_for 10 a11y has-state --in "Orvane - CRITICAL alert" "push button" Acknowledge focused ||
    fail "the Acknowledge button never took the focus"
  xdotool key Return
  a11y wait-gone '*' "Orvane - CRITICAL alert" || fail "the takeover stayed after Return"
}
takeover_acknowledged_by_keys 2-takeover
grep -q 'Alert 2 acknowledged' "$work/client1.log" || fail "no 'Alert 2 acknowledged' line"
# Both alerts are listed, as a screen reader reads them: severity and title, then the rest.
a11y wait-for --in Orvane "list item" 'CRITICAL: Fire alarm' || fail "the new alert is not listed"
a11y wait-for --in Orvane "list item" '*: Morning drill' || fail "the earlier alert is not listed"
a11y unnamed Orvane || fail "a control of the dashboard has no name"
a11y press "page tab" Settings || fail "the Settings tab cannot be pressed"
a11y wait-for --in Orvane "check box" "Start Orvane when I sign in to this computer" || fail "no start-at-sign-in box"
a11y unnamed Orvane || fail "a control of the settings view has no name"
a11y press "page tab" Alerts || fail "the Alerts tab cannot be pressed"
sleep 0.5
shot 2-alerts

step "3. lockdown by keys alone: Student, Continue, Yes"
xdotool windowfocus --sync "$dash"  # back to the dashboard, as after a click on it (no window manager here)
a11y focus --in Orvane "push button" "Activate Lockdown" || fail "Activate Lockdown takes no focus"
xdotool key space
a11y wait-for --in "Activate Lockdown" "radio button" Student || fail "no reason dialog"
a11y wait-for --in "Activate Lockdown" "radio button" Intruder || fail "the reason dialog offers no Intruder"
a11y wait-for --in "Activate Lockdown" "push button" Cancel || fail "the reason dialog has no Cancel"
a11y unnamed "Activate Lockdown" || fail "a control of the reason dialog has no name"
key_to Tab "Activate Lockdown" "radio button" Intruder || fail "Tab does not reach the reasons"
key_to Down "Activate Lockdown" "radio button" Student || fail "Down does not reach Student"
xdotool key space
a11y has-state --in "Activate Lockdown" "radio button" Student checked || fail "Space did not choose Student"
sleep 0.3
shot 3-reason
key_to Tab "Activate Lockdown" "push button" Continue || fail "Tab does not reach Continue"
xdotool key space
a11y wait-for --in "Confirm Critical Alert" "push button" Yes || fail "no confirmation dialog"
a11y has-state --in "Confirm Critical Alert" "push button" No "is default" || fail "No is not the default answer"
a11y unnamed "Confirm Critical Alert" || fail "a control of the confirmation has no name"
sleep 0.3
shot 3-confirm
key_to Tab "Confirm Critical Alert" "push button" Yes || fail "Tab does not reach Yes"
xdotool key space
a11y wait-for --in "Alert Created" "push button" OK 20 || fail "no 'Alert Created' dialog"
sleep 0.3
shot 3-created
lockdowns=$("$portal" --db "$db" list-alerts | awk -F'\t' '$5 == "Lockdown: Student" && $3 == "CRITICAL"' | wc -l)
[ "$lockdowns" = 1 ] || fail "expected one CRITICAL lockdown alert at the portal, found $lockdowns"
a11y press --in "Alert Created" "push button" OK || fail "OK cannot be pressed"
a11y wait-gone '*' "Alert Created" || fail "the outcome dialog stayed"
# The lockdown is itself a new CRITICAL alert of the site.
takeover_acknowledged_by_keys 3-takeover
grep -q 'Alert 3 acknowledged' "$work/client1.log" || fail "no 'Alert 3 acknowledged' line"

step "4. closing hides; the tray's Open Orvane brings it back; Exit ends the process"
"$here/xclose.py" "$dash"
a11y wait-gone --in Orvane "push button" "Activate Lockdown" || fail "closing did not hide the dashboard"
wait_for 10 bash -c "! xdotool search --onlyvisible --maxdepth 1 --name '^Orvane\$'" || fail "the dashboard's X window stayed"
kill -0 "$client" || fail "closing the dashboard ended the process"
shot 4-hidden
# Only opening the menu is tried again (a right click while the icon is still docking opens
# nothing); each entry is pressed once and must do its work the first time.
opened=0
for _ in 1 2 3; do
  if tray_menu "Open Orvane" menu-1; then opened=1; break; fi
done
[ $opened = 1 ] || fail "the tray menu did not open"
a11y wait-for --in Orvane "push button" "Activate Lockdown" 5 || fail "Open Orvane did not bring the window back"
sleep 0.3
shot 4-reopened
opened=0
for _ in 1 2 3; do
  if tray_menu Exit menu-2; then opened=1; break; fi
done
[ $opened = 1 ] || fail "the tray menu did not open the second time"
exited=0
for _ in $(seq 50); do kill -0 "$client" 2>/dev/null || { exited=1; break; }; sleep 0.1; done
if [ $exited = 0 ] && [ -n "${ORVANE_E2E_DEBUG:-}" ]; then
  gdb -p "$client" -batch -ex "thread apply all bt 8" 2>/dev/null | grep -E "^Thread|^#" | head -80
fi
[ $exited = 1 ] || fail "Exit did not end the process"
status=0
wait "$client" || status=$?
[ $status = 0 ] || fail "the client exited with status $status"

step "5. a second start restores the session without the sign-in window"
start_client 2
a11y wait-for --in Orvane "push button" "Activate Lockdown" 20 || fail "the dashboard did not open on the second start"
grep -q 'Session validated' "$work/client2.log" || fail "the saved session was not confirmed"
grep -q 'Orvane - Login' <(xdotool search --name 'Orvane - Login' 2>/dev/null; true) && fail "the sign-in window appeared"
a11y wait-gone '*' "Orvane - Login" 0 || fail "the sign-in window is in the accessibility tree"
sleep 0.5
shot 5-restored

step "5b. with the portal gone the status says so in plain words, and the window goes to 700 px"
port=$(sed -n 's/.*:\([0-9]*\)$/\1/p' <<<"$url")
kill "$portal_pid"
wait "$portal_pid" 2>/dev/null || true
offline="Cannot reach Pellicor - retrying every 10 seconds (last contact ??:??)"
a11y wait-for --in Orvane label "$offline" 25 || fail "the status does not say the portal cannot be reached"
a11y wait-for --in Orvane label "● $offline" 1 || fail "the sidebar does not say the same"
for wording in '*Failed to connect*' '*port*' '*HTTP*'; do
  a11y wait-gone --in Orvane label "$wording" 0 || fail "transport wording on screen: $wording"
done
dash=$(window '^Orvane$')
xdotool windowsize "$dash" 700 700
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$dash")"
[ "$WIDTH" = 700 ] || fail "the dashboard cannot be made 700 px wide offline (it is $WIDTH px)"
sleep 0.5
shot 5b-offline-700px
"$portal" --db "$db" serve --port "$port" --port-file "$work/port" >>"$work/portal.log" 2>&1 &
pids+=($!)
a11y wait-for --in Orvane label "Connected • Monitoring for new alerts" 25 || fail "the status did not recover"

step "6. revoking the session at the portal brings the sign-in window back within one heartbeat period"
"$portal" --db "$db" revoke --email demo@orvane.example >/dev/null
a11y wait-for --in "Orvane - Login" "push button" "Sign In" 75 || fail "the sign-in window did not come back"
a11y wait-for --in "Orvane - Login" label "Your session has expired. Please sign in again." ||
  fail "the sign-in window does not say why it is back"
wait_for 10 grep -q '"body":"Your session has expired. Please sign in again."' "$notes" || fail "no expiry notification"
grep -q 'Session expired' "$work/client2.log" || fail "no 'Session expired' log line"
[ ! -f "$session" ] || fail "the session file is still there"
sleep 0.5
shot 6-expired

step "secrets: neither the password nor a token in any log line or file the client wrote"
if grep -q -- "$password" "$work"/client*.log "$notes"; then fail "the password reached a log"; fi
if grep -Eq '[0-9a-f]{64}' "$work"/client*.log; then fail "a token reached a log"; fi
kill "$client" 2>/dev/null || true
echo "e2e: all steps passed"
