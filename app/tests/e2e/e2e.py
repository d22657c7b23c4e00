#!/usr/bin/python3
"""End-to-end scenarios: the real program on a virtual display, with the
simulated device, inside the private network namespace the caller made.

    tools/private-lan tools/virtual-display e2e.py SCENARIO --bin BUILD/bin
    tools/private-lan tools/virtual-display tools/wine-run e2e.py SCENARIO --wine
        --bin build/windows/bin --device build/dev/bin/qvg_sim_device
    tools/private-lan e2e.py SCENARIO --wayland --bin BUILD/bin

tools/virtual-display gives the run an X server of its own and sets DISPLAY;
when the run fails, it prints the server's output after ours. With --wine
the program is the Windows build, run by Wine (in the prefix and wineserver
of the surrounding tools/wine-run) with Qt's windows platform, which Wine
shows on the same X display; the simulated device is the Linux build's
(--device; by default the one in --bin). With
--wayland the run starts a headless weston of its own instead, in a runtime
folder of its own, and the program runs on Qt's Wayland platform; the
scenarios that need a message over X (the busy closes but the first) have no
Wayland run. The atspi scenario reads the window through AT-SPI, the bus
screen readers read (python3-pyatspi), and notify hears what the desktop is
told of a run (notification_recorder.py, python3-dbus), each with a session
bus of its own.

The program is driven through the probe plugin (app/probe), which Qt loads
into it; the program itself takes no settings. Its window is closed the way
a desktop closes it, with a WM_DELETE_WINDOW message over X (python3-xlib),
where the probe could not: while the GUI thread is busy, or with no probe
command in between.
"""

import argparse
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

from Xlib import X, display as xdisplay, error as xerror, protocol as xprotocol

# screen.py beside this script is imported: no bytecode left in the tree.
sys.dont_write_bytecode = True
from screen import STATUS_DOT_CENTRE, Failure, check_device_found, check_pictures_shown, read_png  # noqa: E402

DEVICE_IP = "10.77.0.1"
DISCOVERY_PORT = 50050
DISCOVERY_TOKEN = b"QEL_VARDEK_DISCOVER"

# Deadlines are for a loaded machine (a 2-core one running the whole suite):
# they only bound a wait for a condition, so a long one costs nothing when
# things go well.
DEADLINE = 30.0


def windows_path(path):
    """A file's name as a Windows program under Wine sees it: on Wine's Z:
    drive, which is the whole Unix tree."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def wait_for(what, check, deadline=DEADLINE, step=0.05):
    end = time.monotonic() + deadline
    last = None
    while time.monotonic() < end:
        last = check()
        if last is True:
            return
        time.sleep(step)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


class Device:
    """The simulated device on the fixed ports, logging one line per request."""

    UPLOAD = re.compile(r"POST /upload from \S+: 200, stored hdd_tracks/(.*) \((\d+) bytes\)$")

    def __init__(self, device_program, data_dir, options=()):
        self.log_path = data_dir.parent / "device.log"
        self.log = open(self.log_path, "w")
        self.data_dir = data_dir
        self.process = subprocess.Popen(
            [str(device_program), "--data-dir", str(data_dir), *options],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the simulated device", lambda: "listening on" in self.log_path.read_text())

    def requests(self):
        return self.log_path.read_text()

    def count(self, text):
        """How many of the log's lines hold `text`."""
        return sum(text in line for line in self.requests().splitlines())

    def uploads(self):
        """The names of the files uploaded so far, in order."""
        return [match.group(1) for match in map(self.UPLOAD.search, self.requests().splitlines()) if match]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)
        self.log.close()


class SilentPeer:
    """Listens on the discovery port in place of the device and answers
    nothing; tells which port the program's probe came from."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("", DISCOVERY_PORT))

    def receive_probe(self):
        self.socket.settimeout(DEADLINE)
        try:
            data, _ = self.socket.recvfrom(1024)
        except socket.timeout:
            raise Failure(f"no discovery probe within {DEADLINE} s") from None
        expect("the probe", data, DISCOVERY_TOKEN)

    def stop(self):
        self.socket.close()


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
            command = ["wine", str(bin_dir / "qel_vardek_gate.exe")]
            # Wine hands the program no QT_* variable of ours; it passes
            # WINEQT_* as QT_* instead. Qt's windows platform draws on the
            # same X display.
            settings["QT_QPA_PLATFORM"] = "windows"
            environment.update({"WINE" + key: value for key, value in settings.items()})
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


class Compositor:
    """A headless weston on a socket of its own, in a runtime folder of its
    own (mode 0700), drawing with pixman so that screenshots work, and
    logging the Wayland protocol, which tells the app id a window sets.
    Its shell's animations are off: a screenshot during the fade-in at its
    start, or a window's zoom as it maps, shows colours a level or two off."""

    SOCKET = "wayland-qvg"
    CONFIG = ("[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n"
              "focus-animation=none\n")

    def __init__(self, work):
        self.runtime = work / "weston-runtime"
        self.runtime.mkdir(mode=0o700)
        self.log_path = work / "weston.log"
        self.shots = work / "shots"
        self.shots.mkdir()
        config = work / "weston.ini"
        config.write_text(self.CONFIG)
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280", "--height=800",
             f"--socket={self.SOCKET}", f"--config={config}", "--idle-time=0", "--debug",
             f"--log={self.log_path}", "--logger-scopes=log,proto"],
            env={**os.environ, "XDG_RUNTIME_DIR": str(self.runtime)},
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_for("weston's socket", lambda: (self.runtime / self.SOCKET).is_socket())

    def environment(self):
        return {"XDG_RUNTIME_DIR": str(self.runtime), "WAYLAND_DISPLAY": self.SOCKET}

    def app_ids(self):
        """Every app id a window has set, in order."""
        return re.findall(r'\.set_app_id\("([^"]*)"\)', self.log_path.read_text(errors="replace"))

    def screenshot(self):
        """A screenshot of the whole output, by weston-screenshooter."""
        for old in self.shots.glob("*.png"):
            old.unlink()
        subprocess.run(["weston-screenshooter"], cwd=self.shots, env={**os.environ, **self.environment()},
                       check=True, timeout=DEADLINE, stdout=subprocess.DEVNULL)
        shots = list(self.shots.glob("*.png"))
        if len(shots) != 1:
            raise Failure(f"weston-screenshooter left {shots}")
        return shots[0]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)


class XWindow:
    """The program's window as an X client outside the program sees it.
    There is no window manager on the virtual display: messages go straight
    to the window, with no event mask, so X hands them to its owner."""

    TITLE = "QEL VARDEK GATE"

    def __init__(self, connection, window):
        self.connection = connection
        self.window = window

    @staticmethod
    def mapped_windows(connection):
        """(window, title, owner's pid or None) of each top-level window
        shown. One may go between the listing and the questions about it."""
        pid_atom = connection.intern_atom("_NET_WM_PID")
        shown = []
        for child in connection.screen().root.query_tree().children:
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
                owner = child.get_full_property(pid_atom, X.AnyPropertyType)
                pid = owner.value[0] if owner is not None and len(owner.value) else None
                shown.append((child, child.get_wm_name(), pid))
            except (xerror.BadWindow, xerror.BadDrawable):
                continue
        return shown

    @classmethod
    def mapped_titles(cls, connection):
        return [title for _, title, _ in cls.mapped_windows(connection)]

    @classmethod
    def of_process(cls, pid):
        connection = xdisplay.Display()
        found = []

        def look():
            found[:] = [window for window, title, owner in cls.mapped_windows(connection)
                        if owner == pid and title == cls.TITLE]
            return len(found) == 1

        wait_for("the program's window on the display", look)
        return cls(connection, found[0])

    def send_delete(self):
        message = xprotocol.event.ClientMessage(
            window=self.window, client_type=self.connection.intern_atom("WM_PROTOCOLS"),
            data=(32, [self.connection.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window.send_event(message, event_mask=0)
        self.connection.flush()

    def mapped(self):
        return self.window.get_attributes().map_state == X.IsViewable

    def wm_class(self):
        """(instance, class) of WM_CLASS, as xprop shows them."""
        return self.window.get_wm_class()

    def has_focus(self):
        return self.connection.get_input_focus().focus == self.window

    def take_focus_away(self):
        """Gives the focus to nobody, as of the window's last activation.
        X ignores a focus request older than the last change, and the
        program asks with the time of the last event it saw, which may be
        older than now: so this change must not be dated now."""
        user_time = self.window.get_full_property(self.connection.intern_atom("_NET_WM_USER_TIME"),
                                                  X.AnyPropertyType)
        since = user_time.value[0] if user_time is not None and len(user_time.value) else 1
        self.connection.set_input_focus(X.NONE, X.RevertToNone, since)
        self.connection.sync()

    def disconnect(self):
        self.connection.close()


class MapWatch:
    """Notes every window mapped on the display from now on."""

    def __init__(self):
        self.connection = xdisplay.Display()
        self.connection.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.connection.sync()

    def mapped(self):
        self.connection.sync()
        windows = []
        while self.connection.pending_events():
            event = self.connection.next_event()
            if event.type == X.MapNotify:
                windows.append(event.window)
        return windows

    def close(self):
        self.connection.close()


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


def expect(what, actual, expected):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


# Window coordinates of the status dot's middle and of the update bar.
DOT = STATUS_DOT_CENTRE
UPDATE_BAR = (35 + 450, 80 + 180 + 1)


def scenario_online(program, device, work):
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    expect("dot colour", program.value("prop status_dot color"), "#2ecc71")
    wait_for("the green dot on screen", lambda: program.value(f"pixel {DOT[0]} {DOT[1]}") == "#2ecc71")


APP_ID = "io.github.qelvardekgate.QelVardekGate"


def scenario_startup(program, device, work):
    """The window as the display shows it once the device is found: a
    screenshot of the whole screen holds the window pixel for pixel as it
    paints itself, with its pictures as the files in the program's folder
    hold them and the green dot. On Wayland, from the compositor, which also
    tells the window's app id."""
    scenario_online(program, device, work)
    if program.compositor is not None:
        shot = program.compositor.screenshot()
        expect("app ids set", sorted(set(program.compositor.app_ids())), [APP_ID])
    else:
        shot = work / "screen.png"
        expect("screenshot", program.ask(f"screen {program.path(shot)}"), "ok")
    where = program.ask(f"find_in {program.path(shot)}")
    if not where.startswith("ok "):
        raise Failure(f"the window is not on the screenshot as it paints itself ({where})")
    origin = tuple(int(number) for number in where.split()[1:3])
    screenshot = read_png(shot)
    check_pictures_shown(screenshot, program.bin_dir, origin)
    check_device_found(screenshot, origin)


def scenario_not_found(program, peer, work):
    # The window starts with the text a run without an answer shows; the
    # count of ended runs tells when the start-up run is over.
    peer.receive_probe()
    wait_for("the end of the start-up run", lambda: program.value("prop App discovery_outcomes") == "1")
    expect("status", program.text("status_lbl"), "Vardek: not found")
    expect("dot on screen", program.value(f"pixel {DOT[0]} {DOT[1]}"), "#6a6a6a")


def scenario_discovery_error(program, device, work):
    program.wait_text("status_lbl", "Vardek: discovery error")
    expect("dot on screen", program.value(f"pixel {DOT[0]} {DOT[1]}"), "#6a6a6a")


def scenario_send(program, device, work):
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    program.ask("press btn_find")
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    music = work / "music"
    music.mkdir()
    first = music / "first track.mp3"
    second = music / "second.flac"
    first.write_bytes(os.urandom(300_000))
    second.write_bytes(os.urandom(70_000))
    program.ask(f"files {program.path(first)}|{program.path(second)}")
    program.ask("press btn_pick")
    program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
    expect("current file", program.text("send_tab/cur_lbl"), second.name)
    for source in (first, second):
        received = device.data_dir / "hdd_tracks" / source.name
        if not received.is_file():
            raise Failure(f"the device has no {received}")
        expect(f"bytes of {source.name}", received.read_bytes() == source.read_bytes(), True)


def scenario_update(program, device, work):
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    program.ask("press btn_tab_update")
    program.ask("press update_tab/btn_update")
    program.wait_text("update_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
    program.wait_text("update_tab/percent_lbl", "100 %")
    wait_for("the restart control's enabled look", lambda: program.value("prop update_tab/btn_restart look_enabled") == "true")
    expect("update request", "POST /update_interface" in device.requests(), True)
    wait_for("a full red bar", lambda: program.value(f"pixel {UPDATE_BAR[0]} {UPDATE_BAR[1]}") == "#fd0037"
             and program.value(f"pixel {35 + 903} {UPDATE_BAR[1]}") == "#fd0037")
    program.ask("press update_tab/btn_restart")
    program.wait_text("update_tab/info_lbl", "Restart command sent.")
    expect("restart request", "POST /restart" in device.requests(), True)


# The call time-outs of device/protocol.h that bound how long a close can
# wait for the GUI thread.
RESTART_TIMEOUT = 20.0
# The find's longest wait: its listening window and the ping's time-out.
PING_BOUND = 1.2 + 1.5
# What "at once" allows on a loaded machine under AddressSanitizer: well
# under the upload's time-out, which a close must not wait for.
AT_ONCE = 15.0
# The device for the busy closes: it takes every upload in and never
# answers, never answers a restart, and answers each ping 0.6 s late (under
# the program's 1.5 s time-out, so that discovery still finds it).
BUSY_DEVICE = ["--hold", "/upload", "--hold", "/restart", "--delay", "/ping", "600"]


def make_busy(program, device, work):
    """An upload held by the device and two update workers in their staged
    displays, as the window shows them."""
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    track = work / "held track.mp3"
    track.write_bytes(os.urandom(200_000))
    program.ask(f"files {program.path(track)}")
    program.ask("press btn_pick")
    wait_for("the device to hold the upload", lambda: device.count("POST /upload") == 1 and
             device.count("held without an answer") == 1, deadline=2 * DEADLINE)
    program.ask("press btn_tab_update")
    program.ask("press update_tab/btn_update")
    program.ask("press update_tab/btn_update")
    wait_for("two update commands answered", lambda: device.count("POST /update_interface") == 2)
    wait_for("the staged display", lambda: program.text("update_tab/percent_lbl") != "0 %")


def close_busy(program, device, work, blocker):
    """Closes the busy window (make_busy) while the GUI thread is free, or
    blocked in a find waiting on the slow ping, or in a restart the device
    holds. The program must end with status 0 once the GUI thread is free,
    and show no change after the close."""
    make_busy(program, device, work)
    watch = program.watch_close()
    answered_pings = device.count("GET /ping")
    if blocker == "find":
        probes = device.count("discovery probe from")
        program.ask("press btn_tab_send")
        program.ask("press btn_find")
        # The next probe is the find's: from here the GUI thread waits in
        # the listening window and then on the ping.
        wait_for("the find's discovery probe", lambda: device.count("discovery probe from") > probes)
    elif blocker == "restart":
        program.ask("press update_tab/btn_restart")
        wait_for("the device to hold the restart", lambda: device.count("POST /restart") == 1)
    else:
        expect("the staged display under way at the close",
               program.text("update_tab/percent_lbl") != "100 %", True)
    program.close_window()
    closed = time.monotonic()
    if blocker == "find":
        program.wait_exit(PING_BOUND + AT_ONCE, "the end after the find")
        # The close waited for the find: its ping was answered first.
        expect("pings answered before the end", device.count("GET /ping") - answered_pings, 1)
    elif blocker == "restart":
        program.wait_exit(RESTART_TIMEOUT + AT_ONCE, "the end after the restart's time-out")
    else:
        program.wait_exit(AT_ONCE, "the end at once")
    print(f"{blocker or 'free'}: ended {time.monotonic() - closed:.2f} s after the close, "
          f"status {program.process.returncode}")
    program.check_exit()
    program.closed_unchanged(watch)


def scenario_close_busy(program, device, work):
    close_busy(program, device, work, None)


def scenario_close_busy_find(program, device, work):
    close_busy(program, device, work, "find")


def scenario_close_busy_restart(program, device, work):
    close_busy(program, device, work, "restart")


ONLINE = f"Vardek: {DEVICE_IP} [ online ]"
SOURCE = pathlib.Path(__file__).resolve().parents[3]


def make_tracks(work, names, size=120_000):
    """Files of their own bytes under work/music, by name."""
    music = work / "music"
    music.mkdir(exist_ok=True)
    tracks = []
    for name in names:
        track = music / name
        track.write_bytes(os.urandom(size))
        size += 7_001
        tracks.append(track)
    return tracks


def expect_received(device, tracks):
    """Each track arrived whole, in this order, once."""
    expect("the uploads, in order", device.uploads(), [track.name for track in tracks])
    for track in tracks:
        received = device.data_dir / "hdd_tracks" / track.name
        expect(f"bytes of {track.name}", received.is_file() and received.read_bytes() == track.read_bytes(), True)


def program_with(program_arguments):
    """A scenario whose program is started with arguments made in its folder."""
    def starts(run):
        run.arguments = program_arguments
        return run
    return starts


def files_online_arguments(work):
    first, second = make_tracks(work, ["Ünïcødé trąck 01.mp3", "second #2.flac"])
    folder = work / "music" / "an album"
    folder.mkdir()
    # The second as a file manager's URL, its escapes and all.
    return [first, folder, "file://" + urllib.parse.quote(str(second))]


@program_with(files_online_arguments)
def scenario_files_online(program, device, work):
    tracks = [work / "music" / "Ünïcødé trąck 01.mp3", work / "music" / "second #2.flac"]
    program.wait_text("status_lbl", ONLINE)
    program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
    expect_received(device, tracks)
    # Later online outcomes send nothing again.
    program.ask("press btn_find")
    program.wait_text("status_lbl", ONLINE)
    time.sleep(1.5)
    expect_received(device, tracks)


@program_with(lambda work: make_tracks(work, ["one.mp3", "two.mp3"]))
def scenario_files_wait(program, nothing, work):
    tracks = [work / "music" / "one.mp3", work / "music" / "two.mp3"]
    wait_for("the end of the start-up run", lambda: program.value("prop App discovery_outcomes") == "1")
    expect("the info line", program.text("send_tab/info_lbl"), "2 files wait for VARDEK")
    # A later start's file joins them.
    tracks += make_tracks(work, ["three.ogg"])
    expect_handed_over(*later_start(program.bin_dir, work, [tracks[2]]))
    program.wait_text("send_tab/info_lbl", "3 files wait for VARDEK")
    data = work / "device-data"
    data.mkdir()
    device = Device(program.bin_dir / "qvg_sim_device", data)
    try:
        program.ask("press btn_find")
        program.wait_text("status_lbl", ONLINE)
        program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
        expect_received(device, tracks)
        program.ask("press btn_find")
        program.wait_text("status_lbl", ONLINE)
        expect("runs ended", program.value("prop App discovery_outcomes"), "3")
        time.sleep(1.5)
        expect_received(device, tracks)
    finally:
        device.stop()


def scenario_hand_over(program, device, work):
    program.wait_text("status_lbl", ONLINE)
    window = program.window()

    def take_focus_away():
        window.take_focus_away()
        wait_for("the window to be inactive", lambda: program.value("prop App isActiveWindow") == "false")
        expect("the window's focus", window.has_focus(), False)

    take_focus_away()
    probes = device.count("discovery probe from")
    watch = MapWatch()
    try:
        track, = make_tracks(work, ["handed over.mp3"])
        expect_handed_over(*later_start(program.bin_dir, work, [track]))
        program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
        expect_received(device, [track])
        wait_for("the window to take the focus", window.has_focus)
        expect("the window active", program.value("prop App isActiveWindow"), "true")
        # A start without files only brings the window to the front.
        take_focus_away()
        expect_handed_over(*later_start(program.bin_dir, work, []))
        wait_for("the window to take the focus again", window.has_focus)
        expect("windows mapped by the later starts", watch.mapped(), [])
    finally:
        watch.close()
    expect("probes sent", device.count("discovery probe from"), probes)
    expect("windows", [t for t in XWindow.mapped_titles(window.connection) if t == XWindow.TITLE], [XWindow.TITLE])
    expect_received(device, [track])


def scenario_two_starts(program, device, work):
    """Rounds of two starts at the same instant, each with a file: one
    window, the other start ending at once, both files sent once."""
    program.wait_text("status_lbl", ONLINE)
    program.stop()
    connection = xdisplay.Display()
    sent = []
    try:
        for round_ in range(5):
            tracks = make_tracks(work, [f"round {round_} a.mp3", f"round {round_} b.mp3"])
            env = program_environment(work)
            starts = [subprocess.Popen([str(program.bin_dir / "qel_vardek_gate"), str(track)], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for track in tracks]
            try:
                wait_for("one of the two starts to end", lambda: any(s.poll() is not None for s in starts))
                ended = next(s for s in starts if s.poll() is not None)
                running = next(s for s in starts if s is not ended)
                expect("the start that ended", ended.returncode, 0)
                print(f"round {round_}: the start of {tracks[starts.index(running)].name!r} opened the window")
                window = XWindow.of_process(running.pid)
                wait_for("both files sent", lambda: sorted(device.uploads()) == sorted(sent + [t.name for t in tracks]),
                         deadline=2 * DEADLINE)
                sent += [t.name for t in tracks]
                titles = [t for t in XWindow.mapped_titles(connection) if t == XWindow.TITLE]
                expect(f"windows in round {round_}", titles, [XWindow.TITLE])
                expect("the running start still running", running.poll(), None)
                window.send_delete()
                running.wait(timeout=DEADLINE)
                expect("the running start's status", running.returncode, 0)
                window.disconnect()
            finally:
                for start in starts:
                    if start.poll() is None:
                        start.kill()
                        start.wait()
    finally:
        connection.close()
    expect("every file once", sorted(device.uploads()), sorted(sent))


def scenario_stale_socket(program, device, work):
    program.wait_text("status_lbl", ONLINE)
    program.window()
    program.kill()
    socket_file = work / "runtime" / "qel_vardek_gate.socket"
    expect("the killed copy's socket left behind", socket_file.is_socket(), True)
    probes = device.count("discovery probe from")
    first, second = make_tracks(work, ["after the crash.mp3", "handed over.mp3"])
    successor = Program(program.bin_dir, work, [first], name="successor")
    try:
        successor.window()
        wait_for("the successor's probe", lambda: device.count("discovery probe from") > probes)
        successor.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
        expect_handed_over(*later_start(program.bin_dir, work, [second]))
        wait_for("the handed-over file", lambda: len(device.uploads()) == 2, deadline=2 * DEADLINE)
        expect_received(device, [first, second])
    finally:
        successor.stop()


def startup_wm_class():
    for line in (SOURCE / "packaging" / "io.github.qelvardekgate.QelVardekGate.desktop").read_text().splitlines():
        if line.startswith("StartupWMClass="):
            return line.split("=", 1)[1]
    raise Failure("the desktop entry has no StartupWMClass")


def scenario_window_class(program, device, work):
    window = program.window()
    wm_class = startup_wm_class()
    expect("WM_CLASS", window.wm_class(), (wm_class, wm_class))
    shown = subprocess.run(["xprop", "-id", str(window.window.id), "WM_CLASS"], capture_output=True, text=True,
                           check=True).stdout.strip()
    expect("xprop's WM_CLASS", shown, f'WM_CLASS(STRING) = "{wm_class}", "{wm_class}"')


# What a file of 1 MiB makes the upload bar do: four steps, then back to 0.
TRACK_SIZE = 1 << 20
UPLOAD_BAR_CHANGES = 5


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
            ["/usr/bin/python3", str(pathlib.Path(__file__).resolve().parent / "notification_recorder.py"),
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


def nodes(accessible):
    """(role name, name, accessible) of every object under `accessible`."""
    found = [(accessible.getRoleName(), accessible.name, accessible)]
    for i in range(accessible.childCount):
        found += nodes(accessible.getChildAtIndex(i))
    return found


def application_of(pyatspi, pid):
    desktop = pyatspi.Registry.getDesktop(0)
    found = []

    def look():
        found[:] = [app for app in (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
                    if app is not None and app.get_process_id() == pid]
        return len(found) == 1 or len(found)

    wait_for("the program on the AT-SPI bus", look)
    return found[0]


def the_one(tree, role, name):
    matches = [node for r, n, node in tree if r == role and n == name]
    expect(f"{role}s named {name!r}", len(matches), 1)
    return matches[0]


def check_tree(tree):
    for name in ("Upload progress", "Update progress"):
        value = the_one(tree, "progress bar", name).queryValue()
        expect(f"{name}'s range and value", (value.minimumValue, value.maximumValue, value.currentValue),
               (0.0, 100.0, 0.0))
    the_one(tree, "image", "QEL VARDEK GATE logo")
    # What was left unnamed before: pictures, and leaf fillers such as the
    # bars were. Fillers with children are the window's regions.
    unnamed = [role for role, name, node in tree
               if not name and (role == "image" or (role == "filler" and node.childCount == 0))]
    expect("unnamed pictures and empty fillers", unnamed, [])


def scenario_atspi(program, device, work):
    """Through AT-SPI, as a screen reader hears the window: both bars are
    progress bars by name, with their range and value, the logo is named,
    nothing is left an unnamed picture or empty filler, and each change of
    the bars' values is told as an upload and an update run."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import GLib
    import pyatspi
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    app = application_of(pyatspi, program.process.pid)
    tree = nodes(app)
    check_tree(tree)
    upload_bar = the_one(tree, "progress bar", "Upload progress")
    update_bar = the_one(tree, "progress bar", "Update progress")

    told = {"Upload progress": [], "Update progress": []}

    def on_value(event):
        if event.source.name in told:
            told[event.source.name].append(event.source.queryValue().currentValue)

    track = work / "track.wav"
    track.write_bytes(os.urandom(TRACK_SIZE))
    # Each step runs once the one before has been heard; none waits, so the
    # loop that delivers the events keeps running.
    steps = [
        (lambda: True, lambda: (program.ask(f"files {track}"), program.ask("press btn_pick"))),
        (lambda: len(told["Upload progress"]) >= UPLOAD_BAR_CHANGES,
         lambda: (program.ask("press btn_tab_update"), program.ask("press update_tab/btn_update"))),
        (lambda: len(told["Update progress"]) >= 3, pyatspi.Registry.stop),
    ]
    end = time.monotonic() + DEADLINE
    failure = []

    # Events come through GLib's main loop, which pyatspi runs.
    def tick():
        try:
            if steps and steps[0][0]():
                steps.pop(0)[1]()
            if not steps:
                return False
            if time.monotonic() > end:
                raise Failure(f"timed out; value changes heard: {told}")
        except Failure as error:
            failure.append(str(error))
            pyatspi.Registry.stop()
            return False
        return True

    pyatspi.Registry.registerEventListener(on_value, "object:property-change:accessible-value")
    GLib.timeout_add(50, tick)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_value, "object:property-change:accessible-value")
    if failure:
        raise Failure(failure[0])
    # Each change is told once: four steps of the display and the bar's
    # return to 0. What a listener reads when it hears one may already be
    # a later value, so only the count and the end are exact.
    expect("upload bar's changes told", len(told["Upload progress"]), UPLOAD_BAR_CHANGES)
    expect("upload bar at the end", upload_bar.queryValue().currentValue, 0.0)
    rising = told["Update progress"]
    expect("update bar rising", rising == sorted(rising) and rising[-1] > 0, True)
    expect("update bar now", update_bar.queryValue().currentValue > 0, True)


LAUNCHER_URI = f"application://{APP_ID}.desktop"
CLEARED = {"app_uri": LAUNCHER_URI, "progress": 0.0, "progress-visible": False, "count": 0, "count-visible": False}


def scenario_notify(program, device, work):
    """A word when a run ends behind another window, with a recording
    notification service on a session bus of the run's own: the launcher
    entry follows the run and clears; one notice says how it went; its
    default action brings the window forward; and a run that ends while the
    window is active is told to the launcher only."""
    session = program.session
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    expect("the window active at the start", program.value("prop App isActiveWindow"), "false")
    music = work / "music"
    music.mkdir()
    tracks = [music / name for name in ("a.mp3", "b.mp3", "c.mp3")]
    for track in tracks:
        track.write_bytes(os.urandom(3000))

    # A run without files has the program look for the bus, and tells the
    # desktop nothing; once the program has asked the service what it can
    # show, every later change of a run reaches the bus.
    expect("the drop", program.ask(f"drop {music}"), "ok")
    wait_for("the program on the bus", lambda: session.entries("capabilities") == [True])
    expect("what the desktop was told of a run without files", session.entries("launcher"), [])
    # Dropped: the file dialog would take the focus, and with no window
    # manager on the virtual display nothing would give it back.
    expect("the drop", program.ask(f"drop {tracks[0]}|{tracks[1]}"), "ok")
    wait_for("the run's notice", lambda: len(session.entries("notify")) == 1 or session.entries("notify"))
    wait_for("the launcher cleared", lambda: session.entries("launcher")[-1:] == [CLEARED])
    notice = session.entries("notify")[0]
    expect("the notice", {k: notice[k] for k in ("app_name", "summary", "body", "desktop_entry")},
           {"app_name": "QEL VARDEK GATE", "summary": "Sent 2 of 2 files to VARDEK", "body": "",
            "desktop_entry": APP_ID})
    expect("the notice's default action", notice["actions"][:1], ["default"])
    expect("the launcher through the run", session.entries("launcher"), [
        {**CLEARED, "progress": 0.0, "progress-visible": True, "count": 2, "count-visible": True},
        {**CLEARED, "progress": 0.5, "progress-visible": True, "count": 1, "count-visible": True},
        {**CLEARED, "progress": 1.0, "progress-visible": True, "count": 0, "count-visible": True},
        CLEARED,
    ])

    session.click()
    wait_for("the window brought forward", lambda: program.value("prop App isActiveWindow") == "true")

    expect("the drop", program.ask(f"drop {tracks[2]}"), "ok")
    # The notice would go before the launcher's clearing.
    wait_for("the second run's end on the launcher", lambda: len(session.entries("launcher")) == 7
             and session.entries("launcher")[-1] == CLEARED)
    expect("notices", len(session.entries("notify")), 1)


# Each scenario with what answers the program: the simulated device (with
# its options), a silent listener, or nothing.
SCENARIOS = {
    "startup": (scenario_startup, "device"),
    "online": (scenario_online, "device"),
    "not_found": (scenario_not_found, "silent"),
    "discovery_error": (scenario_discovery_error, None),
    "send": (scenario_send, "device"),
    "update": (scenario_update, "device"),
    "close_busy": (scenario_close_busy, ("device", BUSY_DEVICE)),
    "close_busy_find": (scenario_close_busy_find, ("device", BUSY_DEVICE)),
    "close_busy_restart": (scenario_close_busy_restart, ("device", BUSY_DEVICE)),
    "files_online": (scenario_files_online, "device"),
    "files_wait": (scenario_files_wait, None),
    "hand_over": (scenario_hand_over, "device"),
    "two_starts": (scenario_two_starts, "device"),
    "stale_socket": (scenario_stale_socket, "device"),
    "window_class": (scenario_window_class, None),
    "atspi": (scenario_atspi, "device"),
    "notify": (scenario_notify, "device"),
}
# What a scenario needs beside the display: a session of its own, started
# before the program and given to it, stopped after it.
SESSIONS = {
    "atspi": AccessibilitySession,
    "notify": NotificationSession,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    parser.add_argument("--wine", action="store_true", help="the Windows build in --bin, under Wine")
    parser.add_argument("--device", type=pathlib.Path, help="the simulated device (default: the one in --bin)")
    parser.add_argument("--wayland", action="store_true", help="on a headless weston of the run's own")
    args = parser.parse_args()
    device_program = args.device or args.bin / "qvg_sim_device"
    run, peer_kind = SCENARIOS[args.scenario]
    device_options = []
    if isinstance(peer_kind, tuple):
        peer_kind, device_options = peer_kind
    if peer_kind == "device" and not device_program.is_file():
        print(f"e2e.py: no simulated device at {device_program} (a Linux build makes it)", file=sys.stderr)
        return 2
    if not args.wayland and not os.environ.get("DISPLAY"):
        print("e2e.py: no DISPLAY; run it under tools/virtual-display", file=sys.stderr)
        return 2
    if args.scenario == "discovery_error":
        # With no route, the probe to the broadcast address cannot be sent.
        subprocess.run(["ip", "route", "del", "default"], check=True)

    work = pathlib.Path(tempfile.mkdtemp(prefix=f"qvg-e2e-{args.scenario}-"))
    peer = program = compositor = session = None
    try:
        if args.wayland:
            compositor = Compositor(work)
        if args.scenario in SESSIONS:
            session = SESSIONS[args.scenario](work)
        if peer_kind == "device":
            data = work / "device-data"
            data.mkdir()
            peer = Device(device_program, data, device_options)
        elif peer_kind == "silent":
            peer = SilentPeer()
        arguments = run.arguments(work) if hasattr(run, "arguments") else []
        program = Program(args.bin, work, arguments, env=session.env if session else None, compositor=compositor,
                          wine=args.wine)
        program.session = session
        run(program, peer, work)
        program.stop()
        print(f"{args.scenario}: passed")
        return 0
    except Failure as failure:
        print(f"{args.scenario}: FAILED: {failure}", file=sys.stderr)
        for log in sorted(work.glob("*.log")):
            print(f"--- {log.name}\n{log.read_text()[-4000:]}", file=sys.stderr)
        return 1
    finally:
        if program is not None and program.process.poll() is None:
            program.process.kill()
        if peer is not None:
            peer.stop()
        if compositor is not None:
            compositor.stop()
        if session is not None:
            session.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
