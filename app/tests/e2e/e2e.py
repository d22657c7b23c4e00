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

The program is driven through the probe plugin (testsupport/probe), which Qt loads
into it; the program itself takes no settings. Its window is closed the way
a desktop closes it, with a WM_DELETE_WINDOW message over X (python3-xlib),
where the probe could not: while the GUI thread is busy, or with no probe
command in between.

The drivers are in drivers/ (the program, the device, X11, Wayland, Wine,
the session buses), the scenarios in scenarios/, one module per subject;
this script picks one scenario, sets up what it needs and runs it.
"""


import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

# The modules beside this script are imported: no bytecode left in the tree.
sys.dont_write_bytecode = True
from screen import Failure  # noqa: E402

from drivers.device import Device, SilentPeer  # noqa: E402
from drivers.program import Program  # noqa: E402
from drivers.wayland import Compositor  # noqa: E402
from scenarios import SCENARIOS, SESSIONS  # noqa: E402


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
