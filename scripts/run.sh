#!/usr/bin/env bash
# Builds Orvane and runs it against a local portal on this machine.
# The portal's database lives in build/local-portal/; the demo credentials are printed below.
# Without a display, a private one (Xvfb with a tray) is started and the client runs there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default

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
echo "Raise an alert from another terminal with:"
echo "  $portal --db $db raise --title 'Fire alarm' --message 'Evacuate now' --severity CRITICAL"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$root/build/default/src/app/orvane" --portal-url "$url"
else
  echo "No display: running on a private Xvfb display with a tray host."
  echo "  Screenshot it with: env \$(cat $state/display) import -window root shot.png"
  "$root/tests/support/with-desktop.sh" bash -c 'echo "DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY" > "$1"; shift; exec "$@"' \
    bash "$state/display" \
    "$root/build/default/src/app/orvane" --portal-url "$url"
fi
