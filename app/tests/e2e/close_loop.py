#!/usr/bin/python3
"""Closes the real window again and again, each time in a program of its own
and at a random moment, and counts the close requests the program did not
act on.

    tools/private-lan tools/virtual-display close_loop.py --bin BUILD/bin
        [--closes N] [--seed S] [--when update|idle|chooser] [--check]

Each close is a WM_DELETE_WINDOW sent over X, as a window manager sends it
(see e2e.py and drivers/x11.py). WHEN says where the moments fall:
  update   within the update tab's staged display: 0 to 2.1 s after its
           first step shows (the display takes 2 s and more);
  idle     on the idle window, 0 to 1 s after discovery has found the device;
  chooser  while the send tab's file chooser is open. Qt drops a close
           request to a window that a modal dialog blocks, so these show as
           ignored; the chooser is then answered and the window closed again.

A close is acted on when the program ends within the bound (AT_ONCE, 3 s
for the chooser). Otherwise it counts as ignored: the loop notes whether
the window is still mapped and what the display shows, then closes again.
Every run also checks that the program ended with status 0, that no
sanitizer reported anything, and that the window showed no change after its
close (the probe's watch_close). With --check the loop exits 1 unless every
close was acted on and every check passed; as a registered test it runs a
few closes with a fixed seed.
"""

import argparse
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The end-to-end drivers beside this script are imported: no bytecode left
# in the tree.
sys.dont_write_bytecode = True
from screen import Failure  # noqa: E402

from drivers.common import AT_ONCE, DEVICE_IP, wait_for  # noqa: E402
from drivers.device import Device  # noqa: E402
from drivers.program import Program  # noqa: E402
from drivers.x11 import XWindow  # noqa: E402

CHOOSER_TITLE = "Choose files to send"


def chooser_open(program):
    return any(name == CHOOSER_TITLE for name in XWindow.mapped_titles(program.window().connection))


def before_update(program, rng, work):
    program.ask("press btn_tab_update")
    program.ask("press update_tab/btn_update")
    wait_for("the staged display", lambda: program.text("update_tab/percent_lbl") != "0 %", step=0.01)
    return rng.uniform(0.0, 2.1)


def before_idle(program, rng, work):
    return rng.uniform(0.0, 1.0)


def before_chooser(program, rng, work):
    program.ask("press btn_pick")
    wait_for("the file chooser", lambda: chooser_open(program))
    return rng.uniform(0.0, 0.3)


def after_chooser(program, work):
    """Answers the chooser, so that the next close reaches the window."""
    track = work / "track.mp3"
    track.write_bytes(os.urandom(1000))
    program.ask(f"files {track}")
    wait_for("the file chooser to close", lambda: not chooser_open(program))


# Where the moments fall: what comes before the random wait, the bound for
# a close to end the program, and what makes a second close reach the window.
WHEN = {
    "update": (before_update, AT_ONCE, None),
    "idle": (before_idle, AT_ONCE, None),
    "chooser": (before_chooser, 3.0, after_chooser),
}


def one_close(bin_dir, work, when, rng):
    """One program, one close at a random moment. Returns (seconds from the
    close to the end or None when it was ignored, a note)."""
    prepare, bound, unblock = WHEN[when]
    program = Program(bin_dir, work)
    try:
        program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
        window = program.window()
        delay = prepare(program, rng, work)
        watch = program.watch_close()
        time.sleep(delay)
        window.send_delete()
        started = time.monotonic()
        try:
            program.process.wait(timeout=bound)
            took, note = time.monotonic() - started, f"at {delay:.3f} s"
        except subprocess.TimeoutExpired:
            took = None
            note = (f"at {delay:.3f} s IGNORED: window mapped {window.mapped()}, "
                    f"percent {program.text('update_tab/percent_lbl')!r}, "
                    f"send info {program.text('send_tab/info_lbl')!r}")
            if unblock is not None:
                unblock(program, work)
            window.send_delete()
            program.wait_exit(AT_ONCE, "the end after a second close")
            note += ", a second close ended it"
        program.check_exit()
        program.closed_unchanged(watch)
        return took, note
    finally:
        if program.process.poll() is None:
            program.process.kill()
        program.output.close()
        if program._x is not None:
            program._x.disconnect()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    parser.add_argument("--closes", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--when", choices=sorted(WHEN), default="update")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("close_loop.py: no DISPLAY; run it under tools/virtual-display", file=sys.stderr)
        return 2

    rng = random.Random(args.seed)
    base = pathlib.Path(tempfile.mkdtemp(prefix=f"qvg-close-loop-{args.when}-"))
    data = base / "device-data"
    data.mkdir()
    device = Device(args.bin / "qvg_sim_device", data)
    times, ignored, failed = [], 0, 0
    try:
        for n in range(args.closes):
            work = base / f"run-{n}"
            work.mkdir()
            try:
                took, note = one_close(args.bin, work, args.when, rng)
            except Failure as failure:
                failed += 1
                print(f"close {n}: FAILED: {failure}", file=sys.stderr, flush=True)
                for log in sorted(work.glob("*.log")):
                    print(f"--- {log.name}\n{log.read_text()[-4000:]}", file=sys.stderr)
                continue
            if took is None:
                ignored += 1
            else:
                times.append(took)
            print(f"close {n}: {note}" + ("" if took is None else f", ended after {took:.2f} s"), flush=True)
            shutil.rmtree(work, ignore_errors=True)
    finally:
        device.stop()
    figures = f", end after the close median {statistics.median(times):.2f} s, max {max(times):.2f} s" if times else ""
    print(f"{args.when}: {args.closes} closes (seed {args.seed}), {ignored} ignored, {failed} failed{figures}")
    shutil.rmtree(base, ignore_errors=True)
    return 1 if args.check and (ignored or failed) else 0


if __name__ == "__main__":
    sys.exit(main())
