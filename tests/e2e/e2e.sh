#!/usr/bin/env bash
# End-to-end: the real orvane on a real X server (Xvfb) with a tray host, a private D-Bus session,
# an unlocked keyring and a recording notification service, against the local portal; driven as a
# person would, with xdotool. Run through tests/support/with-desktop.sh.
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

step() { echo "e2e: $*"; }
fail() { echo "e2e FAILED: $*" >&2; echo "--- client log" >&2; cat "$work"/client*.log >&2 || true; exit 1; }
shot() { import -window root "$art/e2e-$1.png"; }
# Waits (bounded) until a command succeeds.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
window() { xdotool search --onlyvisible --name "$1" | head -n 1; }
has_window() { [ -n "$(window "$1")" ]; }
click_at() {  # window-relative click
  local id=$1 x=$2 y=$3
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + x)) $((Y + y)) click 1
}
tray_menu() {  # right-click the tray icon, then pick the entry N (1-based) of its menu
  local panel
  panel=$(xdotool search --classname '^panel$' | head -n 1)  # trayer's window
  eval "$(xdotool getwindowgeometry --shell "$panel")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 3
  sleep 0.5
  xdotool mousemove 0 0  # no entry stays under the pointer
  sleep 0.2
  shot "menu-$1"
  for _ in $(seq "$1"); do xdotool key Down; done
  xdotool key Return
}

password=$("$portal" --db "$db" init | awk '/Demo password/ {print $3}')
"$portal" --db "$db" raise --title "Morning drill" --message "Practice run" --severity Info \
  --created-at "$(date -u -d '-2 minutes' '+%Y-%m-%d %H:%M:%S')" >/dev/null
"$portal" --db "$db" serve --port-file "$work/port" >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/port" || fail "the portal did not start"
url="http://127.0.0.1:$(cat "$work/port")"
"$build/tests/notification_recorder" "$notes" &
pids+=($!)
gdbus wait --session --timeout 10 org.freedesktop.Notifications

start_client() {
  "$build/src/app/orvane" --portal-url "$url" 2>"$work/client$1.log" &
  client=$!
  pids+=($client)
}

step "1. first start: sign in"
start_client 1
wait_for 20 has_window '^Orvane - Login$' || fail "no sign-in window"
login=$(window '^Orvane - Login$')
sleep 0.5
shot 1-login
click_at "$login" 220 181
xdotool type --delay 5 "demo@orvane.example"
click_at "$login" 220 223
xdotool type --delay 5 "$password"
click_at "$login" 220 263
wait_for 20 has_window '^Orvane$' || fail "the dashboard did not open"
dash=$(window '^Orvane$')
wait_for 10 bash -c '! xdotool search --onlyvisible --name "^Orvane - Login$"' || fail "the sign-in window stayed"
session="$XDG_CONFIG_HOME/Orvane/session.json"
[ -f "$session" ] || fail "no session file"
[ "$(stat -c %a "$session")" = 600 ] || fail "session file mode is $(stat -c %a "$session")"
if grep -Eq '[0-9a-f]{64}' "$session"; then fail "the session file holds the token in the clear"; fi
grep -q '"email":"demo@orvane.example"' "$session" || fail "session file lacks the email"
sleep 1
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
sleep 0.5
shot 2-alerts

step "3. lockdown: Student, Continue, Yes"
click_at "$dash" 663 267
wait_for 10 has_window '^Activate Lockdown$' || fail "no reason dialog"
sleep 0.5
shot 3-reason
reason=$(window '^Activate Lockdown$')
click_at "$reason" 18 74
sleep 0.2
click_at "$reason" 73 108
wait_for 10 has_window '^Confirm Critical Alert$' || fail "no confirmation dialog"
sleep 0.5
shot 3-confirm
click_at "$(window '^Confirm Critical Alert$')" 280 90
wait_for 20 has_window '^Alert Created$' || fail "no 'Alert Created' dialog"
sleep 0.5
shot 3-created
lockdowns=$("$portal" --db "$db" list-alerts | awk -F'\t' '$5 == "Lockdown: Student" && $3 == "CRITICAL"' | wc -l)
[ "$lockdowns" = 1 ] || fail "expected one CRITICAL lockdown alert at the portal, found $lockdowns"
click_at "$(window '^Alert Created$')" 10 10
xdotool key Return
wait_for 10 bash -c '! xdotool search --onlyvisible --name "^Alert Created$"' || fail "the outcome dialog stayed"

step "4. closing hides; the tray's Open Orvane brings it back; Exit ends the process"
"$here/xclose.py" "$dash"
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^Orvane\$'" || fail "closing did not hide the dashboard"
kill -0 "$client" || fail "closing the dashboard ended the process"
shot 4-hidden
reopened=0
for _ in 1 2 3; do  # the popup may miss keys while it is still mapping; try again, bounded
  tray_menu 1
  if wait_for 5 has_window '^Orvane$'; then reopened=1; break; fi
done
[ $reopened = 1 ] || fail "Open Orvane did not bring the window back"
shot 4-reopened
exited=0
for _ in 1 2 3; do
  tray_menu 2
  for _ in $(seq 50); do kill -0 "$client" 2>/dev/null || { exited=1; break; }; sleep 0.1; done
  [ $exited = 1 ] && break
done
if [ $exited = 0 ] && [ -n "${ORVANE_E2E_DEBUG:-}" ]; then
  gdb -p "$client" -batch -ex "thread apply all bt 8" 2>/dev/null | grep -E "^Thread|^#" | head -80
fi
[ $exited = 1 ] || fail "Exit did not end the process"
status=0
wait "$client" || status=$?
[ $status = 0 ] || fail "the client exited with status $status"

step "5. a second start restores the session without the sign-in window"
start_client 2
wait_for 20 has_window '^Orvane$' || fail "the dashboard did not open on the second start"
grep -q 'Session validated' "$work/client2.log" || fail "the saved session was not confirmed"
grep -q 'Orvane - Login' <(xdotool search --name 'Orvane - Login' 2>/dev/null; true) && fail "the sign-in window appeared"
sleep 0.5
shot 5-restored

step "6. revoking the session at the portal brings the sign-in window back within one heartbeat period"
"$portal" --db "$db" revoke --email demo@orvane.example >/dev/null
wait_for 75 has_window '^Orvane - Login$' || fail "the sign-in window did not come back"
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
