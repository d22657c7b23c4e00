#!/usr/bin/python3
"""The commands' uploads against receivers this project did not write: the
device's HTTP side on Werkzeug, aiohttp, python-multipart or PHP's built-in
server (cli/tests/receivers/), each started once on port 5050, and one run of
`--send --json --to 127.0.0.1` over the whole table of odd names and sizes
below. Each row checks what arrived against what the manual page says the
device receives: the bytes (sha256) and the name the receiver's parser
reported and stored; where a parser can't take a name, the row says what it
does instead and checks exactly that.

    tools/private-lan cli/tests/receivers_e2e.py RECEIVER --bin BUILD/bin [--large]
    tools/private-lan tools/wine-run cli/tests/receivers_e2e.py RECEIVER --bin BUILD/windows/bin --wine

--large adds a sparse file of 2 GiB and a byte; --wine runs the Windows
program under Wine's cmd, the files named in a list (the rows whose names a
Windows file system can hold).
docs/receivers.md holds the table's outcomes, receiver by case.
"""

import argparse
import hashlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unicodedata
import urllib.request
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
RECEIVERS_DIR = HERE / "receivers"
PORT = 5050
LARGE_SIZE = (2 << 30) + 1


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


@dataclass(frozen=True)
class Row:
    name: str  # the row's own, in what a failure prints
    file_name: bytes
    size: int = 1000
    # Why the row is left out under Wine, where it is.
    not_on_windows: str = ""


JOGA = "Jóga.flac"
NOT_IN_A_WINDOWS_NAME = "Windows' file systems hold no '\"', '\\' (the folders' separator) or control character in a name"
NO_LONE_SURROGATE_UNDER_WINE = (
    "a Windows name is UTF-16, with no byte that is not UTF-8; its kin there, a lone surrogate, can't be made under "
    "Wine, which reads each such byte of a Linux name, and the three bytes of a surrogate, as U+FFFD")
ROWS = [
    Row("spaces", b"A Night at the Opera.flac"),
    Row("semicolon", b"Side A; Side B.mp3"),
    Row("apostrophe", b"Don't Stop Me Now.mp3"),
    Row("double_quote", b'The "Best" Of.mp3', not_on_windows=NOT_IN_A_WINDOWS_NAME),
    Row("backslash", b"AC\\DC.mp3", not_on_windows=NOT_IN_A_WINDOWS_NAME),
    Row("leading_backslash", b"\\Intro.mp3", not_on_windows=NOT_IN_A_WINDOWS_NAME),
    Row("nfc_accent", unicodedata.normalize("NFC", JOGA).encode()),
    Row("nfd_accent", unicodedata.normalize("NFD", JOGA).encode()),
    Row("cjk", "日本語の曲.mp3".encode()),
    Row("latin1_byte", b"caf\xe9.mp3", not_on_windows=NO_LONE_SURROGATE_UNDER_WINE),
    Row("control_character", b"line\nbreak.mp3", not_on_windows=NOT_IN_A_WINDOWS_NAME),
    # 125 two-byte characters and x.mp3: 255 bytes, as long as a Linux name
    # can be, 130 characters.
    Row("name_of_255_bytes", ("ü" * 125 + "x.mp3").encode()),
    Row("size_0", b"empty.mp3", 0),
    Row("size_1", b"one byte.mp3", 1),
    Row("size_1_mib_and_1", b"mebibyte.flac", (1 << 20) + 1),
]
LARGE_ROW = Row("sparse_2_gib_and_1", b"sparse.bin", LARGE_SIZE)


def device_receives(file_name):
    """The file name in the part's header, as the manual page says the
    device receives it: '"' as %22, a backslash doubled, a control
    character or a byte that is no part of a valid UTF-8 character as %XX,
    every other byte as it is."""
    received = bytearray()
    # surrogateescape turns each byte that is no part of a valid UTF-8
    # character, and only those, into U+DC80..U+DCFF.
    for character in file_name.decode("utf-8", "surrogateescape"):
        code = ord(character)
        if 0xDC80 <= code <= 0xDCFF:
            received += b"%%%02X" % (code - 0xDC00)
        elif character == '"':
            received += b"%22"
        elif character == "\\":
            received += b"\\\\"
        elif code < 0x20 or code == 0x7F:
            received += b"%%%02X" % code
        else:
            received += character.encode()
    return bytes(received)


def quoted_string_read(header_text):
    """What a parser that reads the header's quoted string as HTTP defines
    it makes of it: a backslash takes the next byte as it is."""
    read = bytearray()
    escaped = False
    for byte in header_text:
        if byte == 0x5C and not escaped:
            escaped = True
            continue
        read.append(byte)
        escaped = False
    return bytes(read)


@dataclass(frozen=True)
class Outcome:
    """What a receiver makes of a row: the name it stores the file under,
    and why when that is not the name the device receives."""
    stored: bytes
    why: str = ""


# Where a receiver's parser does not store a name as the device receives
# it: what it does instead, and why.
DEPARTURES = {
    ("php", "backslash"): Outcome(
        b"DC.mp3", why="PHP keeps only what follows a name's last backslash or slash (as of a browser that sent a "
        "Windows path), so AC\\DC.mp3 is stored as DC.mp3"),
    ("php", "leading_backslash"): Outcome(
        b"Intro.mp3", why="PHP keeps only what follows the last backslash: \\Intro.mp3 is stored as Intro.mp3"),
    ("werkzeug", "leading_backslash"): Outcome(
        b"\\\\Intro.mp3", why="Werkzeug takes a quoted file name that begins with two backslashes for a Windows "
        "share's path and leaves it as it is, unread: \\Intro.mp3 is stored as \\\\Intro.mp3"),
    ("aiohttp", "leading_backslash"): Outcome(
        b"Intro.mp3", why="aiohttp drops the backslashes and slashes a quoted file name begins with: \\Intro.mp3 "
        "is stored as Intro.mp3"),
}


def expected(receiver, row):
    return DEPARTURES.get((receiver, row.name), Outcome(quoted_string_read(device_receives(row.file_name))))


def python(script):
    return ["/usr/bin/python3", "-B", str(RECEIVERS_DIR / script)]


def php_command(folder):
    return ["/usr/bin/php", "-S", f"0.0.0.0:{PORT}", "-d", "upload_max_filesize=8G", "-d", "post_max_size=8G", "-d",
            f"upload_tmp_dir={folder}", "-d", "max_file_uploads=4", str(RECEIVERS_DIR / "php_receiver.php")]


# Each receiver: how to start it with the folder it stores into.
RECEIVERS = {
    "werkzeug": lambda folder: python("werkzeug_receiver.py") + [str(folder)],
    "aiohttp": lambda folder: python("aiohttp_receiver.py") + [str(folder)],
    "multipart": lambda folder: python("multipart_receiver.py") + [str(folder)],
    "php": php_command,
}


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            digest.update(block)
    return digest.hexdigest()


def make_file(path, size):
    if size < LARGE_SIZE:
        path.write_bytes(os.urandom(size))
        return
    # Sparse, with bytes of its own at the start, across the 2 GiB mark and
    # at the end, so that a byte out of place shows in the digest.
    with open(path, "wb") as f:
        f.truncate(size)
        for offset in (0, (1 << 31) - 4096, size - 4096):
            f.seek(offset)
            f.write(os.urandom(min(4096, size - offset)))


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


# No proxy from the environment: the receiver is in this namespace.
DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))


class Receiver:
    """A receiver on port 5050, answering its ping, storing into a folder
    of its own."""

    def __init__(self, name, work):
        self.folder = work / "received"
        self.folder.mkdir()
        self.log_path = work / "receiver.log"
        environment = dict(os.environ, RECEIVER_FOLDER=str(self.folder), TMPDIR=str(work))
        self.process = subprocess.Popen(RECEIVERS[name](self.folder), cwd=work, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=open(self.log_path, "w"),
                                        stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while True:
            check(self.process.poll() is None, f"{name} ended at its start: {self.log()}")
            try:
                with DIRECT.open(f"http://127.0.0.1:{PORT}/ping", timeout=1) as answer:
                    body = answer.read()
                    check(json.loads(body) == {"status": "ok"}, f"the ping answered {body!r}")
                    return
            except OSError:
                check(time.monotonic() < deadline, f"{name} did not answer its ping within 10 s: {self.log()}")
                time.sleep(0.05)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def stored(self):
        """Every file the receiver left in its folder, by its path below it."""
        return {bytes(p.relative_to(self.folder)): p for p in map(Path, self._walk()) if p.is_file()}

    def _walk(self):
        for top, _, names in os.walk(os.fsencode(self.folder)):
            for name in names:
                yield os.fsdecode(os.path.join(top, name))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def send(arguments, paths, work):
    """One run over all the rows' files: the file_result events, in order."""
    bin_dir = Path(arguments.bin).resolve()
    options = ["--json", "--to", "127.0.0.1", "--send"]
    if arguments.wine:
        # Under Wine, the status of a program started from Linux is at times
        # lost: the wineserver kills the Unix process (-9) a moment after
        # the Windows one has ended with its status. Wine's cmd reads that
        # status, and a list keeps the names clear of cmd's quoting.
        listing = work / "files.txt"
        listing.write_bytes(b"".join(windows_path(p).encode() + b"\r\n" for p in paths))
        line = f"qel_vardek_gate.com {' '.join(options)} --files-from {windows_path(listing)}"
        command = ["wine", "cmd", "/c", f"{line} & echo status=%ERRORLEVEL%"]
    else:
        command = [str(bin_dir / "qel_vardek_gate"), *options, *map(str, paths)]
    environment = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        environment.pop(name, None)
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    environment["XDG_RUNTIME_DIR"] = str(runtime)
    try:
        run = subprocess.run(command, cwd=bin_dir, env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=120)
    except subprocess.TimeoutExpired:
        raise Failure("the run did not end within 120 s")
    out = run.stdout.decode("utf-8")
    status = run.returncode
    if arguments.wine:
        lines = out.rstrip().splitlines()
        check(lines and lines[-1].startswith("status="), f"no status from cmd: {out!r}")
        status, out = int(lines[-1].removeprefix("status=")), "\n".join(lines[:-1])
    events = [json.loads(line) for line in out.splitlines() if line.strip()]
    results = [e for e in events if e["event"] == "file_result"]
    check(len(results) == len(paths),
          f"{len(results)} results for {len(paths)} files (status {status}):\n{out}{run.stderr.decode(errors='replace')}")
    summary = events[-1]
    check(summary["event"] == "summary", f"the run ended with {summary}")
    failed = sum(not r["uploaded"] for r in results)
    check(status == summary["exit_status"] == (1 if failed else 0),
          f"exit status {status} ({summary['exit_status']} in the summary) with {failed} failed")
    return results


def check_row(receiver, row, source, result, stored):
    """Checks one row's result and what was stored; None or why it failed.
    Takes what it checked out of `stored`."""
    outcome = expected(receiver, row)
    if not result["uploaded"] or result["status"] != 200:
        return f"not uploaded: {result['line']!r}"
    if not result["line"].startswith("Uploaded: "):
        return f"the result line is {result['line']!r}"
    kept = stored.pop(b"hdd_tracks/" + outcome.stored, None)
    if kept is None:
        return f"nothing stored as {outcome.stored!r}"
    if kept.stat().st_size != row.size:
        return f"stored with {kept.stat().st_size} of {row.size} bytes"
    if sha256(kept) != sha256(source):
        return "stored with other bytes than the file's"
    return None


def run_table(arguments):
    rows = ROWS + ([LARGE_ROW] if arguments.large else [])
    left_out = [row for row in rows if arguments.wine and row.not_on_windows]
    rows = [row for row in rows if row not in left_out]
    with tempfile.TemporaryDirectory(prefix=f"qvg-receiver-{arguments.receiver}-") as work:
        work = Path(work)
        sources = work / "files"
        sources.mkdir()
        paths = []
        for row in rows:
            path = sources / os.fsdecode(row.file_name)
            make_file(path, row.size)
            paths.append(path)
        receiver = Receiver(arguments.receiver, work)
        try:
            began = time.monotonic()
            results = send(arguments, paths, work)
            took = time.monotonic() - began
            stored = receiver.stored()
            failures = 0
            for row, path, result in zip(rows, paths, results):
                why = check_row(arguments.receiver, row, path, result, stored)
                failures += why is not None
                outcome = expected(arguments.receiver, row)
                print(f"{'FAIL' if why else 'ok'} {arguments.receiver} {row.name}"
                      + (f": {why}" if why else f" ({outcome.why})" if outcome.why else ""))
            for row in left_out:
                print(f"left out {row.name}: {row.not_on_windows}")
            if stored:
                failures += 1
                print(f"FAIL {arguments.receiver}: stored beyond the table: {sorted(stored)}")
        finally:
            receiver.stop()
        if failures:
            print(f"receiver's log:\n{receiver.log()}", file=sys.stderr)
            return 1
        print(f"ok {arguments.receiver}: {len(rows)} rows, the run took {took:.2f} s")
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("receiver", nargs="?", choices=sorted(RECEIVERS))
    parser.add_argument("--bin", help="the build's bin folder")
    parser.add_argument("--wine", action="store_true", help="the Windows build, under the surrounding wine-run")
    parser.add_argument("--large", action="store_true", help=f"a sparse file of {LARGE_SIZE} bytes too")
    arguments = parser.parse_args()
    if not arguments.receiver or not arguments.bin:
        parser.error("RECEIVER and --bin are needed")
    try:
        socket.if_nametoindex("v0")
    except OSError:
        print("receivers_e2e.py: run me inside tools/private-lan", file=sys.stderr)
        return 2
    try:
        return run_table(arguments)
    except Failure as failure:
        print(f"FAIL {arguments.receiver}: {failure}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
