#!/usr/bin/python3
"""tools/progress.sh's with_progress, as the long builds use it: a command
that writes ninja's "[N/M]" lines into its log is reported every second here
(QVG_PROGRESS_SECONDS=1) as steps done of all with the time so far; plain
lines when the output is not a terminal, one line redrawn in place on a
terminal (a pseudo-terminal here), left standing at the end; a command that
ends before the first report says nothing; the command's status is kept.
The steps stay shown while the command writes other lines after its build
(an install's), and with --elapsed only the time so far is shown."""

import os
import pathlib
import pty
import re
import subprocess
import sys
import tempfile

TOOLS = pathlib.Path(__file__).resolve().parents[1]
# Four steps, 0.6 s apart, then the given status.
STEPS = 'step() { printf "[%d/4] Building %s\\n" "$1" "$1"; sleep 0.6; }; sleep 0.6; step 1; step 2; step 3; step 4'
# The steps, then more than the report ever read at once of other lines, as
# Qt's install writes them after its build.
INSTALL = STEPS + '; for i in $(seq 3000); do echo "-- Installing: /opt/qt/include/QtCore/qfile_$i.h"; done; sleep 1.2'
LINE = re.compile(r"^test: Qt build: (preparing|(\d+)% \((\d) of 4 steps\)), 0 min 0\d s$")
ELAPSED = re.compile(r"^test: Qt build: 0 min 0\d s$")


def script(command, status, flags=""):
    return (f'. "{TOOLS}/progress.sh"; PROGRESS_NAME=test; work() {{ {command}; return {status}; }}; '
            f'with_progress {flags} "Qt build" "$LOG" work; echo "status $?"')


def run_plain(command, status, log, flags=""):
    env = dict(os.environ, QVG_PROGRESS_SECONDS="1", LOG=str(log))
    result = subprocess.run(["bash", "-c", script(command, status, flags)], env=env, capture_output=True, text=True,
                            timeout=60)
    return result.stdout


def run_on_terminal(command, status, log):
    env = dict(os.environ, QVG_PROGRESS_SECONDS="1", LOG=str(log))
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe("bash", ["bash", "-c", script(command, status)], env)
    out = b""
    while True:
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.waitpid(pid, 0)
    return out.decode().replace("\r\n", "\n")


def check_reports(lines):
    """Each report well formed; the steps done never go back."""
    done = []
    for line in lines:
        found = LINE.match(line)
        if not found:
            raise AssertionError(f"not a report: {line!r}")
        if found.group(3):
            done.append(int(found.group(3)))
            if int(found.group(2)) != int(found.group(3)) * 100 // 4:
                raise AssertionError(f"the percentage is not the steps': {line!r}")
    if done != sorted(done):
        raise AssertionError(f"the steps went back: {done}")
    return done


def main():
    failures = []
    with tempfile.TemporaryDirectory() as work:
        log = pathlib.Path(work) / "build.log"
        cases = [
            ("plain lines", lambda: run_plain(STEPS, 0, log), 0),
            ("its status kept", lambda: run_plain(STEPS, 3, log), 3),
            ("on a terminal", lambda: run_on_terminal(STEPS, 0, log), 0),
            ("too quick to report", lambda: run_plain("true", 0, log), 0),
            ("steps kept through an install", lambda: run_plain(INSTALL, 0, log), 0),
            ("only the time", lambda: run_plain(STEPS, 0, log, "--elapsed"), 0),
        ]
        for name, run, status in cases:
            try:
                out = run()
                *reports, last = out.rstrip("\n").split("\n")
                if last != f"status {status}":
                    raise AssertionError(f"ended with {last!r}, not status {status}")
                if name == "too quick to report":
                    if reports:
                        raise AssertionError(f"reported {reports}")
                elif name == "steps kept through an install":
                    done = check_reports(reports)
                    if "preparing" in reports[-1] or done[-1:] != [4]:
                        raise AssertionError(f"the steps were lost behind the install's lines: {reports}")
                elif name == "only the time":
                    if not reports or not all(ELAPSED.match(line) for line in reports):
                        raise AssertionError(f"not the time alone: {reports}")
                elif name == "on a terminal":
                    if len(reports) != 1 or not reports[0].startswith("\r\033[K"):
                        raise AssertionError(f"not one line redrawn in place: {out!r}")
                    drawn = reports[0].split("\r\033[K")[1:]
                    done = check_reports(drawn)
                    if not done or done[-1] != 4:
                        raise AssertionError(f"the line left standing is not the last step: {drawn}")
                else:
                    if any("\r" in line for line in reports):
                        raise AssertionError(f"redrawn where no terminal is: {reports}")
                    if not check_reports(reports):
                        raise AssertionError(f"no step reported: {reports}")
                if "[4/4] Building 4" not in log.read_text() and name != "too quick to report":
                    raise AssertionError("the command's output did not go to the log")
                print(f"{name}: passed")
            except AssertionError as failure:
                failures.append(f"{name}: {failure}")
                print(f"{name}: FAILED: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
