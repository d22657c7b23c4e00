#!/usr/bin/python3
"""The window as a screen reader hears it: the real program on a virtual
display with the simulated device, over the AT-SPI bus that Orca reads,
walked with pyatspi.

    tools/private-lan tools/virtual-display atspi.py --bin BUILD/bin

The run gets a session bus of its own (dbus-daemon with the session's
usual services), which starts the AT-SPI bus launcher and registry when
the program (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) and this script ask for
them; they end with the session bus.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import e2e  # noqa: E402
from e2e import DEVICE_IP, Failure, expect, wait_for  # noqa: E402

# What a file of 1 MiB makes the upload bar do: four steps, then back to 0.
TRACK_SIZE = 1 << 20
UPLOAD_BAR_CHANGES = 5


def start_session_bus(runtime):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True, env={**os.environ, "XDG_RUNTIME_DIR": str(runtime)})
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        raise Failure("dbus-daemon gave no address")
    return bus, address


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


def run(pyatspi, GLib, program, work):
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
    end = time.monotonic() + e2e.DEADLINE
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("atspi.py: no DISPLAY; run it under tools/virtual-display", file=sys.stderr)
        return 2
    work = pathlib.Path(tempfile.mkdtemp(prefix="qvg-e2e-atspi-"))
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700)
    bus = device = program = None
    try:
        bus, address = start_session_bus(runtime)
        # pyatspi finds the AT-SPI bus through the session bus when first used.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["XDG_RUNTIME_DIR"] = str(runtime)
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import GLib
        import pyatspi
        data = work / "device-data"
        data.mkdir()
        device = e2e.Device(args.bin, data)
        program = e2e.Program(args.bin, work, env={
            "DBUS_SESSION_BUS_ADDRESS": address,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        })
        run(pyatspi, GLib, program, work)
        program.stop()
        print("atspi: passed")
        return 0
    except Failure as failure:
        print(f"atspi: FAILED: {failure}", file=sys.stderr)
        for log in sorted(work.glob("*.log")):
            print(f"--- {log.name}\n{log.read_text()[-4000:]}", file=sys.stderr)
        return 1
    finally:
        if program is not None and program.process.poll() is None:
            program.process.kill()
        if device is not None:
            device.stop()
        if bus is not None:
            bus.terminate()
            bus.wait(timeout=e2e.DEADLINE)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
