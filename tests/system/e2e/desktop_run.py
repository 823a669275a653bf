"""What the end-to-end scripts share: a run's failures and bounded waits, the processes it starts
(ended with it), the local portal's command line, the recording notification service and the
accessibility bus, and the client's log read as it is written."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TAKEOVER = "Orvane - CRITICAL alert"


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def until(seconds, probe, what):
    """PROBE's first answer that is not empty or false, asked for at most SECONDS."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = probe()
        if result:
            return result
        time.sleep(0.02)
    raise Failed(what)


class Run:
    """One script's run: a scratch folder, the local portal's database in it, the notifications that
    the recording service writes there, and every process started, ended by `close`."""

    def __init__(self, build, artifacts, name):
        self.build, self.artifacts, self.name = build, artifacts, name
        os.makedirs(artifacts, exist_ok=True)
        self.work = tempfile.mkdtemp()
        self.db = os.path.join(self.work, "portal.db")
        self.notes = os.path.join(self.work, "notifications.jsonl")
        open(self.notes, "w").close()
        self.processes = []

    def step(self, text):
        print(f"{self.name}: {text}", flush=True)

    def start(self, args, **kwargs):
        process = subprocess.Popen(args, **kwargs)
        self.processes.append(process)
        return process

    def portal(self, *args):
        return subprocess.run([os.path.join(self.build, "tools", "orvane-portal"), "--db", self.db, *args], check=True,
                              capture_output=True, text=True).stdout

    def serve(self, *args):
        """Starts the local portal; its base URL."""
        port_file = os.path.join(self.work, "port")
        self.start([os.path.join(self.build, "tools", "orvane-portal"), "--db", self.db, "serve", "--port-file",
                    port_file, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until(10, lambda: os.path.exists(port_file) and open(port_file).read().strip(), "the portal did not start")
        return f"http://127.0.0.1:{open(port_file).read().strip()}"

    def desktop_services(self):
        """The recording notification service and the accessibility bus, both ready."""
        self.start([os.path.join(self.build, "tests", "notification_recorder"), self.notes])
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "10", "org.freedesktop.Notifications"], check=True)
        self.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "10", "org.a11y.Bus"], check=True)

    def notifications(self):
        with open(self.notes) as f:
            return [json.loads(line) for line in f if line.strip()]

    def shot(self, name):
        subprocess.run(["import", "-window", "root", os.path.join(self.artifacts, f"{self.name}-{name}.png")],
                       check=True)

    def main(self, body):
        """Runs BODY; on a failure says what failed, with the accessibility tree and the end of each
        client log. The client logs are kept with the artifacts; every process is ended. Exits."""
        import atspi
        status = 1
        try:
            body()
            status = 0
        except (Failed, atspi.Missing) as e:
            print(f"{self.name} FAILED: {e}", file=sys.stderr)
            try:
                atspi.dump()
            except Exception:  # noqa: BLE001 - the tree may be gone with the client
                pass
            for log in self.client_logs():
                with open(os.path.join(self.work, log)) as f:
                    sys.stderr.write(f"--- {log} (last 30 lines; all of it with the artifacts)\n" +
                                     "".join(f.readlines()[-30:]))
        finally:
            for log in self.client_logs():
                shutil.copy(os.path.join(self.work, log), os.path.join(self.artifacts, f"{self.name}-{log}"))
            self.close()
        sys.exit(status)

    def client_logs(self):
        return sorted(f for f in os.listdir(self.work) if f.startswith("client") and f.endswith(".log"))

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


def takeover_window():
    """The X window of a takeover shown, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", f"^{TAKEOVER}$"],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


class ClientLog:
    """The client's standard error, line by line as it is written, each line with the moment it was
    read; also copied to PATH."""

    def __init__(self, stream, path):
        self.lines = []
        self.lock = threading.Lock()
        self.path = path
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        with open(self.path, "w") as out:
            for raw in stream:
                line = raw.decode("utf-8", "replace").rstrip("\n")
                out.write(line + "\n")
                out.flush()
                text = line[20:]  # after "2024/03/05 14:07:09 "
                with self.lock:
                    self.lines.append((time.monotonic(), text))

    def when(self, text):
        with self.lock:
            return next((at for at, line in self.lines if line == text), None)

    def texts(self):
        with self.lock:
            return [line for _, line in self.lines]

    def has(self, part):
        return any(part in line for line in self.texts())

    def wait(self, part, seconds=25):
        until(seconds, lambda: self.has(part), f"the client never logged {part!r}")
