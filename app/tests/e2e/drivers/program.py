"""The program under test: the real program with the test probe loaded
(the Linux build on X11 or Wayland, or the Windows build under Wine), and
later starts of it beside the running copy."""

import os
import signal
import subprocess
import time

from screen import Failure

from .common import DEADLINE, expect, wait_for
from .wine import wine_command, windows_path
from .x11 import XWindow


def program_environment(work):
    """The program's environment in a scenario: the X11 platform and the
    scenario's own runtime folder, where its starts find each other and no
    other scenario's, and no session bus, so that it never reaches the
    desktop of whoever runs the tests."""
    runtime = work / "runtime"
    if not runtime.exists():
        runtime.mkdir(mode=0o700)
    env = dict(os.environ)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.update({"QT_QPA_PLATFORM": "xcb", "XDG_RUNTIME_DIR": str(runtime)})
    return env


class Program:
    """The real program with the probe loaded: the Linux build, or with
    wine=True the Windows build under Wine. `arguments` are its command
    line, `name` tells apart the logs of several in one scenario; `env` adds
    to or overrides its environment; path() gives a file's name as the
    program sees it, for the probe's commands."""

    def __init__(self, bin_dir, work, arguments=(), name="program", env=None, compositor=None, wine=False):
        self.bin_dir = bin_dir
        self.dir = work / ("probe" if name == "program" else f"{name}-probe")
        self.dir.mkdir()
        (self.dir / "in").write_text("")
        self.next_id = 0
        self.compositor = compositor
        self.path = windows_path if wine else str
        environment = program_environment(work)
        settings = {
            "QT_PLUGIN_PATH": self.path(bin_dir / "plugins"),
            "QT_QPA_GENERIC_PLUGINS": "qvgprobe",
        }
        if wine:
            command = wine_command(bin_dir, settings, environment)
        else:
            command = [str(bin_dir / "qel_vardek_gate")]
            environment.update(settings)
        environment["QVG_PROBE_DIR"] = self.path(self.dir)
        if compositor is not None:
            environment.pop("DISPLAY", None)
            environment.update({"QT_QPA_PLATFORM": "wayland", **compositor.environment()})
        environment.update(env or {})
        self.log_path = work / f"{name}.log"
        self.output = open(self.log_path, "w")
        self.process = subprocess.Popen([*command, *map(str, arguments)], env=environment,
                                        stdout=self.output, stderr=subprocess.STDOUT)
        self._x = None
        self.killed = self.stopped = False

    def ask(self, command, deadline=DEADLINE):
        self.next_id += 1
        ident = str(self.next_id)
        with open(self.dir / "in", "a") as commands:
            commands.write(f"{ident} {command}\n")
        answer = []

        def answered():
            out = self.dir / "out"
            if self.process.poll() is not None:
                raise Failure(f"the program ended with {self.process.returncode}")
            if out.exists():
                # Only whole lines: the probe may be writing the last one.
                for line in (raw.decode() for raw in out.read_bytes().split(b"\n")[:-1]):
                    if line.split(" ", 1)[0] == ident:
                        answer.append(line.split(" ", 1)[1] if " " in line else "")
                        return True
            return False

        wait_for(f"an answer to {command!r}", answered, deadline)
        return answer[0]

    def value(self, command):
        answer = self.ask(command)
        if not answer.startswith("ok"):
            raise Failure(f"{command!r}: {answer}")
        return answer[3:]

    def text(self, name):
        return self.value(f"text {name}").replace("\\n", "\n").replace("\\\\", "\\")

    def wait_text(self, name, expected, deadline=DEADLINE):
        def reads():
            text = self.text(name)
            return True if text == expected else text

        wait_for(f"{name} to read {expected!r}", reads, deadline)

    def send(self, command):
        """Hands the probe a command without waiting for its answer; its id."""
        self.next_id += 1
        with open(self.dir / "in", "a") as commands:
            commands.write(f"{self.next_id} {command}\n")
        return str(self.next_id)

    def answer_after_exit(self, ident):
        """The line the probe wrote under `ident` before the program ended."""
        out = self.dir / "out"
        lines = out.read_bytes().split(b"\n")[:-1] if out.exists() else []
        for line in (raw.decode() for raw in lines):
            if line.split(" ", 1)[0] == ident:
                return line.split(" ", 1)[1] if " " in line else ""
        raise Failure(f"the probe left no answer {ident!r}")

    def watch_close(self, hold_ms=300):
        """From the window's next close on, the probe holds the quit for
        hold_ms and notes any change the window shows meanwhile; see
        closed_unchanged()."""
        ident = self.send(f"watch_close {hold_ms}")
        wait_for("the probe to watch the close", lambda: self._answered(ident))
        return ident

    def closed_unchanged(self, ident):
        expect("the window after its close", self.answer_after_exit(f"{ident}.closed"), "ok unchanged")

    def _answered(self, ident):
        try:
            return self.answer_after_exit(ident) == "ok"
        except Failure:
            return False

    def window(self):
        if self._x is None:
            self._x = XWindow.of_process(self.process.pid)
        return self._x

    def close_window(self):
        """Sends WM_DELETE_WINDOW to the window, as a window manager does.
        On Wayland the probe closes it, as a compositor's close would."""
        if self.compositor is not None:
            self.send("close")
            return
        self.window().send_delete()

    def wait_exit(self, bound, what="the program to end"):
        """Waits up to `bound` seconds for the program to end; the time taken."""
        started = time.monotonic()
        try:
            self.process.wait(timeout=bound)
        except subprocess.TimeoutExpired:
            raise Failure(f"timed out waiting for {what} ({bound} s)") from None
        return time.monotonic() - started

    def check_exit(self):
        """Status 0 and no sanitizer report: AddressSanitizer and
        LeakSanitizer end the process with a status of their own, and
        UndefinedBehaviorSanitizer is told to (-fno-sanitize-recover)."""
        report = [line for line in self.log_path.read_text().splitlines()
                  if "Sanitizer" in line or "runtime error:" in line]
        if self.process.returncode != 0 or report:
            raise Failure(f"the program ended with {self.process.returncode}: {report[:3]}")

    def kill(self):
        """Ends the program as a crash does: nothing of its own runs."""
        self.process.send_signal(signal.SIGKILL)
        self.process.wait(timeout=DEADLINE)
        self.killed = True

    def stop(self):
        if self.stopped:
            return
        self.stopped = True
        if self.killed:
            self.output.close()
            if self._x is not None:
                self._x.disconnect()
            return
        if self.process.poll() is None:
            try:
                self.ask("close")
            except Failure:
                pass
            try:
                self.process.wait(timeout=DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                raise Failure("the program did not end when its window was closed")
        self.output.close()
        self.check_exit()
        if self._x is not None:
            self._x.disconnect()


def later_start(bin_dir, work, arguments, deadline=DEADLINE):
    """A start of the program beside the running copy, without the probe:
    its result, with its output, and the seconds it took."""
    started = time.monotonic()
    try:
        result = subprocess.run([str(bin_dir / "qel_vardek_gate"), *map(str, arguments)],
                                env=program_environment(work), capture_output=True, text=True, timeout=deadline)
    except subprocess.TimeoutExpired:
        raise Failure(f"a later start did not end within {deadline} s") from None
    return result, time.monotonic() - started


def expect_handed_over(result, took):
    print(f"a later start handed over and ended with {result.returncode} after {took:.3f} s")
    expect("the later start's status and output", (result.returncode, result.stdout, result.stderr), (0, "", ""))


def program_with(program_arguments):
    """A scenario whose program is started with arguments made in its folder."""
    def starts(run):
        run.arguments = program_arguments
        return run
    return starts
