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

The client replaces its controls whenever it likes (a list refilled, a window closed), so any object
may go away between two reads of it. Every read of the tree goes through `read`, which turns whatever
AT-SPI or pyatspi raise then into `Gone`; a walk (`Walk`) passes over such an object and notes that it
saw only part of the tree; `poll` asks again. So a command fails only when what it waits for never
comes, never because something else went away while the tree was being read.
"""
import fnmatch
import functools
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
# How long a look that an object going away cut short is taken again, when the wait asked for is
# shorter (a "wait-gone ... 0" still needs one whole look at the tree to answer).
LOOK_AGAIN = 5.0


class Missing(Exception):
    pass


class Gone(Exception):
    """An object of the tree went away while it was being read."""


def read(get, *args, what=None):
    """GET(*ARGS): one read of an object of the tree. Whatever it raises (a GLib.Error "No such object
    path" from AT-SPI, an IndexError or a NotImplementedError from pyatspi for a list that shrank or an
    interface that went with its object, an AttributeError on an object that came back as None...) is
    raised as Gone, its text after WHAT when given."""
    try:
        return get(*args)
    except Exception as e:  # noqa: BLE001 - whatever an object torn down under us raises
        raise Gone(f"{what + ': ' if what else ''}{type(e).__name__}: {e}") from e


class Node:
    """An object of the tree. Its role, name, states and number of children are read through `read`
    when first asked for, then kept: one walk sees each object as it was at one moment. A new Node of
    the same object reads it afresh."""

    def __init__(self, obj, parent=None):
        if obj is None:  # a slot of the parent that emptied under us
            raise Gone("an object that is no more")
        self.obj, self.parent = obj, parent
        self.depth = 0 if parent is None else parent.depth + 1
        if self.depth == 1:
            obj.setCacheMask(pyatspi.cache.NONE)  # an application: read every property afresh while polling

    @functools.cached_property
    def role(self):
        return read(self.obj.getRoleName)

    @functools.cached_property
    def name(self):
        return read(lambda: self.obj.name)

    @functools.cached_property
    def states(self):
        return frozenset(read(lambda: [pyatspi.stateToString(s) for s in self.obj.getState().getStates()]))

    @property
    def showing(self):
        return {"showing", "visible"} <= self.states

    @functools.cached_property
    def count(self):
        return read(lambda: self.obj.childCount)

    def child(self, index):
        return Node(read(self.obj.getChildAtIndex, index), self)

    def children(self):
        """Every child: all of them, or Gone (for a caller that needs the whole list, and asks again)."""
        return [self.child(index) for index in range(self.count)]

    def up(self):
        return Node(read(lambda: self.obj.parent))

    def act(self, what):
        action = read(self.obj.queryAction, what=f"{what} has no action")
        if read(lambda: action.nActions) == 0 or not read(action.doAction, 0):
            raise Missing(f"{what} refused its action")

    def text(self):
        text = read(self.obj.queryText, what="no text")
        return read(lambda: text.getText(0, text.characterCount))

    def set_text(self, value):
        return read(read(self.obj.queryEditableText, what="no editable text").setTextContents, value)

    def grab_focus(self):
        return read(read(self.obj.queryComponent, what="no component").grabFocus)

    def extents(self):
        return read(read(self.obj.queryComponent, what="no component").getExtents, pyatspi.DESKTOP_COORDS)


class Walk:
    """Walks the tree from ROOTS (objects), depth first in tree order: yields TAKE(node) for every node
    reached where that is not None, and goes into the children of the nodes that INTO holds for. A node
    that goes away while it is read (by the walk, TAKE or INTO) is passed over with all under it, and
    what went wrong is kept in `gaps`: a walk with gaps saw only part of the tree, so what it did not
    find may still be there, and a caller that needs an absence asks again."""

    def __init__(self, roots, take, into=lambda node: node.showing):
        self.roots, self.take, self.into = list(roots), take, into
        self.gaps = []

    def __iter__(self):
        stack = [functools.partial(Node, root) for root in reversed(self.roots)]
        while stack:
            try:
                node = stack.pop()()
                taken = self.take(node)
                count = node.count if self.into(node) else 0
            except Gone as gone:
                self.gaps.append(str(gone))
                continue
            if taken is not None:
                yield taken
            stack.extend(functools.partial(node.child, index) for index in reversed(range(count)))

    def whole(self):
        """Raises Gone when the walk saw only part of the tree."""
        if self.gaps:
            raise Gone(f"{len(self.gaps)} objects went away while read, the first with {self.gaps[0]}")


def desktop():
    """The root of the tree, where every walk of the client's part starts."""
    root = pyatspi.Registry.getDesktop(0)
    root.clearCache()  # applications come and go between polls
    return root


def client(take, window=None, into=lambda node: node.showing):
    """A Walk over the showing top-level windows of every application named APP (only those named
    WINDOW, when given) and, below them, the nodes that INTO lets it into (the showing ones unless
    told); TAKE as for Walk, for the windows and what is under them."""
    def top(node):
        return node.showing and (window is None or node.name == window)

    def inside(node):
        if node.depth == 0:
            return True  # the desktop
        if node.depth == 1:
            return node.name == APP
        return (node.depth > 2 or top(node)) and into(node)

    return Walk([desktop()], lambda node: take(node) if node.depth > 2 or (node.depth == 2 and top(node)) else None,
                inside)


def find(window, role, name):
    """A Walk yielding the showing controls matching ROLE and NAME, in tree order, inside WINDOW when
    given."""
    def match(node):
        if node.showing and (role == "*" or node.role == role) and fnmatch.fnmatchcase(node.name, name):
            return node
        return None
    return client(match, window)


def first(window, role, name):
    """The first showing control matching ROLE and NAME, or None; Gone when none was found in a walk
    that saw only part of the tree."""
    walk = find(window, role, name)
    found = next(iter(walk), None)
    if found is None:
        walk.whole()
    return found


def describe(window, role, name):
    where = f" in window {window!r}" if window is not None else ""
    return f"{role} {name!r}{where}"


def poll(seconds, probe, failure):
    """Calls PROBE until it returns something other than None, for at most SECONDS. A look that an
    object going away cut short (PROBE raised Gone) is no answer: it is taken again, for at least
    LOOK_AGAIN seconds."""
    started = time.monotonic()
    while True:
        cut = None
        try:
            result = probe()
        except Gone as gone:
            result, cut = None, gone
        if result is not None:
            return result
        waited = time.monotonic() - started
        if waited >= (max(seconds, LOOK_AGAIN) if cut is not None else seconds):
            raise Missing(failure + (f" (the last look was cut short: {cut})" if cut is not None else ""))
        time.sleep(POLL)


def wait(seconds):
    return DEFAULT_WAIT if seconds is None else seconds


def wait_for(window, role, name, seconds=None):
    seconds = wait(seconds)
    return poll(seconds, lambda: first(window, role, name),
                f"no showing {describe(window, role, name)} within {seconds:g} s")


def wait_gone(window, role, name, seconds=None):
    seconds = wait(seconds)
    poll(seconds, lambda: True if first(window, role, name) is None else None,
         f"{describe(window, role, name)} still showing after {seconds:g} s")


def operate(window, role, name, use, failure, seconds=None):
    """USE(control) for the first showing control matching ROLE and NAME: once it returns something
    other than None, that. The control is found afresh for every call, so one that goes away while USE
    reads or operates it (Gone) is found again, until SECONDS."""
    seconds = wait(seconds)

    def probe():
        node = first(window, role, name)
        return None if node is None else use(node)
    return poll(seconds, probe, f"{describe(window, role, name)}: {failure} within {seconds:g} s")


def read_whole(probe, what):
    """What PROBE reads (anything but None), its look taken again while an object it reads goes away
    under it (for at most DEFAULT_WAIT): for a check that needs one reading, not a wait."""
    return poll(DEFAULT_WAIT, probe, f"{what} could not be read")


def wait_state(window, role, name, state, seconds=None):
    """Waits until the first showing control matching ROLE and NAME has STATE."""
    operate(window, role, name, lambda node: True if state in node.states else None, f"never {state}", seconds)


def press(window, role, name):
    what = describe(window, role, name)
    operate(window, role, name, lambda node: node.act(what) or True, "not showing or not pressed")


def focus(window, role, name):
    what = describe(window, role, name)
    grabbed = []  # the objects asked to take the focus: each once, a new one when the control is replaced

    def use(node):
        if "focused" in node.states:
            return True
        if node.obj not in grabbed:
            if not node.grab_focus():
                raise Missing(f"{what} does not take the focus")
            grabbed.append(node.obj)
        return None
    operate(window, role, name, use, "did not get the focus (is its window active?)")


def set_text(window, role, name, text):
    what = describe(window, role, name)

    def use(node):
        if not node.set_text(text):
            raise Missing(f"{what} does not take text")
        return True
    operate(window, role, name, use, "not showing or its text not set")


def text(window, role, name):
    return operate(window, role, name, Node.text, "not showing or its text not read")


def has_state(window, role, name, state):
    states = operate(window, role, name, lambda node: node.states, "not showing or its states not read")
    if (state.lstrip("!") in states) == state.startswith("!"):
        raise Missing(f"{describe(window, role, name)}: {state} is false; its states: {sorted(states)}")


def menu(item, shot, command):
    """Opens a popup menu with COMMAND and runs its item ITEM. A popup is no top-level window of the
    tree: it is found as a screen reader finds it, by the focus event of the item the Down key
    moves to."""
    sources = []

    def on_focus(event):
        if event.detail1 == 1 and event.source is not None:
            sources.append(event.source)

    def focused():
        return list(Walk(sources, lambda node: node if node.role == "menu item" else None, lambda node: False))

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    try:
        subprocess.run(command, check=True)
        end = time.monotonic() + DEFAULT_WAIT
        presses = 0
        while not focused():
            if time.monotonic() >= end:
                raise Missing(f"no menu item took the focus after {' '.join(command)} and {presses} x Down")
            subprocess.run(["xdotool", "key", "Down"], check=True)  # again if the popup was still mapping
            presses += 1
            deliver_events(1.0, lambda: bool(focused()))
    finally:
        pyatspi.Registry.deregisterEventListener(on_focus, "object:state-changed:focused")
    if shot is not None:
        subprocess.run(["import", "-window", "root", shot], check=True)

    def run_item():
        entries = focused()[0].up().children()
        for entry in entries:
            if entry.role == "menu item" and entry.name == item:
                entry.act(f"menu item {item!r}")
                return True
        raise Missing(f"the menu has no item {item!r}; it has {[entry.name for entry in entries]}")
    poll(DEFAULT_WAIT, lambda: run_item() if focused() else None, f"the menu went before its item {item!r} ran")


def deliver_events(seconds, done):
    """Runs the event loop (which calls the event listeners) until DONE() or SECONDS pass."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end and not done():
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def dump():
    def line(node):
        if node.depth == 0 or (node.depth == 1 and node.name != APP):
            return None
        return f"{'  ' * (node.depth - 1)}[{node.role}] {node.name!r} {' '.join(sorted(node.states))}"

    def into(node):
        return node.depth == 0 or (node.name == APP if node.depth == 1 else node.showing)

    walk = Walk([desktop()], line, into)
    lines = list(walk)
    print("\n".join(lines) if lines else f"no application {APP!r} in the accessibility tree")
    if walk.gaps:
        print(f"({len(walk.gaps)} objects went away while read, the first with {walk.gaps[0]})")


# Roles of controls a person operates or reads one by one: each needs a name to be announced.
CONTROL_ROLES = {"push button", "toggle button", "check box", "radio button", "text", "password text", "entry",
                 "page tab", "list item", "menu item", "combo box", "spin button", "slider", "list", "alert"}


def unnamed(window):
    """Every showing control of WINDOW has a name: read from one whole walk, taken again while one
    is cut short."""
    def take(node):
        if node.depth == 2:
            return "window", None
        if not node.showing or node.role not in CONTROL_ROLES:
            return None
        if node.name.strip():
            return "named", None
        return "unnamed", f"{node.role} under {node.parent.role} {node.parent.name!r}"

    def probe():
        walk = client(take, window)
        seen = list(walk)
        walk.whole()
        return seen if ("window", None) in seen else None

    seen = poll(DEFAULT_WAIT, probe, f"no showing window {window!r}")
    missing = [what for kind, what in seen if kind == "unnamed"]
    if missing:
        raise Missing(f"controls without a name in {window!r}: {missing}")
    print(f"{window}: {sum(kind != 'window' for kind, _ in seen)} controls, each with a name")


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
        wait_for(window, role, name, float(rest[0]) if rest else None)
    elif command == "wait-gone":
        wait_gone(window, role, name, float(rest[0]) if rest else None)
    elif command == "press":
        press(window, role, name)
    elif command == "focus":
        focus(window, role, name)
    elif command == "set-text":
        set_text(window, role, name, sys.stdin.read())
    elif command == "text":
        print(text(window, role, name))
    elif command == "has-state":
        has_state(window, role, name, rest[0])
    else:
        sys.exit(f"atspi.py: unknown command {command!r}\n{__doc__}")


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Missing as e:
        print(f"atspi.py: {e}", file=sys.stderr)
        sys.exit(1)
