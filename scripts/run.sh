#!/usr/bin/env bash
# Builds the client and the local portal (no tests) and runs the client against the portal.
# The portal's database lives in build/local-portal/; the demo credentials are printed below.
# Without a display, a private one (Xvfb with a tray) is started and the client runs there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/bootstrap.sh run
cmake --preset default >/dev/null
# Only what the first window needs; scripts/test.sh builds the tests.
cmake --build --preset default --target orvane orvane-portal

portal="$root/build/default/tools/orvane-portal"
state="$root/build/local-portal"
db="$state/portal.db"
mkdir -p "$state"
chmod 700 "$state"
if [ ! -f "$db" ]; then
  "$portal" --db "$db" init | tee "$state/credentials.txt"
  chmod 600 "$state/credentials.txt"
else
  cat "$state/credentials.txt"
fi

"$portal" --db "$db" serve --port-file "$state/port" >"$state/portal.log" 2>&1 &
portal_pid=$!
trap 'kill "$portal_pid" 2>/dev/null || true; wait "$portal_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$state/port")"
rm -f "$state/port"
echo "Local portal: $url"
echo "Alerts reach the users of their site; the demo user's site is \"Demo School\"."
echo "Raise an alert for it from another terminal with:"
echo "  $portal --db $db raise --site 'Demo School' --title 'Fire alarm' --message 'Evacuate now' --severity CRITICAL"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$root/build/default/src/app/orvane" --portal-url "$url"
else
  echo "No display: running on a private Xvfb display with a tray host."
  echo "  Screenshot it with: env \$(cat $state/display) import -window root shot.png"
  "$root/tests/support/with-desktop.sh" bash -c 'echo "DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY" > "$1"; shift; exec "$@"' \
    bash "$state/display" \
    "$root/build/default/src/app/orvane" --portal-url "$url"
fi
