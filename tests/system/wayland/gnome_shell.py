"""GNOME Shell 43, as the Wayland run sees and drives it over the session bus: windows (title,
monitor, frame, focus, full screen, stacking) and monitors through Eval, which the shell answers in
unsafe mode (with-gnome-shell.sh starts it so); keys through one org.gnome.Mutter.RemoteDesktop
session, kept open for the whole run, as a keyboard plugged in; screenshots with gnome-screenshot."""
import json
import subprocess
import time

from gi.repository import Gio, GLib

# Linux input event codes (linux/input-event-codes.h): what RemoteDesktop's NotifyKeyboardKeycode takes.
KEYS = {"Escape": 1, "Return": 28, "o": 24, "Shift_L": 42}

# Every window the shell manages, bottom of the stack first.
WINDOWS_JS = """
global.display.sort_windows_by_stacking(global.get_window_actors().map(a => a.meta_window))
  .filter(w => w.get_window_type() !== Meta.WindowType.DESKTOP && w.get_title() !== 'gnome-shell')
  .map(w => { const r = w.get_frame_rect();
              return {title: w.get_title(), pid: w.get_pid(), monitor: w.get_monitor(), focus: w.has_focus(),
                      fullscreen: w.is_fullscreen(), hidden: w.is_hidden(), wayland: w.get_client_type() === 0,
                      rect: [r.x, r.y, r.width, r.height]}; })
"""
MONITORS_JS = """
[...Array(global.display.get_n_monitors()).keys()].map(i => { const r = global.display.get_monitor_geometry(i);
                                                              return [r.x, r.y, r.width, r.height]; })
"""


class ShellError(Exception):
    pass


class Shell:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.remote = None

    def _call(self, name, path, interface, method, args=None):
        try:
            reply = self.bus.call_sync(name, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 10000, None)
        except GLib.Error as e:
            raise ShellError(f"{interface}.{method}: {e.message}") from e
        return reply.unpack() if reply is not None else None

    def eval(self, script):
        ok, result = self._call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                                GLib.Variant("(s)", (script,)))
        if not ok:
            raise ShellError(f"the shell refused Eval (is it in unsafe mode?): {result}")
        return json.loads(result) if result else None

    def windows(self):
        return self.eval(WINDOWS_JS)

    def monitors(self):
        return self.eval(MONITORS_JS)

    def focused_titles(self):
        """The titles of the windows with the focus, from Introspect: a second reading of the focus,
        besides Eval's."""
        windows, = self._call("org.gnome.Shell", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect",
                              "GetWindows")
        return [w["title"] for w in windows.values() if w.get("has-focus")]

    def record_focus(self):
        """From now on the shell notes each change of the focus (a moment in ms, the title), so that
        a focus held for less than a poll is still seen."""
        self.eval("global._orvaneFocus = []; global.display.connect('notify::focus-window', () => {"
                  " const w = global.display.focus_window;"
                  " global._orvaneFocus.push([Date.now(), w ? w.get_title() : null]); }); 0")

    def focus_changes(self):
        """[(moment in ms, title)], every change since record_focus."""
        return [tuple(change) for change in self.eval("global._orvaneFocus")]

    def activate(self, title, monitor):
        """Gives the focus to the window named TITLE on MONITOR and raises it, as a click on it would."""
        self.eval(f"global.get_window_actors().map(a => a.meta_window).filter(w => w.get_title() === "
                  f"{json.dumps(title)} && w.get_monitor() === {int(monitor)})"
                  f".forEach(w => w.activate(global.get_current_time()))")

    def keyboard(self):
        """Starts the RemoteDesktop session. The shell drops the first key a new session sends, so a
        Shift goes first."""
        path, = self._call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                           "org.gnome.Mutter.RemoteDesktop", "CreateSession")
        self._call("org.gnome.Mutter.RemoteDesktop", path, "org.gnome.Mutter.RemoteDesktop.Session", "Start")
        self.remote = path
        time.sleep(0.3)
        self.key("Shift_L")

    def key(self, name):
        for pressed in (True, False):
            self._call("org.gnome.Mutter.RemoteDesktop", self.remote, "org.gnome.Mutter.RemoteDesktop.Session",
                       "NotifyKeyboardKeycode", GLib.Variant("(ub)", (KEYS[name], pressed)))
            time.sleep(0.05)

    def close(self):
        if self.remote is not None:
            try:
                self._call("org.gnome.Mutter.RemoteDesktop", self.remote, "org.gnome.Mutter.RemoteDesktop.Session",
                           "Stop")
            except ShellError:
                pass
            self.remote = None


def screenshot(path):
    """Every monitor side by side, as the shell composes them."""
    subprocess.run(["gnome-screenshot", "-f", path], check=True, timeout=20, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
