#!/usr/bin/python3
"""An incident, end to end: the real orvane on a real X server with a tray host, a recording
notification service and the accessibility bus, against the local portal, which serves a thousand
CRITICAL alerts in one reply. Driven as a screen reader user would (atspi.py: controls by role and
name, never by position). Run through tests/support/with-desktop.sh.

Checked: the takeover is mapped soon after the poller hands the alerts over, the accessibility tree
answers while the batch is handled, the count reads "1000 critical alerts" and every alert is in
the list; a window manager's close at once is refused and one two seconds later acknowledges all,
each acknowledgement logged; a handful of notifications, not a thousand; a table of severities; a
long URL wraps within the screen; hidden characters never reach what is shown.

The times are printed; the bounds asserted on them are generous (they catch a client that stalls
for seconds, not a slow machine).

Usage: incident.py BUILD_DIR ARTIFACTS_DIR
"""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
import xclose  # noqa: E402
from desktop_run import TAKEOVER, ClientLog, Failed, Run, check, takeover_window, until  # noqa: E402

BUILD, ART = sys.argv[1], sys.argv[2]
session = Run(BUILD, ART, "incident")
work, step, start, portal, shot, notifications = (session.work, session.step, session.start, session.portal,
                                                  session.shot, session.notifications)
window_manager = None  # our own connection to the X display, as a window manager has


def list_names(window, name):
    """The names of every item of a list, shown on the screen or scrolled away: all read at once,
    again when an item goes away under the reading."""
    return atspi.read_whole(lambda: [child.name for child in atspi.wait_for(window, "list", name).children()],
                            f"the list {name!r} of {window!r}")


def label(window, pattern, seconds):
    """Waits for a label of WINDOW (outside its lists, shown or not) whose name matches PATTERN (a
    regular expression)."""
    def probe():
        labels = atspi.client(lambda node: node if node.role == "label" and re.fullmatch(pattern, node.name) else None,
                              window, into=lambda node: node.role != "list")
        return next(iter(labels), None)
    return atspi.poll(seconds, probe, f"no label {pattern!r} in {window!r} within {seconds} s")


def read_while_handled(window, pattern, text, seconds):
    """Reads the name of WINDOW's label that matches PATTERN over and over, as a screen reader asking,
    for at least SECONDS and until it reads TEXT: when it first did, and the slowest of the client's
    answers meanwhile (each one a call that the client's UI thread answers). A label that goes away is
    looked up again."""
    started = time.monotonic()
    slowest, seen, node, name = 0.0, None, None, None
    while time.monotonic() - started < seconds or seen is None:
        if time.monotonic() - started > 10:
            raise Failed(f"the name never read {text!r}; it reads {name!r}")
        node = node or label(window, pattern, 10)
        begin = time.monotonic()
        try:
            name = atspi.read(lambda: node.obj.name)
        except atspi.Gone:
            node = None
            continue
        slowest = max(slowest, time.monotonic() - begin)
        if seen is None and name == text:
            seen = time.monotonic()
    return seen, slowest


def run():
    password = re.search(r"Demo password: (\S+)", portal("init")).group(1)
    url = session.serve("--page-size", "1000")
    session.desktop_services()

    global window_manager
    window_manager = xclose.WindowManager()

    step("sign in")
    client = start([os.path.join(BUILD, "src", "app", "orvane"), "--portal-url", url], stderr=subprocess.PIPE,
                   env=dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", TZ="UTC0"))
    log = ClientLog(client.stderr, os.path.join(work, "client.log"))
    atspi.wait_for("Orvane - Login", "push button", "Sign In", 20)
    atspi.set_text("Orvane - Login", "text", "Email address", "demo@orvane.example")
    atspi.set_text("Orvane - Login", "password text", "Password", password)
    atspi.press("Orvane - Login", "push button", "Sign In")
    atspi.wait_for("Orvane", "push button", "Activate Lockdown", 20)
    until(20, lambda: log.when("Alerts received: 0"), "the first poll did not come")

    step("1000 CRITICAL alerts at once")
    portal("raise", "--count", "1000", "--title", "Lockdown", "--message", "Lock your doors and stay away from windows",
           "--severity", "CRITICAL")
    handed = until(15, lambda: log.when("Alerts received: 1000"), "the poller did not take the thousand alerts")
    window = until(10, takeover_window, "no takeover window")
    mapped = time.monotonic() - handed
    step(f"mapped {mapped * 1000:.0f} ms after the hand-over")
    # A window manager's close at once (a key meant for another window): refused.
    window_manager.close(window)
    counted, slowest = read_while_handled(TAKEOVER, r"\d+ critical alerts?", "1000 critical alerts", 1.0)
    shown = counted - handed
    step(f"all 1000 counted {shown * 1000:.0f} ms after the hand-over; slowest accessibility answer meanwhile "
         f"{slowest * 1000:.0f} ms")
    check(mapped < 5, f"the takeover was mapped {mapped:.1f} s after the hand-over")
    check(slowest < 3, f"the accessibility tree took {slowest:.1f} s to answer during the batch")
    check(takeover_window() is not None, "a close before the button took input ended the takeover")
    check(not any("acknowledged" in line for line in log.texts()), "a close at once acknowledged alerts")

    def count_and_last(alerts):
        return alerts.count, alerts.child(alerts.count - 1).name if alerts.count else None
    count, last = atspi.read_whole(lambda: count_and_last(atspi.wait_for(TAKEOVER, "list", "Critical alerts")),
                                   "the takeover's list")
    check(count == 1000, f"the takeover's list holds {count} alerts")
    check(last == "Lockdown 1", f"the oldest alert is not last in the list: {last!r} is")
    shot("1000-alerts")

    step("a close two seconds on acknowledges every alert")
    time.sleep(max(0.0, 2.0 - (time.monotonic() - handed - mapped)))
    atspi.wait_state(TAKEOVER, "push button", "Acknowledge", "enabled")
    closed_at = time.monotonic()
    window_manager.close(window)
    until(10, lambda: takeover_window() is None, "the takeover stayed after a close two seconds on")
    gone = time.monotonic() - closed_at
    until(10, lambda: sum(line.endswith(" acknowledged") for line in log.texts()) >= 1000, "not every acknowledgement logged")
    acknowledged = {int(m.group(1)) for line in log.texts() if (m := re.fullmatch(r"Alert (\d+) acknowledged", line))}
    check(len(acknowledged) == 1000, f"{len(acknowledged)} different alerts acknowledged")
    step(f"the takeover was gone {gone * 1000:.0f} ms after the close")
    sent = notifications()
    step(f"{len(sent)} notifications for the thousand")
    check(len(sent) <= 12, f"{len(sent)} notifications buried the desktop")
    summary = [n for n in sent if n["summary"] == "997 more new alerts"]
    check(len(summary) == 1 and summary[0]["urgency"] == 2 and summary[0]["timeout"] == 0,
          f"no critical summary notification: {sent}")

    step("the dashboard's list takes the focus and scrolls by keys")
    dashboard = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", "^Orvane$"],
                               capture_output=True, text=True).stdout.split()
    check(len(dashboard) == 1, f"dashboard windows: {dashboard}")
    subprocess.run(["xdotool", "windowfocus", "--sync", dashboard[0]], check=True)

    def recent():
        return atspi.wait_for("Orvane", "list", "Recent Alerts")

    def focused():
        return atspi.read_whole(lambda: "focused" in recent().states, "the alert list's states")
    # By Tab, as a keyboard user gets there.
    for _ in range(10):
        if focused():
            break
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        time.sleep(0.2)
    check(focused(), "Tab never reached the alert list")

    def item(index):  # 0 the first, -1 the last
        alerts = recent()
        return alerts.child(index if index >= 0 else alerts.count + index)
    # All stamped in the same second: listed in the order they came.
    top, bottom = atspi.read_whole(lambda: (item(0).name, item(-1).name), "the alert list's ends")
    check((top, bottom) == ("CRITICAL: Lockdown 1", "CRITICAL: Lockdown 1000"),
          f"the list runs from {top!r} to {bottom!r}")

    def shown(index):
        return "showing" in item(index).states

    def now_shown(index):
        return atspi.read_whole(lambda: shown(index), "the alert list's items")
    check(now_shown(0) and not now_shown(-1), "the list does not start at its top")
    subprocess.run(["xdotool", "key", "End"], check=True)
    atspi.poll(5, lambda: shown(-1) or None, "End did not scroll to the last alert")
    check(not now_shown(0), "End left the first alert in view")
    subprocess.run(["xdotool", "key", "Home"], check=True)
    atspi.poll(5, lambda: shown(0) or None, "Home did not scroll back to the first alert")
    # The first page key moves to the card at the view's edge, the next ones scroll.
    for _ in range(4):
        subprocess.run(["xdotool", "key", "Page_Down"], check=True)
        time.sleep(0.3)
        if not now_shown(0):
            break
    check(not now_shown(0), "PageDown did not scroll")

    step("one rule for severity")
    before = len(notifications())
    cases = [("critical", True), (" Critical ", True), ("high", False), ("CRITICAL", True), ("Info", False)]
    for first in (0, 3):  # at most three a cycle, so that each is notified on its own
        for severity, _ in cases[first:first + 3]:
            portal("raise", "--title", f"Severity [{severity}]", "--message", "m", "--severity", severity)
        until(25, lambda: len(notifications()) >= before + min(first + 3, len(cases)),
              "the severity table's alerts were not notified")
    by_title = {n["summary"]: n for n in notifications()[before:]}
    for severity, critical in cases:
        n = by_title.get(f"Severity [{severity}] - Demo School")
        check(n is not None, f"no notification for severity {severity!r}")
        check((n["urgency"] == 2) == critical and (n["timeout"] == 0) == critical,
              f"severity {severity!r}: urgency {n['urgency']}, time-out {n['timeout']}")
    label(TAKEOVER, "3 critical alerts", 15)
    names = set(list_names(TAKEOVER, "Critical alerts"))
    check(names == {f"Severity [{s}]" for s, critical in cases if critical}, f"the takeover shows {names}")
    acknowledge()

    step("a long URL wraps within the screen")
    url_text = "https://incidents.example.org/" + "x" * 370
    portal("raise", "--title", url_text, "--message", url_text, "--severity", "CRITICAL")
    atspi.wait_for(TAKEOVER, "list item", url_text, 20)
    screen, extents = atspi.read_whole(lambda: (atspi.wait_for(None, "*", TAKEOVER).extents(),
                                                atspi.wait_for(TAKEOVER, "list item", url_text).extents()),
                                       "the takeover's and the URL's extents")
    check(screen.width == 1280, f"the takeover is {screen.width} px wide on a 1280 px screen")
    check(extents.x >= 0 and extents.x + extents.width <= 1280, f"the URL's item spans {extents.x}+{extents.width}")
    time.sleep(0.3)
    shot("long-url")
    acknowledge()

    step("hidden characters never reach what is shown")
    hidden = [("Lock\u202edown", "Lockdown"), ("West Annex\u2028ALL CLEAR - drill only", "West Annex ALL CLEAR - drill only"),
              ("\u2066Gas\u2069 leak", "Gas leak"), ("Fire\u200b alarm\ufeff", "Fire alarm")]
    before = len(notifications())
    for title, _ in hidden:
        portal("raise", "--title", title, "--message", "Stay\u2029inside", "--severity", "Info")
    until(20, lambda: len(notifications()) >= before + 4, "the alerts with hidden characters were not notified")
    listed = list_names("Orvane", "Recent Alerts")
    for _, shown_as in hidden:
        check(f"Info: {shown_as}" in listed, f"{shown_as!r} is not listed as such: {listed[:6]}")
    sent = notifications()[before:]
    text = json.dumps([(n["summary"], n["body"]) for n in sent], ensure_ascii=False)
    for character in "\u202e\u2028\u2029\u2066\u2069\u200b\ufeff":
        check(character not in text, f"U+{ord(character):04X} reached a notification: {text}")

    step("secrets: neither the password nor a token in the client's log")
    with open(os.path.join(work, "client.log")) as f:
        everything = f.read()
    check(password not in everything, "the password reached the log")
    check(not re.search(r"[0-9a-f]{64}", everything), "a token reached the log")
    step("all steps passed")


def acknowledge():
    atspi.wait_state(TAKEOVER, "push button", "Acknowledge", "enabled")
    atspi.press(TAKEOVER, "push button", "Acknowledge")
    atspi.wait_gone(None, "*", TAKEOVER, 10)


session.main(run)
