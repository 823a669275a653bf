#!/usr/bin/env bash
# Runs a command inside a private GNOME Shell 43 on Wayland, headless, with two virtual monitors
# (1280x800 and 1024x768 to its right): its own runtime folder and D-Bus session, a second bus that
# stands in for the system bus (without one the shell dies at start), gnome-keyring's Secret Service
# unlocked, and the accessibility bus. The shell runs in unsafe mode, so that its Eval and Introspect
# D-Bus methods answer the test. The command gets WAYLAND_DISPLAY and no DISPLAY; everything started
# here ends with it. Exits 77 (skipped) when the desktop's packages are not installed.
# Usage: with-gnome-shell.sh COMMAND...
set -euo pipefail
for tool in gnome-shell gjs gnome-screenshot dbus-run-session gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed" >&2; exit 77; }
done
compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  { echo "SKIPPED: Qt's Wayland platform plugin (qt6-wayland) is not installed" >&2; exit 77; }
compgen -G "/usr/lib/*/girepository-1.0/Gtk-3.0.typelib" >/dev/null ||
  { echo "SKIPPED: GTK 3's typelib (gir1.2-gtk-3.0), for the other program, is not installed" >&2; exit 77; }
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed" >&2; exit 77; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
export XDG_RUNTIME_DIR="$home/run"
export XDG_CONFIG_HOME="$home/config"
export XDG_DATA_HOME="$home/data"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export ORVANE_SHELL_LOG="$home/gnome-shell.log"

dbus-run-session -- bash -c '
  set -u
  pids=()
  shell_group=
  finish() {
    if [ -n "$shell_group" ]; then  # the shell and all it started
      kill -- -"$shell_group" 2>/dev/null
      for _ in $(seq 50); do kill -0 "$shell_group" 2>/dev/null || break; sleep 0.1; done
      kill -9 -- -"$shell_group" 2>/dev/null
    fi
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do
      for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$p" 2>/dev/null
    done
    [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
    wait 2>/dev/null
  }
  trap finish EXIT
  # Not forked into the background on its own: it stays in this run'"'"'s process group, which a
  # time-out ends whole.
  dbus-daemon --session --nofork --print-address=3 3>"$XDG_RUNTIME_DIR/system-bus" &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$XDG_RUNTIME_DIR/system-bus" ] && break; sleep 0.1; done
  DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$XDG_RUNTIME_DIR/system-bus")
  export DBUS_SYSTEM_BUS_ADDRESS
  eval "$(printf %s orvane-test | gnome-keyring-daemon --unlock --components=secrets)" >/dev/null
  gdbus wait --session --timeout 10 org.freedesktop.secrets
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
  gdbus wait --session --timeout 10 org.a11y.Bus
  display=orvane-wayland-$$
  # Ready when its startup is over (it then shows the overview); every question bounded.
  ready() {
    [ -S "$XDG_RUNTIME_DIR/$display" ] &&
      [ "$(timeout 5 gdbus call --session --timeout 2 -d org.gnome.Shell -o /org/gnome/Shell \
             -m org.gnome.Shell.Eval Main.layoutManager._startingUp 2>/dev/null)" = "(true, '"'"'false'"'"')" ]
  }
  # Now and then the shell hangs at start for good: a child it forked waits on a lock that no
  # thread of its own will free, and the shell waits for that child. Such a shell is ended with
  # all it started (its own process group) and started again, at most three times.
  shell=
  for try in 1 2 3; do
    # NO_AT_BRIDGE: the shell stays off the accessibility bus, where it takes every call without
    # an answer (each one waits for the time-out) and stalls every walk of the tree.
    NO_AT_BRIDGE=1 XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=memory \
      setsid gnome-shell --wayland --headless --unsafe-mode --wayland-display="$display" \
        --virtual-monitor 1280x800 --virtual-monitor 1024x768 >"$ORVANE_SHELL_LOG" 2>&1 &
    shell=$!
    for _ in $(seq 40); do ready && break; sleep 0.5; done
    ready && break
    echo "GNOME Shell did not get ready within 20 s (try $try of 3); its processes:" >&2
    ps -o pid,stat,wchan:20,args -g "$shell" >&2
    kill -9 -- -"$shell" 2>/dev/null
    wait "$shell" 2>/dev/null
    shell=
  done
  [ -n "$shell" ] || { echo "GNOME Shell never got ready; its log:" >&2; cat "$ORVANE_SHELL_LOG" >&2; exit 1; }
  shell_group=$shell
  export WAYLAND_DISPLAY="$display" XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME
  "$@"
  status=$?
  kill -0 "$shell" 2>/dev/null || { echo "GNOME Shell ended during the run; its log:" >&2; tail -40 "$ORVANE_SHELL_LOG" >&2; }
  exit $status
' bash "$@" 2> >(grep --line-buffered -v -e "Failed to set fd limit" -e "gnome-keyring-daemon" -e "^dbus-daemon\[" \
  -e "ShellCalendarServer" -e "org.gnome.Shell.Screencast" -e "^$" >&2)
