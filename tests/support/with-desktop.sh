#!/usr/bin/env bash
# Runs a command on a private desktop: an Xvfb display, a D-Bus session with gnome-keyring's
# Secret Service unlocked, and a tray host (trayer; none with ORVANE_TEST_NO_TRAY=1, for a test
# that starts one itself). Everything started here ends with it.
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_RUNTIME_DIR="$home/run"
export XDG_CONFIG_HOME="$home/config"
export XDG_DATA_HOME="$home/data"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

# A random first display number keeps concurrent runs from racing for the same one.
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24 -nolisten tcp" dbus-run-session -- bash -c '
  eval "$(printf %s orvane-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  gdbus wait --session --timeout 10 org.freedesktop.secrets
  tray=
  if [ "${ORVANE_TEST_NO_TRAY:-}" != 1 ]; then
    trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true --transparent false \
      >/dev/null 2>&1 &
    tray=$!
    for _ in $(seq 100); do
      xdotool search --classname "^panel$" >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
  "$@"
  status=$?
  [ -n "$tray" ] && kill "$tray" 2>/dev/null
  [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
  wait 2>/dev/null
  exit $status
' bash "$@" 2> >(grep --line-buffered -v -e "Failed to set fd limit" -e "gnome-keyring-daemon" >&2)
