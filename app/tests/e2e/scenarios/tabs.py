"""The two tabs against the device: files sent from the file dialog, and
the update with its staged display, then the restart."""

import os

from screen import Failure

from drivers.common import DEADLINE, DEVICE_IP, expect, wait_for


# Window coordinates of the update bar.
UPDATE_BAR = (35 + 450, 80 + 180 + 1)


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


SCENARIOS = {
    "send": (scenario_send, "device"),
    "update": (scenario_update, "device"),
}
