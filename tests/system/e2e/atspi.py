#!/usr/bin/python3
"""Finds and operates the running Orvane's controls through the accessibility tree (AT-SPI), as a
screen reader does: by role and accessible name, never by a position on the screen.

  atspi.py wait-for  [--in WINDOW] ROLE NAME [SECONDS]  waits until such a control is showing
  atspi.py wait-gone [--in WINDOW] ROLE NAME [SECONDS]  waits until none is showing
  atspi.py press     [--in WINDOW] ROLE NAME            runs its first action (Press, Toggle, ...)
  atspi.py focus     [--in WINDOW] ROLE NAME            gives it the keyboard focus and checks that it has it
  atspi.py set-text  [--in WINDOW] ROLE NAME            replaces its text with standard input (so that a
                                                        secret never shows on a command line)
  atspi.py text      [--in WINDOW] ROLE NAME            prints its text
  atspi.py has-state [--in WINDOW] ROLE NAME STATE      succeeds when it has STATE (selected, checked, ...),
                                                        or, for !STATE, when it has not
  atspi.py menu ITEM [--shot FILE] -- COMMAND...       runs COMMAND, which opens a popup menu, moves into
                                                        the menu with the Down key, takes a screenshot into
                                                        FILE when asked, then runs the item ITEM
  atspi.py unnamed WINDOW                               lists the showing controls of WINDOW that have no
                                                        accessible name (buttons, fields, tabs, items...);
                                                        fails when there is one
  atspi.py dump                                         prints the application's tree

ROLE is an AT-SPI role name ("push button", "password text", "page tab", ...) or "*" for any; NAME
is the accessible name, as a shell pattern (a plain name matches only itself; "Fire alarm\n*" matches
every name that starts with that line); WINDOW the exact name (title) of a top-level window. Only
showing controls of an application named "Orvane" count. Every command gives up after a bounded time
(SECONDS, 10 by default), then exits with status 1 and says what it missed.
"""
import fnmatch
import subprocess
import sys
import time
import warnings

# This GObject binding marks its interface getters deprecated, and pyatspi still calls them.
warnings.filterwarnings("ignore", category=DeprecationWarning)

import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

APP = "Orvane"
POLL = 0.1
DEFAULT_WAIT = 10.0


class Missing(Exception):
    pass


def state_names(obj):
    return sorted(pyatspi.stateToString(s) for s in obj.getState().getStates())


def showing(obj):
    s = obj.getState()
    return s.contains(pyatspi.STATE_SHOWING) and s.contains(pyatspi.STATE_VISIBLE)


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    desktop.clearCache()  # applications come and go between polls
    apps = [app for app in desktop if app is not None and app.name == APP]
    for app in apps:
        app.setCacheMask(pyatspi.cache.NONE)  # read every property afresh while polling
    return apps


def children(obj):
    return [child for child in obj if child is not None]


def find(window, role, name):
    """The showing controls matching ROLE and NAME, in tree order, inside WINDOW when given."""
    found = []
    for app in applications():
        try:
            tops = children(app)
        except GLib.Error:  # an application that has just ended
            continue
        for top in tops:
            if not showing(top) or (window is not None and top.name != window):
                continue
            stack = [top]
            while stack:
                node = stack.pop()
                if not showing(node):  # nothing under a hidden control is on the screen
                    continue
                if (role == "*" or node.getRoleName() == role) and fnmatch.fnmatchcase(node.name, name):
                    found.append(node)
                stack.extend(reversed(children(node)))
    return found


def describe(window, role, name):
    where = f" in window {window!r}" if window is not None else ""
    return f"{role} {name!r}{where}"


def poll(seconds, probe, failure):
    """Calls PROBE until it returns something other than None, for at most SECONDS."""
    end = time.monotonic() + seconds
    while True:
        try:
            result = probe()
        except GLib.Error:  # a control went away while it was being read: look again
            result = None
        if result is not None:
            return result
        if time.monotonic() >= end:
            raise Missing(failure)
        time.sleep(POLL)


def wait_for(window, role, name, seconds=DEFAULT_WAIT):
    return poll(seconds, lambda: next(iter(find(window, role, name)), None),
                f"no showing {describe(window, role, name)} within {seconds:g} s")


def wait_gone(window, role, name, seconds=DEFAULT_WAIT):
    poll(seconds, lambda: True if not find(window, role, name) else None,
         f"{describe(window, role, name)} still showing after {seconds:g} s")


def act(obj, what):
    try:
        action = obj.queryAction()
    except NotImplementedError:
        raise Missing(f"{what} has no action")
    if action.nActions == 0 or not action.doAction(0):
        raise Missing(f"{what} refused its action")


def focus(window, role, name):
    obj = wait_for(window, role, name)
    what = describe(window, role, name)
    if not obj.queryComponent().grabFocus():
        raise Missing(f"{what} does not take the focus")
    poll(DEFAULT_WAIT, lambda: True if obj.getState().contains(pyatspi.STATE_FOCUSED) else None,
         f"{what} did not get the focus (is its window active?)")


def set_text(window, role, name, text):
    obj = wait_for(window, role, name)
    if not obj.queryEditableText().setTextContents(text):
        raise Missing(f"{describe(window, role, name)} does not take text")


def menu(item, shot, command):
    """Opens a popup menu with COMMAND and runs its item ITEM. A popup is no top-level window of the
    tree: it is found as a screen reader finds it, by the focus event of the item the Down key
    moves to."""
    focused = []

    def on_focus(event):
        if event.detail1 == 1 and event.source is not None and event.source.getRoleName() == "menu item":
            focused.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    try:
        subprocess.run(command, check=True)
        end = time.monotonic() + DEFAULT_WAIT
        presses = 0
        while not focused:
            if time.monotonic() >= end:
                raise Missing(f"no menu item took the focus after {' '.join(command)} and {presses} x Down")
            subprocess.run(["xdotool", "key", "Down"], check=True)  # again if the popup was still mapping
            presses += 1
            deliver_events(1.0, lambda: bool(focused))
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    if shot is not None:
        subprocess.run(["import", "-window", "root", shot], check=True)
    popup = focused[0].parent
    for entry in children(popup):
        if entry.getRoleName() == "menu item" and entry.name == item:
            act(entry, f"menu item {item!r}")
            return
    raise Missing(f"the menu has no item {item!r}; it has {[entry.name for entry in children(popup)]}")


def deliver_events(seconds, done):
    """Runs the event loop (which calls the event listeners) until DONE() or SECONDS pass."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end and not done():
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def dump():
    apps = applications()
    if not apps:
        print(f"no application {APP!r} in the accessibility tree")

    def walk(node, depth):
        try:
            print(f"{'  ' * depth}[{node.getRoleName()}] {node.name!r} {' '.join(state_names(node))}")
            if showing(node):
                for child in children(node):
                    walk(child, depth + 1)
        except GLib.Error as e:
            print(f"{'  ' * depth}(gone: {e.message})")

    for app in apps:
        walk(app, 0)


# Roles of controls a person operates or reads one by one: each needs a name to be announced.
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "text", "password text", "entry",
                 "page tab", "list item", "menu item", "combo box", "spin button", "slider", "list", "alert"}


def unnamed(window):
    tops = [top for app in applications() for top in children(app) if showing(top) and top.name == window]
    if not tops:
        raise Missing(f"no showing window {window!r}")
    missing, seen = [], 0
    stack = list(tops)
    while stack:
        node = stack.pop()
        if not showing(node):
            continue
        if node.getRoleName() in CONTROL_ROLES:
            seen += 1
            if not node.name.strip():
                missing.append(f"{node.getRoleName()} under {node.parent.getRoleName()} {node.parent.name!r}")
        stack.extend(children(node))
    if missing:
        raise Missing(f"controls without a name in {window!r}: {missing}")
    print(f"{window}: {seen} controls, each with a name")


def main(argv):
    if not argv:
        sys.exit(__doc__)
    command, args = argv[0], argv[1:]
    if command == "dump":
        return dump()
    if command == "unnamed":
        return unnamed(args[0])
    if command == "menu":
        split = args.index("--")
        shot = args[args.index("--shot") + 1] if "--shot" in args[:split] else None
        return menu(args[0], shot, args[split + 1:])
    window = None
    if args[:1] == ["--in"]:
        window, args = args[1], args[2:]
    if len(args) < 2:
        sys.exit(f"atspi.py {command}: ROLE and NAME needed\n{__doc__}")
    role, name, rest = args[0], args[1], args[2:]
    if command == "wait-for":
        wait_for(window, role, name, float(rest[0]) if rest else DEFAULT_WAIT)
    elif command == "wait-gone":
        wait_gone(window, role, name, float(rest[0]) if rest else DEFAULT_WAIT)
    elif command == "press":
        act(wait_for(window, role, name), describe(window, role, name))
    elif command == "focus":
        focus(window, role, name)
    elif command == "set-text":
        set_text(window, role, name, sys.stdin.read())
    elif command == "text":
        text = wait_for(window, role, name).queryText()
        print(text.getText(0, text.characterCount))
    elif command == "has-state":
        obj = wait_for(window, role, name)
        wanted = not rest[0].startswith("!")
        if (rest[0].lstrip("!") in state_names(obj)) != wanted:
            raise Missing(f"{describe(window, role, name)}: {rest[0]} is false; its states: {state_names(obj)}")
    else:
        sys.exit(f"atspi.py: unknown command {command!r}\n{__doc__}")


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Missing as e:
        print(f"atspi.py: {e}", file=sys.stderr)
        sys.exit(1)
