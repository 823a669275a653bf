#!/usr/bin/python3
"""What the real world does to a desktop that must not miss an alert, end to end: the real orvane on
a real X server with a tray host, a recording notification service and the accessibility bus,
against the local portal, driven as a screen reader user would (atspi.py).

Checked: with the desktop's clock three minutes ahead, the day's backlog stays quiet and a CRITICAL
alert raised after the start takes over; killed during the takeover and started with the clock
three minutes behind, the same alert takes over again (and is not notified twice); acknowledged and
started again, it does not; a record whose time cannot be read is listed as "time unknown" and the
CRITICAL alert behind it takes over; a portal that answers every request 503 "Server busy" keeps the
saved session, the dashboard says so, and polling goes on until the portal is back.

Usage: real_world.py BUILD_DIR ARTIFACTS_DIR
"""
import http.client
import http.server
import os
import re
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import atspi  # noqa: E402
from desktop_run import TAKEOVER, ClientLog, Failed, Run, check, takeover_window, until  # noqa: E402

BUILD, ART = sys.argv[1], sys.argv[2]
CLIENT = os.path.join(BUILD, "src", "app", "orvane")
FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
session = Run(BUILD, ART, "real-world")
step, start, portal, shot, notifications = (session.step, session.start, session.portal, session.shot,
                                             session.notifications)


def stop(process, sig=signal.SIGTERM):
    process.send_signal(sig)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)


def utc(seconds_from_now):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(time.time() + seconds_from_now))


def takeover_shown():
    return takeover_window() is not None


class Client:
    """One run of the client, its clock moved by `skew` seconds."""

    runs = 0

    def __init__(self, url, skew):
        Client.runs += 1
        # A client built with AddressSanitizer wants its runtime first; the clock's library only
        # stands in for the time calls, which it does not mind coming before.
        asan = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", TZ="UTC0", LD_PRELOAD=FAKETIME,
                   FAKETIME=f"{skew:+d}", FAKETIME_DONT_FAKE_MONOTONIC="1", ASAN_OPTIONS=asan)
        self.process = start([CLIENT, "--portal-url", url], stderr=subprocess.PIPE, env=env)
        self.log = ClientLog(self.process.stderr, os.path.join(session.work, f"client-{Client.runs}.log"))

    def has(self, text):
        return self.log.has(text)

    def wait(self, text, seconds=25):
        self.log.wait(text, seconds)


class Front:
    """The portal as the client reaches it: passed through, or, while busy, a portal under strain that
    answers every request 503 with a refusal in its body."""

    def __init__(self, portal_url):
        self.busy = False
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                if front.busy:
                    status, headers, reply = 503, {"Content-Type": "application/json", "Retry-After": "2"}, \
                        b'{"success":false,"message":"Server busy"}'
                else:
                    connection = http.client.HTTPConnection(portal_url.removeprefix("http://"), timeout=10)
                    forwarded = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "accept-encoding")}
                    connection.request(self.command, self.path, body=body, headers=forwarded)
                    response = connection.getresponse()
                    status, reply = response.status, response.read()
                    headers = {k: v for k, v in response.getheaders()
                               if k.lower() in ("content-type", "date", "retry-after")}
                    connection.close()
                self.send_response_only(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)
            do_GET = do_POST = answer

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


def acknowledge():
    atspi.wait_state(TAKEOVER, "push button", "Acknowledge", "enabled", 10)
    atspi.press(TAKEOVER, "push button", "Acknowledge")
    atspi.wait_gone(None, "*", TAKEOVER, 10)


def card_description(title):
    item = atspi.wait_for("Orvane", "list item", title, 20)
    return atspi.read(lambda: item.obj.description)


def run():
    password = re.search(r"Demo password: (\S+)", portal("init")).group(1)
    portal("raise", "--title", "Old lockdown", "--message", "Earlier today", "--severity", "CRITICAL",
           "--created-at", utc(-120))
    portal("raise", "--title", "Morning drill", "--message", "Practice run", "--severity", "Info",
           "--created-at", utc(-60))
    front = Front(session.serve())
    url = front.url
    session.desktop_services()

    step("signed in with the desktop's clock three minutes ahead: the backlog stays quiet")
    client = Client(url, +180)
    atspi.wait_for("Orvane - Login", "push button", "Sign In", 20)
    atspi.set_text("Orvane - Login", "text", "Email address", "demo@orvane.example")
    atspi.set_text("Orvane - Login", "password text", "Password", password)
    atspi.press("Orvane - Login", "push button", "Sign In")
    atspi.wait_for("Orvane", "push button", "Activate Lockdown", 20)
    client.wait("Historical alert 2 loaded silently")
    check(client.has("Historical alert 1 loaded silently"), "the old CRITICAL alert was not taken as old")
    time.sleep(0.5)
    check(not takeover_shown() and notifications() == [], f"the backlog was told of: {notifications()}")

    step("a CRITICAL alert raised after the start takes over")
    portal("raise", "--title", "Intruder", "--message", "Lock your doors", "--severity", "CRITICAL")
    until(25, takeover_shown, "the new CRITICAL alert did not take over (the desktop's clock decided?)")
    until(5, lambda: [n["summary"] for n in notifications()] == ["Intruder - Demo School"],
          f"not one notification for the new alert: {notifications()}")
    shot("skewed-clock-takeover")

    step("killed during the takeover, started again with the clock three minutes behind: it takes over again")
    stop(client.process, signal.SIGKILL)
    check(not takeover_shown(), "the takeover outlived its process")
    time.sleep(1.1)  # the next start is in a later second than the alert
    client = Client(url, -180)
    until(20, takeover_shown, "the unacknowledged alert did not take over again after the restart")
    client.wait("Historical alert 3 loaded silently", 5)
    check(client.has("Historical alert 1 loaded silently"), "the old CRITICAL alert counted as new after the restart")
    names = atspi.read_whole(lambda: [c.name for c in atspi.wait_for(TAKEOVER, "list", "Critical alerts").children()],
                             "the takeover's list")
    check(names == ["Intruder"], f"the takeover shows {names}")
    check(len(notifications()) == 1, f"the alert was notified again: {notifications()}")
    shot("takeover-after-restart")
    acknowledge()

    step("acknowledged, then started again: no takeover")
    stop(client.process)
    client = Client(url, 0)
    atspi.wait_for("Orvane", "push button", "Activate Lockdown", 20)
    client.wait("Historical alert 3 loaded silently")
    time.sleep(1.5)
    check(not takeover_shown(), "an acknowledged alert took over again")

    step("a record whose time cannot be read holds back nothing")
    portal("raise", "--title", "Bad clock", "--message", "Time in another form", "--severity", "Info",
           "--created-at", time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()))
    portal("raise", "--title", "Gas leak", "--message", "Leave the building", "--severity", "CRITICAL")
    until(25, takeover_shown, "the CRITICAL alert behind the unreadable record did not take over")
    names = atspi.read_whole(lambda: [c.name for c in atspi.wait_for(TAKEOVER, "list", "Critical alerts").children()],
                             "the takeover's list")
    check(names == ["Gas leak"], f"the takeover shows {names}")
    check(client.has("Invalid timestamp for alert 4:"), "the unreadable time was not logged")
    description = card_description("Info: Bad clock")
    check("time unknown" in description, f"the card of the unreadable record reads {description!r}")
    until(5, lambda: any(n["summary"] == "Bad clock - Demo School" and "Sent: time unknown" in n["body"]
                         for n in notifications()), f"the unreadable record was not notified: {notifications()}")
    shot("unreadable-record")
    acknowledge()

    step("a busy portal at start keeps the session, and polling goes on until it is back")
    stop(client.process)
    front.busy = True
    client = Client(url, 0)
    atspi.wait_for("Orvane", "push button", "Activate Lockdown", 20)
    client.wait("Session check failed: Server busy")
    atspi.wait_for("Orvane", "label", "Pellicor is busy - retrying", 20)
    check(not client.has("Session invalid"), "the busy portal cost the session")
    check(atspi.read_whole(lambda: atspi.first("Orvane - Login", "push button", "Sign In") is None, "the windows"),
          "the sign-in window opened")
    check(os.path.exists(os.path.join(os.environ["XDG_CONFIG_HOME"], "Orvane", "session.json")),
          "the saved session is gone")
    shot("busy-portal")
    front.busy = False
    portal("raise", "--title", "All clear", "--message", "Back to normal", "--severity", "Info")
    until(30, lambda: any(n["summary"] == "All clear - Demo School" for n in notifications()),
          "no alert came through once the portal was back")
    atspi.wait_for("Orvane", "label", "Connected \u2022 Monitoring for new alerts", 10)
    step("all steps passed")


session.main(run)
