#!/usr/bin/python3
"""The commands without a window end to end: the real program, no display,
beside the simulated device (qvg_sim_device) on the fixed ports, one case of
the table per call, each in a network namespace of its own:

    tools/private-lan cli/tests/cli_e2e.py CASE --bin BUILD/bin
    cli/tests/cli_e2e.py --list

Each case checks the exit status, the lines on standard output and standard
error, that the run ended within its calls' bounds, and against the device's
log what arrived: nothing is told as sent that the device did not answer.
"""

import argparse
import errno
import fcntl
import json
import os
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testsupport"))
from terminal_screen import Terminal, columns_of  # noqa: E402

DEVICE_IP = "10.77.0.1"  # where the broadcast's answer comes from in tools/private-lan
CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Scene:
    """A scratch folder, a runtime folder of the run's own, the program and,
    when asked for, the simulated device with its options."""

    def __init__(self, bin_dir, work):
        self.bin = Path(bin_dir)
        self.work = Path(work)
        self.runtime = self.work / "runtime"
        self.runtime.mkdir(mode=0o700)
        self.data = self.work / "device"
        self.device = None
        self.device_log = self.work / "device.log"

    def start_device(self, *options):
        log = open(self.device_log, "w")
        self.device = subprocess.Popen(
            [str(self.bin / "qvg_sim_device"), "--data-dir", str(self.data), *options],
            stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while "listening on" not in self.device_log.read_text():
            check(self.device.poll() is None, "the device did not start: " + self.device_log.read_text())
            check(time.monotonic() < deadline, "the device did not start in time")
            time.sleep(0.02)

    def stop(self):
        if self.device and self.device.poll() is None:
            self.device.send_signal(signal.SIGTERM)
            self.device.wait(10)

    def log(self):
        return self.device_log.read_text() if self.device_log.exists() else ""

    def stored(self, name_bytes):
        return self.data / "hdd_tracks" / os.fsdecode(name_bytes)

    def file(self, name, size=0, data=None):
        path = self.work / "files" / name
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(data if data is not None else os.urandom(size))
        return path

    def environment(self):
        env = dict(os.environ)
        # No display of any kind: the commands must not need one.
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
            env.pop(name, None)
        env["XDG_RUNTIME_DIR"] = str(self.runtime)
        return env

    def start(self, *arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
              **keywords):
        return subprocess.Popen([str(self.bin / "qel_vardek_gate"), *arguments], stdin=stdin, stdout=stdout,
                                stderr=stderr, env=self.environment(), **keywords)

    def run(self, *arguments, stdin_bytes=None, bound=10.0, **keywords):
        """Runs the program to its end: (status, stdout, stderr, seconds)."""
        began = time.monotonic()
        program = self.start(*arguments, stdin=subprocess.PIPE if stdin_bytes is not None else subprocess.DEVNULL,
                             **keywords)
        try:
            out, err = program.communicate(stdin_bytes, timeout=bound + 5)
        except subprocess.TimeoutExpired:
            program.kill()
            raise Failure(f"{arguments} did not end within {bound + 5} s")
        took = time.monotonic() - began
        check(took <= bound, f"{arguments} took {took:.1f} s, more than its bound of {bound} s")
        return program.returncode, (out or b"").decode("utf-8", "replace"), (err or b"").decode(
            "utf-8", "replace"), took

    def no_trace_of_the_window(self):
        # Neither the one-window lock nor the hand-over socket: a command never
        # becomes, or reaches, the running copy.
        left = sorted(p.name for p in self.runtime.iterdir())
        check(left == [], f"the runtime folder holds {left}")


def expect(result, status, out=None, err=None, out_has=(), err_has=()):
    code, stdout, stderr, _ = result
    check(code == status, f"exit status {code}, not {status}\nstdout: {stdout!r}\nstderr: {stderr!r}")
    if out is not None:
        check(stdout == out, f"stdout {stdout!r}, not {out!r}")
    if err is not None:
        check(stderr == err, f"stderr {stderr!r}, not {err!r}")
    for text in out_has:
        check(text in stdout, f"stdout {stdout!r} lacks {text!r}")
    for text in err_has:
        check(text in stderr, f"stderr {stderr!r} lacks {text!r}")


def uploads_stored(scene):
    """The (name, bytes) of each upload the device answered with 200."""
    return [(m.group(1), int(m.group(2))) for m in
            re.finditer(r"POST /upload from \S+: 200, stored hdd_tracks/(.*) \((\d+) bytes\)", scene.log())]


# The table. Each case: the device's part, the command, what must come out.

@case
def find_online(scene):
    scene.start_device()
    expect(scene.run("--find", bound=3), 0, out=DEVICE_IP + "\n", err="")
    scene.no_trace_of_the_window()


@case
def find_not_found(scene):
    scene.start_device("--no-discovery")
    result = scene.run("--find", bound=3)
    expect(result, 3, out="", err="No answer to the probe on UDP port 50050 within 1.2 s\n")
    check(result[3] >= 1.1, f"not found after {result[3]:.2f} s, before the window ended")


@case
def send_while_the_probe_is_ignored(scene):
    # --to: no broadcast; the ping of the named address finds the device.
    scene.start_device("--no-discovery")
    a = scene.file("a.mp3", 70000)
    expect(scene.run("--send", str(a), "--to", "127.0.0.1", bound=5), 0,
           out="Uploaded: a.mp3\nSent 1 of 1 file to VARDEK\n", err="")
    check("discovery probe" not in scene.log(), "a probe was sent: " + scene.log())
    check(scene.stored(b"a.mp3").read_bytes() == a.read_bytes(), "a.mp3 did not arrive whole")


@case
def to_unresolved(scene):
    # The reserved top-level name never resolves; the lookup is bounded.
    expect(scene.run("--find", "--to", "vardek.invalid", bound=2.4 + 2), 3, out="",
           err_has=["Cannot find the address of vardek.invalid, named on the command line: "])


@case
def to_refusing(scene):
    expect(scene.run("--find", "--to", DEVICE_IP, bound=3), 3, out="",
           err_has=[f"No answer from {DEVICE_IP}, named on the command line: "])


@case
def to_never_answering(scene):
    # The ping waits 1.5 s for the silent device, as in the window.
    scene.start_device("--hold", "/ping")
    result = scene.run("--update", "--to", DEVICE_IP, bound=1.5 * 2 + 1.5)
    expect(result, 3, out="", err_has=[f"No answer from {DEVICE_IP}, named on the command line: "])
    check(result[3] >= 1.4, f"gave up after {result[3]:.2f} s, before the ping's time-out")


@case
def dripping_answer(scene):
    # One byte a second: the ping's bound holds the whole answer too.
    scene.start_device("--mode", "/ping", "endless")
    expect(scene.run("--find", bound=1.2 + 2 * 1.5 + 1.5), 3, out="",
           err_has=[f"A reply came from {DEVICE_IP}, but its ping failed: "])


@case
def upload_errors(scene):
    scene.start_device("--answer", "/upload", "507", "disk full")
    a, b = scene.file("a.mp3", 10), scene.file("b.mp3", 10)
    expect(scene.run("--send", str(a), str(b), bound=5), 1,
           out="Upload error: disk full (a.mp3)\nUpload error: disk full (b.mp3)\nSent 0 of 2 files to VARDEK\n"
               "2 files failed, the first: Upload error: disk full (a.mp3)\n", err="")


@case
def lone_surrogate_in_the_answer(scene):
    # A Python device echoes a name it could not decode as a lone surrogate;
    # the answer is still an object whose "status" is "ok".
    scene.start_device("--answer", "/upload", "200", '{"status": "ok", "name": "caf\\udce9.mp3"}')
    a = scene.file("a.mp3", 10)
    expect(scene.run("--send", str(a), bound=5), 0, out="Uploaded: a.mp3\nSent 1 of 1 file to VARDEK\n", err="")


@case
def upload_connection_reset(scene):
    scene.start_device("--mode", "/upload", "reset")
    a = scene.file("a.mp3", 300000)
    result = scene.run("--json", "--send", str(a), bound=5)
    expect(result, 1, out_has=['"event":"file_result"', '"uploaded":false', '"line":"Error: '])
    check(uploads_stored(scene) == [], "an upload was stored")


@case
def shrinks_mid_upload(scene):
    # The device reads 8 MiB a second; the file loses its last quarter
    # while the part before it (more than the sockets' buffers hold) goes.
    scene.start_device("--streaming-forms", "--upload-rate", str(8 << 20))
    a = scene.file("a.flac", 32 << 20)
    program = scene.start("--send", str(a))
    time.sleep(0.5)
    with open(a, "r+b") as f:
        f.truncate(24 << 20)
    out, err = program.communicate(timeout=20)
    line = out.decode().splitlines()[0]
    check(program.returncode == 1, f"exit status {program.returncode}: {out!r} {err!r}")
    check(line.startswith("Error: ") and "shorter" in line, f"result line {line!r}")
    check(uploads_stored(scene) == [], "the cut file was stored as complete")


@case
def vanished_before_its_turn(scene):
    scene.start_device("--delay", "/upload", "800")
    a, b = scene.file("a.mp3", 10), scene.file("b.mp3", 10)
    # The list is read as the run goes: b is named only once a is on its way.
    program = scene.start("--send", "--files-from", "-", stdin=subprocess.PIPE)
    program.stdin.write(bytes(a) + b"\n")
    program.stdin.flush()
    deadline = time.monotonic() + 5
    while "/upload" not in scene.log():
        check(time.monotonic() < deadline, "a.mp3 never reached the device")
        time.sleep(0.02)
    b.unlink()
    program.stdin.write(bytes(b) + b"\n")
    program.stdin.close()
    program.wait(timeout=10)
    out, err = program.stdout.read(), program.stderr.read()
    check(program.returncode == 1, f"exit status {program.returncode}")
    check(out.decode() == "Uploaded: a.mp3\nSent 1 of 1 file to VARDEK\n", f"stdout {out!r}")
    check(err.decode() == f"skipped: {b} (no such file)\n", f"stderr {err!r}")


@case
def fifo_is_skipped(scene):
    scene.start_device()
    fifo = scene.work / "fifo"
    os.mkfifo(fifo)
    expect(scene.run("--send", str(fifo), bound=3), 1, out="Sent 0 of 0 files to VARDEK\n",
           err=f"skipped: {fifo} (not a regular file)\n")
    check("discovery probe" not in scene.log(), "nothing to send, yet the device was looked for")


@case
def invalid_utf8_names(scene):
    # A name is bytes, read whole from a NUL-separated list; a byte that is
    # no part of a UTF-8 character reaches the device as %XX, the rest as it
    # is, and shows on the terminal as U+FFFD.
    scene.start_device()
    names = [(b"caf\xe9.mp3", b"caf%E9.mp3"),
             (b"\xff\xfe odd.flac", b"%FF%FE odd.flac"),
             ("Björk – Jóga.flac".encode(), "Björk – Jóga.flac".encode())]
    paths = []
    for name, _ in names:
        path = scene.work / os.fsdecode(name)
        path.write_bytes(name * 100)
        paths.append(bytes(path))
    result = scene.run("--send", "--null", "--files-from", "-", stdin_bytes=b"\0".join(paths) + b"\0", bound=5)
    expect(result, 0, out="Uploaded: caf\ufffd.mp3\nUploaded: \ufffd\ufffd odd.flac\nUploaded: Björk – Jóga.flac\n"
                          "Sent 3 of 3 files to VARDEK\n")
    for name, arrives_as in names:
        check(scene.stored(arrives_as).read_bytes() == name * 100, f"{name!r} did not arrive whole as {arrives_as!r}")


@case
def print0_without_null(scene):
    # The whole input is one line: no file is opened up to its first NUL and
    # sent under the last path's name. One line points at --null.
    scene.start_device()
    paths = [bytes(scene.file(f"r{i}.mp3", 1000)) for i in range(3)]
    result = scene.run("--send", "--files-from", "-", stdin_bytes=b"\0".join(paths) + b"\0", bound=5)
    expect(result, 1, out="Sent 0 of 0 files to VARDEK\n")
    err = result[2]
    check(err.startswith("skipped: ") and err.endswith(" (holds a NUL byte: NUL-ended paths need --null)\n")
          and err.count("\n") == 1, f"stderr {err!r}")
    check(uploads_stored(scene) == [] and "discovery probe" not in scene.log(), "something was sent")


@case
def overlong_entry(scene):
    # 32 MiB without a line break, then a path: the entry is refused in one
    # line without being held, and the list goes on.
    scene.start_device()
    a = scene.file("a.mp3", 10)
    result = scene.run("--send", "--json", "--files-from", "-", stdin_bytes=b"x" * (32 << 20) + b"\n" + bytes(a) + b"\n",
                       bound=10)
    expect(result, 1)
    events = [json.loads(line) for line in result[1].splitlines()]
    check([e["event"] for e in events] == ["skipped", "found", "file_started", "file_result", "summary"],
          f"events {[e['event'] for e in events]}")
    check(events[0]["reason"] == "longer than a path can be (4096 bytes)", f"skipped {events[0]['reason']!r}")
    check(events[0]["path"] == "x" * 200 + "\u2026", f"skipped {events[0]['path'][:300]!r}")
    check(result[2].count("\n") == 1 and len(result[2]) < 300, f"stderr {result[2][:400]!r}")
    check(uploads_stored(scene) == [("a.mp3", 10)], f"stored {uploads_stored(scene)}")


@case
def list_is_a_folder(scene):
    # The folder opens; its first read fails: the list's failure is told and
    # the status says so.
    result = scene.run("--send", "--json", "--files-from", str(scene.work), bound=2)
    expect(result, 1)
    events = [json.loads(line) for line in result[1].splitlines()]
    check([e["event"] for e in events] == ["list_error", "summary"], f"events {events}")
    check(events[0]["list"] == str(scene.work) and events[0]["reason"] == os.strerror(errno.EISDIR),
          f"list_error {events[0]}")
    check(events[1]["exit_status"] == 1, f"summary {events[1]}")
    # Without --json the line has the prefix, as every other line.
    expect(scene.run("--send", "--files-from", str(scene.work), bound=2), 1, out="Sent 0 of 0 files to VARDEK\n",
           err=f"qel_vardek_gate: cannot read the list {scene.work}: {os.strerror(errno.EISDIR)}\n")


@case
def empty_list(scene):
    scene.start_device()
    expect(scene.run("--send", "--files-from", "/dev/null", bound=2), 0, out="Sent 0 of 0 files to VARDEK\n", err="")
    check("discovery probe" not in scene.log(), "an empty list looked for the device")


@case
def unreadable_list(scene):
    expect(scene.run("--send", "--files-from", str(scene.work / "none.txt"), bound=2), 2, out="",
           err_has=["cannot read the list " + str(scene.work / "none.txt") + ": "])


@case
def stderr_closed(scene):
    # Nothing the run opens may take standard error's place: the upload's
    # socket would then get the lines told meanwhile. While an upload is
    # held, descriptor 2 is the null device.
    scene.start_device("--hold", "/upload")
    a, b = scene.file("a.flac", 3 << 20), scene.file("b.flac", 3 << 20)
    program = scene.start("--send", str(a), stderr=subprocess.DEVNULL, preexec_fn=lambda: os.close(2))
    deadline = time.monotonic() + 5
    while "held without an answer" not in scene.log():
        check(time.monotonic() < deadline and program.poll() is None, "the upload never reached the device")
        time.sleep(0.02)
    standard_error = os.readlink(f"/proc/{program.pid}/fd/2")
    program.send_signal(signal.SIGTERM)
    program.communicate(timeout=10)
    check(standard_error == "/dev/null", f"descriptor 2 was {standard_error} during the upload")
    scene.stop()
    scene.start_device()
    result = scene.run("--send", str(a), str(scene.work / "missing"), str(b), stderr=subprocess.DEVNULL, bound=5,
                       preexec_fn=lambda: os.close(2))
    expect(result, 1, out="Uploaded: a.flac\nUploaded: b.flac\nSent 2 of 2 files to VARDEK\n")
    for f in (a, b):
        check(scene.stored(f.name.encode()).read_bytes() == f.read_bytes(), f"{f.name} did not arrive whole")


@case
def stdout_pipe_full(scene):
    # A pipe nobody reads: the run goes on, the rest of its output is given
    # up a bounded time after its end, and the status stays right.
    scene.start_device("--streaming-forms")
    files = [str(scene.file(f"t{i:03}.mp3", 10)) for i in range(400)]
    read_end, write_end = os.pipe()
    try:
        program = scene.start("--json", "--send", *files, stdout=write_end)
        os.close(write_end)
        program.wait(timeout=60)
    finally:
        os.close(read_end)
    check(program.returncode == 0, f"exit status {program.returncode}")
    check(len(uploads_stored(scene)) == 400, f"{len(uploads_stored(scene))} of 400 stored")


@case
def stdout_closed_sigpipe(scene):
    # A reader that has gone: no SIGPIPE ends the run.
    scene.start_device()
    files = [str(scene.file(f"t{i}.mp3", 10)) for i in range(20)]
    read_end, write_end = os.pipe()
    os.close(read_end)
    program = scene.start("--send", *files, stdout=write_end)
    os.close(write_end)
    program.wait(timeout=20)
    check(program.returncode == 0, f"exit status {program.returncode} (-13 is SIGPIPE)")
    check(len(uploads_stored(scene)) == 20, f"{len(uploads_stored(scene))} of 20 stored")


@case
def stdout_full(scene):
    # A write that fails for want of room is no success: the address or the
    # result lines were lost. One line says so, as GNU tools do at exit.
    scene.start_device()
    a = scene.file("a.mp3", 10)
    for arguments in (["--find"], ["--find", "--json"], ["--send", str(a)], ["--send", "--help"]):
        with open("/dev/full", "wb") as full:
            result = scene.run(*arguments, stdout=full, bound=5)
        expect(result, 1, err="qel_vardek_gate: write error: No space left on device\n")
    check(uploads_stored(scene) == [("a.mp3", 10)], f"stored {uploads_stored(scene)}")


def interrupted(scene, signal_number, json):
    scene.start_device("--hold", "/upload")
    a, b = scene.file("a.mp3", 100000), scene.file("b.mp3", 10)
    program = scene.start(*(["--json"] if json else []), "--send", str(a), str(b))
    deadline = time.monotonic() + 5
    while "held without an answer" not in scene.log():
        check(time.monotonic() < deadline, "the upload never reached the device: " + scene.log())
        time.sleep(0.02)
    began = time.monotonic()
    program.send_signal(signal_number)
    out, err = program.communicate(timeout=10)
    took = time.monotonic() - began
    check(program.returncode == 130, f"exit status {program.returncode}")
    check(took < 1.0, f"ended {took:.2f} s after the signal")
    check(err.decode() == "Interrupted.\n", f"stderr {err!r}")
    return out.decode()


@case
def interrupt_sigint(scene):
    out = interrupted(scene, signal.SIGINT, False)
    check(out == "Sent 0 of 1 file to VARDEK\n", f"stdout {out!r}")
    check(uploads_stored(scene) == [], "an upload was stored")


@case
def interrupt_sigterm_json(scene):
    out = interrupted(scene, signal.SIGTERM, True)
    last = out.splitlines()[-1]
    check('"event":"summary"' in last and '"interrupted":true' in last and '"exit_status":130' in last
          and '"sent":0' in last, f"last event {last!r}")
    check('"file_result"' not in out, "a result was told for the held upload: " + out)


@case
def interrupt_sighup(scene):
    # The terminal closed under an SSH session: ended as Ctrl+C ends it.
    out = interrupted(scene, signal.SIGHUP, False)
    check(out == "Sent 0 of 1 file to VARDEK\n", f"stdout {out!r}")
    check(uploads_stored(scene) == [], "an upload was stored")


@case
def interrupt_sigquit(scene):
    out = interrupted(scene, signal.SIGQUIT, True)
    last = out.splitlines()[-1]
    check('"event":"summary"' in last and '"interrupted":true' in last and '"exit_status":130' in last,
          f"last event {last!r}")


@case
def send_file_urls(scene):
    # A FILE and a list's line as file:// URLs, as the window takes them.
    scene.start_device()
    a, c = scene.file("a b.mp3", 10), scene.file("c%.mp3", 10)
    url_of = lambda path: "file://" + str(path).replace("%", "%25").replace(" ", "%20")
    listing = scene.work / "list.txt"
    listing.write_text(url_of(c) + "\n")
    expect(scene.run("--send", url_of(a), "--files-from", str(listing), bound=4), 0,
           out="Uploaded: a b.mp3\nUploaded: c%.mp3\nSent 2 of 2 files to VARDEK\n", err="")
    for f in (a, c):
        check(scene.stored(f.name.encode()).read_bytes() == f.read_bytes(), f"{f.name} did not arrive")


USAGE_HINT = "Try 'qel_vardek_gate --help' for more information.\n"


@case
def options_as_typed(scene):
    # Each mistake named as it was typed, in both modes, with the prefix and
    # the hint; nothing is looked for or sent.
    for arguments, line in (
            (["--find", "--files-from", "x"], "options '--find' and '--files-from' can't be combined"),
            (["--find", "--to", "::1"], "option '--to' takes an IPv4 address or a host name, not '::1'"),
            (["--find", "--to", "127.0.0.1:5050"],
             "option '--to' takes an IPv4 address or a host name, not '127.0.0.1:5050'"),
            (["--find", "--to", "a", "--to", "b"], "option '--to' given twice"),
            (["--to", "--find"], "option '--to' needs a value, not '--find'"),
            (["--to=", "a.mp3"], "option '--to' needs a value"),
            (["--to", "a", "--to=b", "a.mp3"], "option '--to' given twice")):
        expect(scene.run(*arguments, bound=2), 2, out="", err="qel_vardek_gate: " + line + "\n" + USAGE_HINT)
    for arguments in (["--bogus", "--to=", "--help"], ["--find", "--to", "::1", "--help"]):
        code, out, err, _ = scene.run(*arguments, bound=2)
        check(code == 0 and out.startswith("Usage: qel_vardek_gate") and err == "", f"{arguments}: {code} {err!r}")
    scene.no_trace_of_the_window()


@case
def no_display(scene):
    # A window asked for where there is no display: one line, and status 1,
    # instead of Qt's abort.
    a = scene.file("song.flac", 10)
    expect(scene.run(str(a), bound=5), 1, out="",
           err="qel_vardek_gate: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "'--send FILE...' sends without one\n")


@case
def progress_on_a_terminal(scene):
    # Standard error a terminal: one line redrawn in place, at most ten
    # times a second; standard output keeps only the result lines.
    # 40 MiB at 10 MiB a second: far more than the sockets' buffers hold.
    scene.start_device("--streaming-forms", "--upload-rate", str(10 << 20))
    a = scene.file("a.flac", 40 << 20)
    primary, secondary = pty.openpty()
    began = time.monotonic()
    program = scene.start("--send", str(a), stderr=secondary)
    os.close(secondary)
    shown = b""
    while True:
        ready, _, _ = select.select([primary], [], [], 10)
        check(ready, "the terminal heard nothing for 10 s")
        try:
            piece = os.read(primary, 65536)
        except OSError:
            break
        if not piece:
            break
        shown += piece
    program.wait(timeout=20)
    took = time.monotonic() - began
    os.close(primary)
    out = program.stdout.read().decode()
    check(program.returncode == 0, f"exit status {program.returncode}")
    check(out == "Uploaded: a.flac\nSent 1 of 1 file to VARDEK\n", f"stdout {out!r}")
    text = shown.decode("utf-8", "replace")
    draws = [d for d in text.split("\r") if d.strip().startswith("a.flac")]
    check(len(draws) >= 5, f"only {len(draws)} progress lines: {text!r}")
    check(len(draws) <= 10 * took + 3, f"{len(draws)} progress lines in {took:.1f} s")
    check(any(" / 40.0 MB" in d and "/s" in d and " left" in d for d in draws), f"no rate or time left: {draws}")
    check("\n" not in text.replace("\r\n", ""), "the progress took more than one line: " + repr(text))
    check(text.endswith("\r") and text.split("\r")[-2].strip() == "",
          "the progress line was not wiped at the end: " + repr(text[-100:]))


def on_a_terminal(scene, *arguments, tee=False, columns=80, bound=20):
    """Runs the program with standard error on a terminal of `columns` and
    standard output on a pipe, which with `tee` is copied on to the same
    terminal as it comes, as `| tee run.log` does: (status, stdout, the
    terminal)."""
    terminal = Terminal(columns=columns)
    program = scene.start(*arguments, stderr=terminal.secondary)
    try:
        out = terminal.watch(program, tee=tee, bound=bound)
    except TimeoutError as error:
        raise Failure(str(error))
    return program.returncode, out.decode("utf-8", "replace"), terminal


@case
def wide_name_on_a_terminal(scene):
    # 40 CJK characters: 80 columns for the name alone. The line is cut by
    # the columns it takes, so that each redraw stays on its one row.
    scene.start_device("--streaming-forms", "--upload-rate", str(10 << 20))
    name = "東京の夜景と横浜の港の写真を集めたアルバムの曲と大阪の街の音を録った長い名前です.flac"
    a = scene.file(name, 30 << 20)
    status, out, terminal = on_a_terminal(scene, "--send", str(a))
    check(status == 0, f"exit status {status}")
    check(out == f"Uploaded: {name}\nSent 1 of 1 file to VARDEK\n", f"stdout {out!r}")
    draws = [d for d in terminal.drawn.split("\r") if d.startswith("東京")]
    check(len(draws) >= 5, f"only {len(draws)} progress lines: {terminal.drawn!r}")
    for draw in draws:
        taken = sum(columns_of(c) for c in draw)
        check(taken == 79, f"a progress line of {taken} columns on 80: {draw!r}")
    check(any("…  " in d and " / 30.0 MB" in d and " left" in d for d in draws), f"no cut name: {draws}")
    check(terminal.screen.wraps == 0 and not terminal.screen.controls and not terminal.screen.escapes,
          f"{terminal.screen.wraps} wrapped rows, controls {terminal.screen.controls + terminal.screen.escapes}")
    check(terminal.screen.rows() == [], f"rows left behind: {terminal.screen.rows()}")


@case
def results_on_their_own_rows_with_stdout_piped(scene):
    # `--send a b c | tee run.log`: each result line reaches the screen by
    # tee, after the program has written it. The next file's progress line
    # must leave its row to it.
    scene.start_device("--streaming-forms", "--upload-rate", str(10 << 20))
    files = [scene.file(n, 8 << 20) for n in ("one.mp3", "two.mp3", "three.mp3")]
    status, out, terminal = on_a_terminal(scene, "--send", *map(str, files), tee=True)
    results = ["Uploaded: one.mp3", "Uploaded: two.mp3", "Uploaded: three.mp3", "Sent 3 of 3 files to VARDEK"]
    check(status == 0, f"exit status {status}")
    check(out == "".join(r + "\n" for r in results), f"stdout {out!r}")
    check(sum(1 for d in terminal.drawn.split("\r") if d.startswith(("two.mp3  ", "three.mp3  "))) >= 2,
          f"no progress line for the later files: {terminal.drawn!r}")
    check(terminal.screen.rows() == results and terminal.screen.wraps == 0,
          f"the screen shows {terminal.screen.rows()}")


@case
def commands(scene):
    scene.start_device("--answer", "/restart", "503", "busy updating")
    expect(scene.run("--update", bound=3), 0, out="Update command sent.\n", err="")
    expect(scene.run("--restart", bound=3), 1, out="Restart error: busy updating\n", err="")


@case
def beside_a_running_window(scene):
    # The one-window lock held by a running copy changes nothing for a
    # command: it neither waits for it nor hands anything over.
    scene.start_device()
    lock = open(scene.runtime / "qel_vardek_gate.lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    a = scene.file("a.mp3", 10)
    expect(scene.run("--send", str(a), bound=4), 0, out="Uploaded: a.mp3\nSent 1 of 1 file to VARDEK\n", err="")
    check(sorted(p.name for p in scene.runtime.iterdir()) == ["qel_vardek_gate.lock"], "a socket appeared")


@case
def usage(scene):
    code, out, err, _ = scene.run("--help", bound=2)
    check(code == 0 and err == "", f"--help: {code} {err!r}")
    for option in ("--send FILE...", "--files-from LIST", "--null", "--find", "--update", "--restart", "--json",
                   "--to HOST", "130 interrupted"):
        check(option in out, f"--help lacks {option}")
    expect(scene.run("--send", "--bogus", bound=2), 2, out="",
           err="qel_vardek_gate: unknown option '--bogus'\nTry 'qel_vardek_gate --help' for more information.\n")
    expect(scene.run("--find", "--send", "a", bound=2), 2, out="",
           err_has=["options '--find' and '--send' can't be combined"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", nargs="?", choices=sorted(CASES))
    parser.add_argument("--bin", help="the build's bin folder")
    parser.add_argument("--list", action="store_true", help="print the cases' names")
    arguments = parser.parse_args()
    if arguments.list:
        print("\n".join(CASES))
        return 0
    if not arguments.case or not arguments.bin:
        parser.error("CASE and --bin are needed")
    try:
        socket.if_nametoindex("v0")
    except OSError:
        print("cli_e2e.py: run me inside tools/private-lan", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="qvg-cli-e2e-") as work:
        scene = Scene(arguments.bin, work)
        try:
            CASES[arguments.case](scene)
        except Failure as failure:
            print(f"FAIL {arguments.case}: {failure}", file=sys.stderr)
            print("device log:\n" + scene.log(), file=sys.stderr)
            return 1
        finally:
            scene.stop()
    print(f"ok {arguments.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
