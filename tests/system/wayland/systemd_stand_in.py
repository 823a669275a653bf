#!/usr/bin/python3
"""Answers for the user's systemd on the session bus, only so far as GNOME Shell 43 asks at start:
Manager.GetUnit finds every unit. The shell then takes its input method daemon (ibus) for a systemd
service and does not start it itself: its own start forks the shell and runs JavaScript in the
child, which now and then hangs the whole shell at start. Runs until the bus goes away or it is
ended."""
from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.systemd1.Manager">
  <method name="GetUnit"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
</interface></node>"""


def called(_connection, _sender, _path, _interface, method, args, invocation):
    if method == "GetUnit":
        escaped = "".join(c if c.isalnum() else f"_{ord(c):02x}" for c in args.unpack()[0])
        invocation.return_value(GLib.Variant("(o)", (f"/org/freedesktop/systemd1/unit/{escaped}",)))
    else:
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
bus.register_object("/org/freedesktop/systemd1", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], called)
bus.connect("closed", lambda *_: loop.quit())
Gio.bus_own_name_on_connection(bus, "org.freedesktop.systemd1", Gio.BusNameOwnerFlags.NONE, None,
                               lambda *_: loop.quit())
loop.run()
