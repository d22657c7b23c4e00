"""Closing the window while the program is busy: an upload the device
holds and two updates under way, with the GUI thread free, or waiting in a
find or in a restart."""

import os
import time

from drivers.common import AT_ONCE, DEVICE_IP, DEADLINE, expect, wait_for


# The call time-outs of device/protocol.h that bound how long a close can
# wait for the GUI thread.
RESTART_TIMEOUT = 20.0
# The find's longest wait: its listening window and the ping's time-out.
PING_BOUND = 1.2 + 1.5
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


SCENARIOS = {
    "close_busy": (scenario_close_busy, ("device", BUSY_DEVICE)),
    "close_busy_find": (scenario_close_busy_find, ("device", BUSY_DEVICE)),
    "close_busy_restart": (scenario_close_busy_restart, ("device", BUSY_DEVICE)),
}
