#!/usr/bin/env bash
# One client per desktop user, with real processes: on a private desktop (with-desktop.sh: Xvfb, a
# D-Bus session, a tray host) and the local portal. A start at sign-in (--background) with a saved
# session waits in the tray; a second start hands over to it and ends at once, making no portal
# request; the first then shows its dashboard; one poller's rate reaches the portal; a client
# killed with SIGKILL does not block the next start.
# Usage: instance_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
portal="$build/tools/orvane-portal"
orvane="$build/src/app/orvane"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "instance_test FAILED: $*" >&2; for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }
. "$(dirname "$0")/../support/wait_for.sh"
visible() { [ -n "$(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null)" ]; }
feeds() { grep -c '^GET /portal/api/alerts.php ' "$work/access.log" || true; }

password=$("$portal" --db "$work/portal.db" init | awk '/Demo password/ {print $3}')
"$portal" --db "$work/portal.db" serve --port-file "$work/port" --access-log "$work/access.log" >"$work/portal.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/port" || fail "the portal did not start"
url="http://127.0.0.1:$(cat "$work/port")"
# The portal as the administrator's policy sets it, as an earlier version's session is only sent to
# the portal that version used without a command line.
mkdir -p "$work/xdg/Orvane"
printf 'PortalUrl=%s\n' "$url" >"$work/xdg/Orvane/policy.conf"
export XDG_CONFIG_DIRS="$work/xdg"

# A saved session, as a sign-in leaves it (a plain token is read as it is).
/usr/bin/python3 - "$url" "$password" "$XDG_CONFIG_HOME/Orvane/session.json" <<'PY'
import json, os, sys, urllib.request
url, password, path = sys.argv[1:]
body = json.dumps({"device_name": "Pellicor", "email": "demo@orvane.example", "password": password}).encode()
req = urllib.request.Request(url + "/portal/api/login.php", body, {"Content-Type": "application/json"})
reply = json.load(urllib.request.urlopen(req, timeout=10))
os.makedirs(os.path.dirname(path), exist_ok=True)
with open(path, "w") as f:
    json.dump({"token": reply["token"], "user_id": reply["user"]["id"], "user_name": reply["user"]["name"],
               "device_id": reply["device_id"], "email": "demo@orvane.example"}, f)
os.chmod(path, 0o600)
PY

echo "instance_test: a start at sign-in waits in the tray"
"$orvane" --background 2>"$work/first.log" &
first=$!
pids+=($first)
wait_for 20 grep -q 'Desktop alert polling started' "$work/first.log" || fail "the first client did not restore the session"
sleep 1
visible && fail "the dashboard showed at a start at sign-in, with a tray to wait in"

echo "instance_test: a second start hands over and ends"
before=$(feeds)
started=$SECONDS
"$orvane" 2>"$work/second.log" &
second=$!
status=0
for _ in $(seq 300); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && fail "the second start did not end"
wait "$second" || status=$?
[ "$status" = 0 ] || fail "the second start ended with status $status"
echo "instance_test: the second start ended after $((SECONDS - started)) s"
grep -q 'Orvane is already running; showing its window' "$work/second.log" || fail "no hand-over line"
grep -q -e 'Alert response' -e 'Existing session' -e 'Session validated' -e 'Login response' "$work/second.log" && fail "the second start talked to the portal"
wait_for 10 visible || fail "the running client did not show its dashboard"

echo "instance_test: one poller's rate at the portal"
sleep 21
after=$(feeds)
polls=$((after - before))
echo "instance_test: $polls feed requests in about 21 s (one poller: 2 or 3)"
[ "$polls" -le 3 ] || fail "$polls feed requests in 21 s: more than one poller"

echo "instance_test: a killed client does not block the next start"
kill -9 "$first"
wait "$first" 2>/dev/null || true
"$orvane" 2>"$work/third.log" &
third=$!
pids+=($third)
wait_for 20 grep -q 'Desktop alert polling started' "$work/third.log" || fail "the start after a crash did not run"
kill -0 "$third" || fail "the start after a crash ended"
grep -q 'already running' "$work/third.log" && fail "the start after a crash thought another was running"
wait_for 10 visible || fail "no dashboard after the start that followed a crash"
kill "$third"
wait "$third" 2>/dev/null || true
echo "instance_test: all steps passed"
