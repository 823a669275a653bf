#!/usr/bin/env python3
"""Asks an X window to close, as a window manager's close button does (WM_DELETE_WINDOW).

  xclose.py WINDOW_ID

As a module: WindowManager() keeps one connection to the display open, so that close(window) sends
the request at once, without the start-up of a process in between.
"""
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


class WindowManager:
    def __init__(self):
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.protocols = x11.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        self.delete = x11.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)

    def close(self, window):
        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = int(window)
        event.client.message_type = self.protocols
        event.client.format = 32
        event.client.data[0] = self.delete
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(self.display, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(self.display)

    def disconnect(self):
        x11.XCloseDisplay(self.display)


if __name__ == "__main__":
    manager = WindowManager()
    manager.close(sys.argv[1])
    manager.disconnect()
