#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with gnome-keyring's Secret Service, unlocked,
# and a throwaway HOME. Nothing is left running afterwards.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_RUNTIME_DIR="$home/run"
export XDG_DATA_HOME="$home/data"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
unset DISPLAY WAYLAND_DISPLAY
dbus-run-session -- bash -c '
  eval "$(printf %s orvane-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  gdbus wait --session --timeout 10 org.freedesktop.secrets
  "$@"
  status=$?
  [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
  exit $status
' bash "$@" 2> >(grep -v -e "Failed to set fd limit" -e "gnome-keyring-daemon" >&2)
