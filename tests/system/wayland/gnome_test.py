#!/usr/bin/python3
"""The client on GNOME Shell 43, natively on Wayland, headless, with two virtual monitors
(with-gnome-shell.sh), against the local portal. Driven through the accessibility tree as a screen
reader does (e2e/atspi.py), keys through the shell's RemoteDesktop API; the shell itself says which
window is where, on which monitor, on top and with the focus (gnome_shell.py).

  1. the session: the shell leaves its overview on Escape
  2. the client starts on Wayland (it says so in its log) and signs in; the dashboard shows
  3. another program's full-screen window has the focus
  4. a CRITICAL alert: one takeover window on each monitor, covering it, one with the focus
  5. a window of another program opens over the takeover and takes the focus; within 3 s the
     takeover is on top with the focus again
  6. Enter acknowledges; the takeover goes
  7. the full-screen program has the focus again and starts the client as a launcher does, with an
     activation token; that second start ends at once and the dashboard comes to the front with
     the focus

What the client does not do yet (the steps marked so below) is checked all the same: a miss there
is told plainly and the run goes on with the shell's help (Eval gives the focus back), so every
later step is still checked; the run fails at its end, naming each step that missed.

Usage: gnome_test.py BUILD_DIR ARTIFACTS_DIR
"""
import faulthandler
import os
import queue
import re
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
sys.path.insert(0, here)
import atspi  # noqa: E402
from desktop_run import TAKEOVER, ClientLog, Failed, Run, check, until  # noqa: E402
from gnome_shell import Shell, screenshot  # noqa: E402

BUILD, ART = sys.argv[1], sys.argv[2]
# A call that never comes back (the accessibility bus or the shell stalled) says where it hung, before
# CTest's time-out ends the run without a word.
faulthandler.dump_traceback_later(240, exit=True)
ORVANE = os.path.join(BUILD, "src", "app", "orvane")
OTHER = os.path.join(here, "other_program.js")
FULL_SCREEN, COVER = "Site plan", "Delivery note"


class Wayland(Run):
    def shot(self, name):
        screenshot(os.path.join(self.artifacts, f"{self.name}-{name}.png"))


session = Wayland(BUILD, ART, "wayland")
work, step, start, portal, shot = session.work, session.step, session.start, session.portal, session.shot
shell = Shell()
missed = []  # the steps that the client does not pass yet: (step, what)


class Lines:
    """What a process prints, line by line, read in a thread so that a wait for the next one is bounded."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        threading.Thread(target=lambda: [self.queue.put(line.strip()) for line in stream], daemon=True).start()

    def get(self):
        try:
            return self.queue.get_nowait()
        except queue.Empty:
            return None


def expect(condition, where, what):
    """A check of what the client is still being taught: a miss is told and kept, the run goes on."""
    if not condition:
        print(f"wayland: MISSED at step {where}: {what}", file=sys.stderr, flush=True)
        missed.append((where, what))
    return condition


def other_program():
    """The environment of the other program: off the accessibility tree (the client is all that is read there)."""
    return dict(native(), NO_AT_BRIDGE="1")


def native():
    """The environment of a program started on this desktop: Wayland only, accessible."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
    env.update(QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", TZ="UTC0")
    return env


def windows(title):
    return [w for w in shell.windows() if w["title"] == title]


def focused():
    """The title of the window with the focus, when the shell's two readings of it (Eval's and
    Introspect's) agree; None while they differ (for a moment after a change) or nothing has it."""
    by_eval = [w["title"] for w in shell.windows() if w["focus"]]
    return by_eval[0] if by_eval and by_eval == shell.focused_titles() else None


def on_top(title, monitor):
    """Whether the top window on MONITOR (full screen or not) is TITLE's."""
    there = [w for w in shell.windows() if w["monitor"] == monitor and not w["hidden"]]
    return bool(there) and there[-1]["title"] == title


def shell_until(seconds, probe, what):
    """until(), its failure saying also where every window is at that moment."""
    try:
        return until(seconds, probe, what)
    except Failed:
        raise Failed(f"{what}: {describe()}") from None


def describe():
    return "; ".join(f"{w['title']!r} on {w['monitor']} at {w['rect']}{' focused' if w['focus'] else ''}"
                     for w in shell.windows()) + " (bottom to top)"


def run():
    monitors = shell.monitors()
    check(len(monitors) == 2, f"the shell has {len(monitors)} monitors, not two: {monitors}")

    step("1. the session: Escape leaves the overview")
    shell.keyboard()
    for _ in range(5):
        if not shell.eval("Main.overview.visible"):
            break
        shell.key("Escape")
        time.sleep(0.5)
    check(not shell.eval("Main.overview.visible"), "Escape did not leave the overview")
    shell.record_focus()

    step("2. the client on Wayland: sign in, the dashboard shows")
    password = re.search(r"Demo password: (\S+)", portal("init")).group(1)
    url = session.serve()
    # The portal as the administrator's policy sets it, so that a launcher's plain start finds it.
    os.makedirs(os.path.join(work, "xdg", "Orvane"))
    with open(os.path.join(work, "xdg", "Orvane", "policy.conf"), "w") as f:
        f.write(f"PortalUrl={url}\n")
    os.environ["XDG_CONFIG_DIRS"] = os.path.join(work, "xdg")
    client = start([ORVANE], stderr=subprocess.PIPE, env=native())
    log = ClientLog(client.stderr, os.path.join(work, "client1.log"))
    atspi.wait_for("Orvane - Login", "push button", "Sign In", 20)
    atspi.set_text("Orvane - Login", "text", "Email address", "demo@orvane.example")
    atspi.set_text("Orvane - Login", "password text", "Password", password)
    atspi.press("Orvane - Login", "push button", "Sign In")
    atspi.wait_for("Orvane", "push button", "Activate Lockdown", 20)
    dashboard = until(10, lambda: windows("Orvane"), "the shell has no dashboard window")
    check(all(w["wayland"] for w in dashboard), "the dashboard is an X window (Xwayland), not a Wayland one")
    check(client.pid in {w["pid"] for w in dashboard}, "the dashboard is not the client's window")
    expect(log.has("Display platform: wayland"), 2, 'the client log has no line "Display platform: wayland"')
    until(20, lambda: log.when("Alerts received: 0"), "the first poll did not come")
    shot("1-dashboard")

    step("3. another program's full-screen window has the focus")
    other = start([OTHER, "fullscreen", FULL_SCREEN, os.path.join(work, "client2.log"), "--", ORVANE],
                  stdout=subprocess.PIPE, text=True, env=other_program())
    said = Lines(other.stdout)
    until(10, lambda: any(w["fullscreen"] for w in windows(FULL_SCREEN)), f"no full-screen {FULL_SCREEN!r} window")
    shell_until(5, lambda: focused() == FULL_SCREEN, f"{FULL_SCREEN!r} did not take the focus")
    shot("3-full-screen")

    step("4. a CRITICAL alert: the takeover covers both monitors and has the focus")
    portal("raise", "--title", "Gas leak", "--message", "Leave the building by the east stairs", "--severity",
           "CRITICAL")
    # Mapped first at 0x0, then placed and made full screen.
    shell_until(20, lambda: len([w for w in windows(TAKEOVER) if w["rect"][2] > 0 and w["fullscreen"]]) >= 2,
                "no full-screen takeover on each monitor")
    time.sleep(0.5)
    takeovers = windows(TAKEOVER)
    check(len(takeovers) == 2, f"{len(takeovers)} takeover windows for two monitors")
    check(sorted(w["monitor"] for w in takeovers) == [0, 1], f"the takeovers share a monitor: {describe()}")
    for w in takeovers:
        check(w["rect"] == monitors[w["monitor"]],
              f"the takeover on monitor {w['monitor']} is at {w['rect']}, the monitor at {monitors[w['monitor']]}")
        check(on_top(TAKEOVER, w["monitor"]), f"the takeover is not on top on monitor {w['monitor']}: {describe()}")
    shell_until(5, lambda: focused() == TAKEOVER, "the takeover did not take the focus")
    time.sleep(0.3)
    shot("4-takeover-two-outputs")

    step("5. another window opens over the takeover; within 3 s the takeover is back on top with the focus")
    cover = start([OTHER, "window", COVER], env=other_program())
    until(10, lambda: windows(COVER), f"no {COVER!r} window")
    cover_monitor = windows(COVER)[0]["monitor"]
    # The focus may leave the takeover and come back sooner than a poll: the shell's record says.
    covered = shell_until(5, lambda: next((at for at, title in shell.focus_changes() if title == COVER), None),
                          f"{COVER!r} did not take the focus over the takeover, as GNOME gives a new window")
    step(f"{COVER!r} took the focus over the takeover on monitor {cover_monitor}")

    def back():
        if focused() != TAKEOVER or not on_top(TAKEOVER, cover_monitor):
            return None
        return next((at for at, title in shell.focus_changes() if at >= covered and title == TAKEOVER), None)
    try:
        returned = until(4, back, "")
        expect(returned - covered <= 3000, 5, f"the takeover took the focus back {returned - covered} ms after "
                                              f"{COVER!r} took it, more than 3 s")
        step(f"the takeover was back on top with the focus {returned - covered} ms after it was covered")
        time.sleep(0.3)
        shot("5-covered-again")
    except Failed:
        expect(False, 5, f"3 s after {COVER!r} opened over the takeover, the takeover is not on top with the focus: "
                         f"{describe()}")
        shot("5-still-covered")
        shell.activate(TAKEOVER, cover_monitor)  # in the client's stead, so that the later steps are still checked
        shell_until(5, lambda: focused() == TAKEOVER and on_top(TAKEOVER, cover_monitor),
                    "the takeover did not come back even by the shell's activation")
    cover.terminate()
    cover.wait(5)
    until(5, lambda: not windows(COVER), f"{COVER!r} stayed")

    step("6. Enter acknowledges; the takeover goes")
    atspi.wait_state(TAKEOVER, "push button", "Acknowledge", "enabled")
    shell_until(5, lambda: focused() == TAKEOVER, "the takeover lost the focus")
    shell.key("Return")
    shell_until(10, lambda: not windows(TAKEOVER), "the takeover stayed after Enter")
    atspi.wait_gone(None, "*", TAKEOVER, 10)
    until(10, lambda: any(re.fullmatch(r"Alert \d+ acknowledged", line) for line in log.texts()),
          "no acknowledgement logged")

    step("7. the full-screen program has the focus again and starts the client as a launcher does")
    shell_until(5, lambda: focused() == FULL_SCREEN, f"{FULL_SCREEN!r} did not get the focus back")
    shell.key("o")
    launched = until(10, lambda: said.get(), "the other program did not start the client")
    step(f"the other program: {launched}")
    check("token: yes" in launched, "the compositor gave the other program no activation token")
    started = time.monotonic()
    exited = until(10, lambda: said.get(), "the second start did not end within 10 s")
    check(exited == "exited 0", f"the second start: {exited}")
    step(f"the second start ended {time.monotonic() - started:.1f} s after it began")

    def front():
        return focused() == "Orvane" and on_top("Orvane", windows("Orvane")[0]["monitor"])
    try:
        until(5, front, "")
        shot("7-dashboard-back")
    except Failed:
        expect(False, 7, f"a second start with an activation token did not bring the dashboard to the front with the "
                         f"focus within 5 s: {describe()}")
        shot("7-dashboard-not-back")
    check(client.poll() is None, "the first client ended")
    for name in session.client_logs():
        with open(os.path.join(work, name)) as f:
            text = f.read()
        check(password not in text, f"the password reached {name}")
        check(not re.search(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}", text),
              f"an activation token reached {name}")

    if missed:
        raise Failed("the client does not yet pass step " + "; step ".join(f"{where}: {what}" for where, what in missed))
    step("all steps passed")


try:
    session.main(run)
finally:
    shell.close()
