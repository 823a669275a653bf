#!/usr/bin/python3
"""atspi.py against a tree of stand-in objects, without a client or an accessibility bus: objects
that go away while they are read (their name, role, states, children, actions or text fail, or a
child comes back as None) are passed over, and the look is taken again until its deadline. What a
command waits for and never comes still fails it, and a walk that was cut short never proves that
something is absent.

Usage: atspi_test.py
"""
import io
import os
import sys
import traceback
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

atspi.POLL = 0.001  # nothing to wait for: the stand-ins change only as a look reads them
atspi.DEFAULT_WAIT = 0.3
atspi.LOOK_AGAIN = 0.3


def no_such_object():
    return GLib.Error("No such object path '/org/a11y/atspi/accessible/42'", "atspi_error", 0)


# What an object that went away raises, by who raises it.
VANISHINGS = {
    "AT-SPI": no_such_object,
    "a list that shrank": IndexError,
    "an interface gone with its object": NotImplementedError,
    "an object read as None": lambda: AttributeError("'NoneType' object has no attribute 'name'"),
    "the bus": lambda: RuntimeError("the connection is closed"),
}
NONE = object()  # in a script: getChildAtIndex answers None


class Fake:
    """A stand-in for an accessible object. SCRIPT maps a read ("name", "role", "states", "count",
    "child", "action", "do", "text", "edit", "focus") to what its next calls do: an exception raised,
    NONE, or None (read as usual); after the script, always as usual. A read in `gone` always fails."""

    def __init__(self, role, name="", children=(), states=("showing", "visible", "enabled"), script=None,
                 text=""):
        self.role, self._name, self._children = role, name, list(children)
        self._states = set(states)
        self.script = {read: list(steps) for read, steps in (script or {}).items()}
        self.gone = set()
        self.content = text
        self.presses = 0
        self.parent_object = None
        for child in self._children:
            child.parent_object = self

    def _read(self, what):
        if what in self.gone:
            raise no_such_object()
        steps = self.script.get(what)
        step = steps.pop(0) if steps else None
        if step is NONE:
            return NONE
        if step is not None:
            raise step()
        return None

    def getRoleName(self):
        self._read("role")
        return self.role

    @property
    def name(self):
        self._read("name")
        return self._name

    def getState(self):
        self._read("states")
        states = [getattr(pyatspi, "STATE_" + s.upper().replace(" ", "_")) for s in self._states]
        return type("States", (), {"getStates": lambda _: states})()

    @property
    def childCount(self):
        self._read("count")
        return len(self._children)

    def getChildAtIndex(self, index):
        if self._read("child") is NONE:
            return None
        return self._children[index]

    @property
    def parent(self):
        return self.parent_object

    def setCacheMask(self, mask):
        pass

    def clearCache(self):
        pass

    def queryAction(self):
        self._read("action")
        fake = self

        class Action:
            nActions = 1

            def doAction(self, index):
                fake._read("do")
                fake.presses += 1
                return True
        return Action()

    def queryText(self):
        self._read("text")
        return type("Text", (), {"characterCount": len(self.content),
                                 "getText": lambda _, start, end: self.content[start:end]})()

    def queryEditableText(self):
        self._read("edit")
        fake = self

        class Editable:
            def setTextContents(self, value):
                fake.content = value
                return True
        return Editable()

    def queryComponent(self):
        self._read("focus")
        fake = self

        class Component:
            def grabFocus(self):
                fake._states.add("focused")
                return True
        return Component()


def desktop(*windows, name="Orvane"):
    return Fake("desktop frame", "main", [Fake("application", name, list(windows), states=())])


def tree(target, *around):
    """A desktop with one window, "Main": a panel holding AROUND and TARGET, in that order."""
    return desktop(Fake("frame", "Main", [Fake("panel", "", [*around, target])]))


class Failed(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failed(what)


def missing(call):
    """The Missing that CALL raises, or None when it raises none."""
    try:
        call()
    except atspi.Missing as e:
        return e
    return None


def run(root, call):
    atspi.desktop = lambda: root
    return call()


def cli(root, *argv, stdin=""):
    """atspi.py ARGV on ROOT: its output, or the Missing that it failed with."""
    atspi.desktop = lambda: root
    out = io.StringIO()
    sys.stdin = io.StringIO(stdin)
    try:
        with redirect_stdout(out):
            atspi.main(list(argv))
    except atspi.Missing as e:
        return e
    finally:
        sys.stdin = sys.__stdin__
    return out.getvalue()


def once(vanish):
    return [VANISHINGS[vanish]]


def test_walk_passes_over_what_goes_away():
    # Whatever a sibling of the control raises, for whichever of its reads, and for good: the walk
    # passes over it and still finds the control.
    for vanish in VANISHINGS:
        for read in ("role", "name", "states", "count"):
            dead = Fake("list", "Critical alerts", [Fake("list item", "Lockdown 1")],
                        script={read: [VANISHINGS[vanish]] * 1000})
            ok = Fake("push button", "Acknowledge")
            found = run(tree(ok, dead), lambda: atspi.wait_for("Main", "push button", "Acknowledge"))
            expect(found.obj is ok, f"{vanish} on the {read} of a sibling: found {found.obj.role}")
    # A slot of the panel that empties, and one that cannot be read at all.
    for script in ({"child": [NONE] * 1000}, {"child": [no_such_object] * 1000}):
        ok = Fake("push button", "Acknowledge")
        panel = Fake("panel", "", [Fake("list", "Critical alerts"), ok], script=script)
        root = desktop(Fake("frame", "Main", [panel]))
        expect(missing(lambda: run(root, lambda: atspi.wait_for("Main", "push button", "Acknowledge"))) is not None,
               "a control behind a slot that never reads was found")
        panel.script = {"child": [script["child"][0]]}  # the first slot fails once, the look is taken again
        found = run(root, lambda: atspi.wait_for("Main", "push button", "Acknowledge"))
        expect(found.obj is ok, "the control was not found once its panel read whole")


def test_the_control_itself_going_away_is_looked_at_again():
    for vanish in VANISHINGS:
        for read in ("role", "name", "states"):
            ok = Fake("push button", "Acknowledge", script={read: once(vanish)})
            found = run(tree(ok), lambda: atspi.wait_for("Main", "push button", "Acknowledge"))
            expect(found.obj is ok, f"{vanish} once on the control's {read}")


def test_what_never_comes_still_fails():
    # A control that never shows, and one whose reads fail for good: a Missing that says which, and
    # why the last look was cut short.
    root = tree(Fake("push button", "Cancel"))
    e = missing(lambda: run(root, lambda: atspi.wait_for("Main", "push button", "Acknowledge", 0.05)))
    expect(e is not None and "no showing push button 'Acknowledge'" in str(e), f"a missing control: {e}")
    root = tree(Fake("push button", "Acknowledge", script={"states": [no_such_object] * 100000}))
    e = missing(lambda: run(root, lambda: atspi.wait_for("Main", "push button", "Acknowledge", 0.05)))
    expect(e is not None and "No such object path" in str(e), f"a control that never reads: {e}")
    # A look cut short every time, from a probe of one's own.
    e = missing(lambda: atspi.poll(0.05, lambda: atspi.read(lambda: None.name), "the thing"))
    expect(e is not None and "AttributeError" in str(e), f"a probe that never reads: {e}")


def test_absence_needs_a_whole_walk():
    # The panel that holds the control fails to read once: that look proves nothing, and the next
    # ones find the control, so wait-gone fails.
    for vanish in VANISHINGS:
        for read in ("states", "count", "role"):
            panel = Fake("panel", "", [Fake("push button", "Acknowledge")], script={read: once(vanish)})
            root = desktop(Fake("frame", "Main", [panel]))
            e = missing(lambda: run(root, lambda: atspi.wait_gone("Main", "push button", "Acknowledge", 0.05)))
            expect(e is not None, f"{vanish} once on the {read} of the panel: wait-gone believed it")
    # One that is really gone: a look cut short, then a whole one without it.
    root = tree(Fake("label", "Done"), Fake("list", "Critical alerts", script={"count": [no_such_object]}))
    expect(run(root, lambda: missing(lambda: atspi.wait_gone("Main", "push button", "Acknowledge", 0))) is None,
           "wait-gone did not take its look again")


# atspi.py's commands, as the shell scripts call them: each one's control fails one read once.
COMMANDS = [
    # (read that fails, argv, standard input, what the output is, what must have happened)
    ("action", ["press", "--in", "Main", "push button", "OK"], "", "",
     lambda ok: ok.presses == 1),
    ("do", ["press", "push button", "OK"], "", "", lambda ok: ok.presses == 1),
    ("states", ["has-state", "--in", "Main", "push button", "OK", "enabled"], "", "", None),
    ("states", ["has-state", "push button", "OK", "!focused"], "", "", None),
    ("text", ["text", "push button", "OK"], "", "typed\n", None),
    ("edit", ["set-text", "--in", "Main", "push button", "OK"], "secret", "", lambda ok: ok.content == "secret"),
    ("focus", ["focus", "--in", "Main", "push button", "OK"], "", "", lambda ok: "focused" in ok._states),
    ("name", ["wait-for", "--in", "Main", "push button", "OK", "1"], "", "", None),
]


def test_commands_look_again():
    for read, argv, stdin, output, happened in COMMANDS:
        for vanish in VANISHINGS:
            ok = Fake("push button", "OK", script={read: once(vanish)}, text="typed")
            result = cli(tree(ok), *argv, stdin=stdin)
            expect(result == output, f"{' '.join(argv)} with {vanish} once on {read}: {result!r}")
            expect(happened is None or happened(ok), f"{' '.join(argv)} with {vanish} once on {read}: not done")


def test_commands_still_fail():
    for argv, why in [(["has-state", "push button", "OK", "focused"], "focused is false"),
                      (["has-state", "push button", "OK", "!enabled"], "!enabled is false"),
                      (["press", "push button", "Cancel"], "not showing or not pressed"),
                      (["wait-gone", "push button", "OK", "0"], "still showing")]:
        result = cli(tree(Fake("push button", "OK")), *argv)
        expect(isinstance(result, atspi.Missing) and why in str(result), f"{' '.join(argv)}: {result!r}")
    # A control that has no action at all, rather than one that lost it for a moment.
    ok = Fake("push button", "OK", script={"action": [NotImplementedError] * 100000})
    result = cli(tree(ok), "press", "push button", "OK")
    expect(isinstance(result, atspi.Missing) and "has no action" in str(result), f"no action: {result!r}")


def test_unnamed_needs_a_whole_walk():
    # A control without a name, inside a panel that fails to read once: still reported.
    for vanish in VANISHINGS:
        panel = Fake("panel", "", [Fake("push button", "")], script={"count": once(vanish)})
        root = desktop(Fake("frame", "Main", [Fake("push button", "OK"), panel]))
        result = cli(root, "unnamed", "Main")
        expect(isinstance(result, atspi.Missing) and "push button under panel" in str(result),
               f"{vanish}: unnamed said {result!r}")
    root = desktop(Fake("frame", "Main", [Fake("push button", "OK", script={"name": once("AT-SPI")})]))
    result = cli(root, "unnamed", "Main")
    expect(result == "Main: 1 controls, each with a name\n", f"a whole window: {result!r}")


def test_dump_lists_what_it_can():
    root = tree(Fake("push button", "OK"), Fake("list", "gone", script={"role": [no_such_object] * 100000}))
    result = cli(root, "dump")
    expect("[push button] 'OK'" in result and "1 objects went away while read" in result, f"dump: {result!r}")


def test_a_whole_list_or_none():
    items = Fake("list", "Recent Alerts", [Fake("list item", "a"), Fake("list item", "b")], script={"child": [NONE]})
    root = desktop(Fake("frame", "Main", [items]))
    names = run(root, lambda: atspi.read_whole(
        lambda: [child.name for child in atspi.wait_for("Main", "list", "Recent Alerts").children()], "the list"))
    expect(names == ["a", "b"] and not items.script["child"], f"the list read {names}")


def main():
    tests = [(name, test) for name, test in globals().items() if name.startswith("test_")]
    failed = 0
    for name, test in tests:
        try:
            test()
            print(f"ok   {name}")
        except Exception:  # noqa: BLE001 - every test runs, each failure is shown
            failed += 1
            print(f"FAIL {name}")
            traceback.print_exc()
    print(f"{len(tests) - failed} of {len(tests)} passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
