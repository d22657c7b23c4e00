"""Session buses of a scenario's own, for the program and the scenario:
one that starts the AT-SPI bus, and one with a recording notification
service."""

import json
import os
import pathlib
import signal
import subprocess

from screen import Failure

from .common import DEADLINE, wait_for


class SessionBus:
    """A session bus of the run's own (dbus-daemon with the session's usual
    configuration), for this script and the program; what it started for
    them ends with it."""

    def __init__(self, work):
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True,
                                    env={**os.environ, "XDG_RUNTIME_DIR": str(runtime)})
        address = self.bus.stdout.readline().strip()
        if not address:
            self.bus.kill()
            raise Failure("dbus-daemon gave no address")
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["XDG_RUNTIME_DIR"] = str(runtime)
        self.env = {"DBUS_SESSION_BUS_ADDRESS": address}

    def stop(self):
        self.bus.terminate()
        self.bus.wait(timeout=DEADLINE)


class AccessibilitySession(SessionBus):
    """The bus starts the AT-SPI bus launcher and registry when the program
    (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) and this script ask for them.
    pyatspi, imported only by the scenario, finds the AT-SPI bus through it."""

    def __init__(self, work):
        super().__init__(work)
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"


class NotificationSession(SessionBus):
    """With notification_recorder.py on the bus as the notification service,
    recording what it is sent and what the launcher entry is told."""

    def __init__(self, work):
        super().__init__(work)
        self.record = work / "notifications.jsonl"
        self.recorder = subprocess.Popen(
            ["/usr/bin/python3", str(pathlib.Path(__file__).resolve().parents[1] / "notification_recorder.py"),
             str(self.record)], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_for("the notification service", lambda: self.entries("ready") == [True])

    def entries(self, kind):
        if not self.record.exists():
            return []
        lines = self.record.read_text().splitlines()
        return [entry[kind] for entry in map(json.loads, lines) if kind in entry]

    def click(self):
        """The last notification's default action, as a click on it."""
        self.recorder.send_signal(signal.SIGUSR1)

    def stop(self):
        self.recorder.terminate()
        self.recorder.wait(timeout=DEADLINE)
        super().stop()
