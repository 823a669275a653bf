#!/usr/bin/python3
"""The client in each shipped language other than English, end to end: the real orvane started with
--language CODE on a real X server, against the local portal, read as a screen reader reads it
(atspi.py: controls by role and name, never by position). Run through tests/support/with-desktop.sh.

The expected words come from translations/orvane_CODE.ts, read here, so the run follows the
translations. For each language: the sign-in window's title, fields and button; the dashboard's
status words once signed in; the lockdown's reason dialog and its confirmation (answered No: no
alert is created); a CRITICAL alert's takeover, its count in the singular and its button, then
acknowledged. In each of these windows no label or control is without a name (a text missing from
the translation falls back to English, never to nothing).

Usage: languages.py BUILD_DIR ARTIFACTS_DIR
"""
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from desktop_run import ClientLog, Run, check, until  # noqa: E402

BUILD, ART = sys.argv[1], sys.argv[2]
TRANSLATIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "translations")
LANGUAGES = ["fr", "es", "de"]
session = Run(BUILD, ART, "languages")
step, portal = session.step, session.portal


class Words:
    """One language's translations, as its .ts file holds them: `text(context, source)` the finished
    translation, `counted(context, source, n)` the form for N, English when the file has none."""

    def __init__(self, code):
        self.texts, self.forms = {}, {}
        root = ElementTree.parse(os.path.join(TRANSLATIONS, f"orvane_{code}.ts")).getroot()
        for context in root.iter("context"):
            name = context.findtext("name")
            for message in context.iter("message"):
                translation = message.find("translation")
                if translation is None or translation.get("type") in ("unfinished", "obsolete", "vanished"):
                    continue
                key = (name, message.findtext("source"))
                if message.get("numerus") == "yes":
                    self.forms[key] = [form.text or "" for form in translation.iter("numerusform")]
                elif translation.text:
                    self.texts[key] = translation.text

    def text(self, context, source):
        return self.texts.get((context, source), source)

    def counted(self, context, source, n):
        forms = self.forms.get((context, source))
        # Every shipped language but English uses its first form for one alone.
        form = forms[0] if forms and n == 1 else (forms[-1] if forms else source)
        return form.replace("%n", str(n))


LOGIN, DASHBOARD, TAKEOVER = "orvane::ui::LoginWindow", "orvane::ui::Dashboard", "orvane::ui::TakeoverWindow"
STATUS = "StatusWords"
# Roles whose name a person hears: a label or control without one is a text lost on the way.
NAMED_ROLES = atspi.CONTROL_ROLES | {"label"}


def unnamed(window):
    """The showing labels and controls of WINDOW that have no name, from one whole walk."""
    def take(node):
        if node.depth == 2:
            return "window"
        if node.showing and node.role in NAMED_ROLES and not node.name.strip():
            return f"{node.role} under {node.parent.role} {node.parent.name!r}"
        return None

    def probe():
        walk = atspi.client(take, window)
        seen = list(walk)
        walk.whole()
        return seen if "window" in seen else None

    return [what for what in atspi.poll(atspi.DEFAULT_WAIT, probe, f"no showing window {window!r}") if what != "window"]


# Labels that are empty in English too, until there is something to say: the sign-in window's
# status line.
BLANK_BY_DESIGN = {"Orvane - Login": 1}


def named_everywhere(window, english):
    """No more nameless labels and controls in WINDOW than in the same window in English (ENGLISH,
    its English title)."""
    missing = unnamed(window)
    check(len(missing) <= BLANK_BY_DESIGN.get(english, 0), f"without a name in {window!r}: {missing}")


def label_reading(window, text):
    """Waits for a showing label of WINDOW whose name is TEXT, character for character (a pattern
    would take the question mark of a question for any character)."""
    def match(node):
        return node if node.showing and node.role == "label" and node.name == text else None
    return atspi.poll(10, lambda: next(iter(atspi.client(match, window)), None), f"no label {text!r} in {window!r}")


def default_button(window):
    """The push button of WINDOW that Enter would press."""
    def match(node):
        return node if node.showing and node.role == "push button" and "is default" in node.states else None
    return atspi.poll(10, lambda: next(iter(atspi.client(match, window)), None), f"no default button in {window!r}")


def run_language(code):
    """One client run in language CODE, against a portal of its own with no alert yet."""
    words = Words(code)
    t = words.text
    started = time.monotonic()
    home = os.path.join(session.work, code)
    os.makedirs(home)
    session.db = os.path.join(home, "portal.db")
    password = re.search(r"Demo password: (\S+)", portal("init")).group(1)
    port_file = os.path.join(session.work, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    url = session.serve()
    server = session.processes[-1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", TZ="UTC0",
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"))
    client = session.start([os.path.join(BUILD, "src", "app", "orvane"), "--language", code, "--portal-url", url],
                           stderr=subprocess.PIPE, env=env)
    log = ClientLog(client.stderr, os.path.join(session.work, f"client-{code}.log"))

    step(f"{code}: the sign-in window")
    login = t(LOGIN, "Orvane - Login")
    atspi.wait_for(login, "push button", t(LOGIN, "Sign In"), 20)
    for role, source in [("label", "Welcome to Orvane"), ("label", "Sign in to Pellicor"),
                         ("text", "Email address"), ("password text", "Password")]:
        atspi.wait_for(login, role, t(LOGIN, source), 2)
    named_everywhere(login, "Orvane - Login")
    session.shot(f"{code}-sign-in")
    atspi.set_text(login, "text", t(LOGIN, "Email address"), "demo@orvane.example")
    atspi.set_text(login, "password text", t(LOGIN, "Password"), password)
    atspi.press(login, "push button", t(LOGIN, "Sign In"))

    step(f"{code}: the dashboard's status words")
    atspi.wait_for("Orvane", "push button", t(DASHBOARD, "Activate Lockdown"), 20)
    until(20, lambda: log.has("Alerts received:"), "the first poll did not come")
    atspi.wait_for("Orvane", "label", t(STATUS, "Connected to Pellicor"), 10)
    atspi.wait_for("Orvane", "label", t(DASHBOARD, "Monitoring for new alerts..."), 10)
    atspi.wait_for("Orvane", "label", "\u25cf " + t(DASHBOARD, "Monitoring for alerts"), 10)
    named_everywhere("Orvane", "Orvane")
    session.shot(f"{code}-dashboard")

    step(f"{code}: the lockdown's reason and confirmation, answered No")
    atspi.press("Orvane", "push button", t(DASHBOARD, "Activate Lockdown"))
    reason = t(DASHBOARD, "Activate Lockdown")
    atspi.wait_for(reason, "label", t(DASHBOARD, "Select the reason for lockdown:"), 10)
    for source in ("Intruder", "Cancel", "Continue"):
        atspi.wait_for(reason, "*", t(DASHBOARD, source), 2)
    student = t(DASHBOARD, "Student")
    atspi.press(reason, "radio button", student)
    atspi.wait_state(reason, "radio button", student, "checked", 5)
    named_everywhere(reason, "Activate Lockdown")
    session.shot(f"{code}-reason")
    atspi.press(reason, "push button", t(DASHBOARD, "Continue"))
    confirm = t(DASHBOARD, "Confirm Critical Alert")
    question = t(DASHBOARD, "Create a CRITICAL lockdown alert for: %1?\n\nThis may trigger your site's lockdown process.")
    question = question.replace("%1", student)
    label_reading(confirm, question)
    named_everywhere(confirm, "Confirm Critical Alert")
    session.shot(f"{code}-confirm")
    no = default_button(confirm)
    no.act(f"the default button {no.name!r} of {confirm!r}")
    atspi.wait_gone(None, "*", confirm, 10)
    check("Lockdown" not in portal("list-alerts"), f"{code}: answering No created an alert")

    step(f"{code}: a CRITICAL alert takes over")
    portal("raise", "--title", f"Fire alarm ({code})", "--message", "Evacuate now", "--severity", "CRITICAL")
    takeover = t(TAKEOVER, "Orvane - CRITICAL alert")
    acknowledge = t(TAKEOVER, "Acknowledge")
    atspi.wait_for(takeover, "push button", acknowledge, 25)
    atspi.wait_for(takeover, "label", words.counted(TAKEOVER, "%n critical alert(s)", 1), 5)
    atspi.wait_for(takeover, "list", t(TAKEOVER, "Critical alerts"), 2)
    named_everywhere(takeover, "Orvane - CRITICAL alert")
    session.shot(f"{code}-takeover")
    atspi.wait_state(takeover, "push button", acknowledge, "enabled", 10)
    atspi.press(takeover, "push button", acknowledge)
    atspi.wait_gone(None, "*", takeover, 10)
    until(5, lambda: any(re.fullmatch(r"Alert \d+ acknowledged", line) for line in log.texts()),
          "the acknowledgement was not logged")
    # With an alert listed, the status line is the core's words, through the same translation.
    atspi.wait_for("Orvane", "label", t(STATUS, "Connected \u2022 Monitoring for new alerts"), 10)

    for process in (client, server):
        process.terminate()
        process.wait(10)
    step(f"{code}: passed in {time.monotonic() - started:.1f} s")


def run():
    session.desktop_services()
    for code in LANGUAGES:
        run_language(code)
    step("all steps passed")


session.main(run)
