#!/usr/bin/python3
"""The Windows program's console twin under Wine's console: `wine cmd /c`
with the bare name, as a user types it in cmd, beside the Linux build's
simulated device on the fixed ports. Checks that the console runs
qel_vardek_gate.com (found before the .exe through PATHEXT), waits for it,
shows its lines and gets its exit status, for the commands without a window,
--help, --version and a wrong option; that a start for the window hands
its command line to the .exe beside it and ends at once; and, with Wine's
console drawn on a pseudo-terminal, that the progress line of a wide name
stays on its row and that result lines piped on to the same terminal stand
on rows of their own.

    tools/private-lan tools/wine-run wine_console.py --bin BUILD/windows/bin --device LINUX/qvg_sim_device
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "testsupport"))
from terminal_screen import Terminal, columns_of  # noqa: E402

ESCAPE = re.compile(r"\x1b\[[0-9;?]*[@-~]")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def console(folder, line, timeout=30):
    """Runs `line` in Wine's cmd in `folder`; what the console showed, with
    the exit status cmd reported after it."""
    result = subprocess.run(["wine", "cmd", "/c", f"{line} & echo status=%ERRORLEVEL%"], cwd=folder,
                            capture_output=True, timeout=timeout)
    out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
    found = re.search(r"status=(\d+)\s*$", out)
    check(found, f"{line}: no status in {out!r}")
    return int(found.group(1)), out[:found.start()] + result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")


def on_a_terminal(bin_dir, *arguments, tee=False):
    """The twin with its console on a terminal of 80 columns (Wine's console
    draws on the terminal it was started on) and standard output on a pipe,
    which with `tee` is copied on to the same terminal as it comes: (status,
    stdout, the terminal)."""
    terminal = Terminal(columns=80)
    program = subprocess.Popen(["wine", str(bin_dir / "qel_vardek_gate.com"), *arguments], stdin=terminal.secondary,
                               stdout=subprocess.PIPE, stderr=terminal.secondary)
    try:
        out = terminal.watch(program, tee=tee, bound=60)
    except TimeoutError as error:
        raise Failure(str(error))
    return program.returncode, out.decode("utf-8", "replace"), terminal


def progress_on_the_console(bin_dir, work):
    name = "東京の夜景と横浜の港の写真を集めたアルバムの曲と大阪の街の音を録った長い名前です.flac"
    music = work / name
    music.write_bytes(os.urandom(20 << 20))
    status, out, terminal = on_a_terminal(bin_dir, "--send", windows_path(music))
    check(status == 0 and out == f"Uploaded: {name}\nSent 1 of 1 file to VARDEK\n", f"wide name: {status} {out!r}")
    draws = [ESCAPE.sub("", d) for d in terminal.drawn.split("\r")]
    draws = [d for d in draws if d.startswith("東京")]
    check(len(draws) >= 3, f"only {len(draws)} progress lines: {terminal.drawn!r}")
    for draw in draws:
        taken = sum(columns_of(c) for c in draw.rstrip())
        check(taken <= 79, f"a progress line of {taken} columns on 80: {draw!r}")
    check(terminal.screen.wraps == 0 and terminal.screen.rows() == [],
          f"the progress left {terminal.screen.rows()}, {terminal.screen.wraps} wrapped")

    files = []
    for file_name in ("one.mp3", "two.mp3", "three.mp3"):
        (work / file_name).write_bytes(os.urandom(8 << 20))
        files.append(windows_path(work / file_name))
    status, out, terminal = on_a_terminal(bin_dir, "--send", *files, tee=True)
    results = ["Uploaded: one.mp3", "Uploaded: two.mp3", "Uploaded: three.mp3", "Sent 3 of 3 files to VARDEK"]
    check(status == 0 and out == "".join(r + "\n" for r in results), f"piped: {status} {out!r}")
    check(terminal.screen.rows() == results and terminal.screen.wraps == 0,
          f"piped on to the terminal, the screen shows {terminal.screen.rows()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the Windows build's bin folder")
    parser.add_argument("--device", required=True, help="the Linux build's qvg_sim_device")
    arguments = parser.parse_args()
    bin_dir = Path(arguments.bin)
    with tempfile.TemporaryDirectory(prefix="qvg-wine-console-") as work:
        work = Path(work)
        device = None
        try:
            def start_device(*options):
                log = work / "device.log"
                process = subprocess.Popen([arguments.device, "--data-dir", str(work / "device"), *options],
                                           stdout=open(log, "w"), stderr=subprocess.STDOUT)
                deadline = time.monotonic() + 10
                while "listening on" not in log.read_text():
                    check(process.poll() is None and time.monotonic() < deadline, "the device did not start")
                    time.sleep(0.02)
                return process

            status, shown = console(bin_dir, "qel_vardek_gate --version")
            check(status == 0 and shown.strip() == "qel_vardek_gate 0.1.0", f"--version: {status} {shown!r}")
            status, shown = console(bin_dir, "qel_vardek_gate --help")
            check(status == 0 and "--send FILE..." in shown and "--to HOST" in shown, f"--help: {status} {shown!r}")
            status, shown = console(bin_dir, "qel_vardek_gate --bogus")
            check(status == 2 and "unknown option '--bogus'" in shown, f"--bogus: {status} {shown!r}")
            # One reading of the options for the window and the commands:
            # each mistake as typed, --help winning wherever it stands.
            for line, said in (("--find --files-from x", "options '--find' and '--files-from' can't be combined"),
                               ("--find --to ::1", "option '--to' takes an IPv4 address or a host name, not '::1'"),
                               ("--to --find", "option '--to' needs a value, not '--find'"),
                               ("--to= a.mp3", "option '--to' needs a value")):
                status, shown = console(bin_dir, "qel_vardek_gate " + line)
                check(status == 2 and said in shown, f"{line}: {status} {shown!r}")
            status, shown = console(bin_dir, "qel_vardek_gate --bogus --help")
            check(status == 0 and "--send FILE..." in shown, f"--bogus --help: {status} {shown!r}")

            # Not found: the console waits out the listening window for the status.
            began = time.monotonic()
            status, shown = console(bin_dir, "qel_vardek_gate --find")
            check(status == 3 and "No answer to the probe on UDP port 50050 within 1.2 s" in shown,
                  f"--find alone: {status} {shown!r}")
            check(time.monotonic() - began >= 1.1, "the console did not wait for the listening window")

            device = start_device()
            status, shown = console(bin_dir, "qel_vardek_gate --find")
            check(status == 0 and shown.strip() == "10.77.0.1", f"--find: {status} {shown!r}")
            # An answer that can't be written is no success: the address
            # written to a full disk (Wine's way to Linux's /dev/full), as the
            # help is.
            for line in ("qel_vardek_gate --find", "qel_vardek_gate --help"):
                status, shown = console(bin_dir, line + " > Z:\\dev\\full")
                check(status == 1 and "qel_vardek_gate: write error: " in shown and "10.77.0.1" not in shown,
                      f"{line} to a full disk: {status} {shown!r}")
            # No blank in the names: quotes do not survive Wine's way from a
            # Linux argument vector to cmd's command line.
            music = work / "Björk–Jóga.flac"
            music.write_bytes(os.urandom(300000))
            status, shown = console(bin_dir, f"qel_vardek_gate --send {windows_path(music)} {windows_path(work)}")
            check(status == 1, f"--send with a folder: {status} {shown!r}")
            check("Uploaded: Björk–Jóga.flac" in shown and "Sent 1 of 1 file to VARDEK" in shown
                  and "(a folder)" in shown, f"--send: {shown!r}")
            stored = work / "device" / "hdd_tracks" / music.name
            check(stored.read_bytes() == music.read_bytes(), "the file did not arrive whole under its name")
            # file:// URLs, as an argument and as a list's line, as the window
            # takes them: "file:///Z:/…" names Z:\….
            by_url, listed = work / "by-url.mp3", work / "listed.mp3"
            for f in (by_url, listed):
                f.write_bytes(os.urandom(1000))
            url_of = lambda path: "file:///" + windows_path(path).replace("\\", "/")
            (work / "list.txt").write_text(url_of(listed) + "\r\n")
            status, shown = console(
                bin_dir, f"qel_vardek_gate --send {url_of(by_url)} --files-from {windows_path(work / 'list.txt')}")
            check(status == 0 and "Uploaded: by-url.mp3" in shown and "Uploaded: listed.mp3" in shown,
                  f"--send with file URLs: {status} {shown!r}")
            status, shown = console(bin_dir, "qel_vardek_gate --update --json")
            check(status == 0 and '"event":"command_result"' in shown and "Update command sent." in shown,
                  f"--update --json: {status} {shown!r}")
            device.send_signal(signal.SIGTERM)
            device.wait(10)

            # 10 MiB a second: the files take long enough for several redraws.
            device = start_device("--streaming-forms", "--upload-rate", str(10 << 20))
            progress_on_the_console(bin_dir, work)
            device.send_signal(signal.SIGTERM)
            device.wait(10)

            # --to while the device ignores the probe.
            device = start_device("--no-discovery")
            status, shown = console(bin_dir, f"qel_vardek_gate --to 127.0.0.1 --send {windows_path(music)}")
            check(status == 0 and "Sent 1 of 1 file to VARDEK" in shown, f"--to: {status} {shown!r}")
            check("discovery probe" not in (work / "device.log").read_text(), "a probe was sent")

            # For the window the twin starts the .exe beside it with the same
            # command line and ends at once. Here the .exe is Wine's cmd, which
            # the arguments tell to make a folder, so that it shows it ran.
            stand_in = work / "stand-in"
            stand_in.mkdir()
            shutil.copy(bin_dir / "qel_vardek_gate.com", stand_in)
            for dll in bin_dir.glob("*.dll"):
                shutil.copy(dll, stand_in)
            system32 = Path(os.environ["WINEPREFIX"]) / "drive_c/windows/system32"
            shutil.copy(system32 / "cmd.exe", stand_in / "qel_vardek_gate.exe")
            status, shown = console(stand_in, "qel_vardek_gate /c mkdir made-by-the-window")
            check(status == 0, f"the window's start: {status} {shown!r}")
            deadline = time.monotonic() + 10
            while not (stand_in / "made-by-the-window").is_dir():
                check(time.monotonic() < deadline, "the .exe beside the twin never ran with its arguments")
                time.sleep(0.05)
        except Failure as failure:
            print(f"FAIL: {failure}", file=sys.stderr)
            return 1
        finally:
            if device and device.poll() is None:
                device.send_signal(signal.SIGTERM)
                device.wait(10)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
