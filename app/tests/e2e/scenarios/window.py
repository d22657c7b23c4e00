"""The window as the display shows it, and what the start-up discovery
finds: the device, no answer, or no way to send the probe."""

import pathlib
import subprocess

from screen import STATUS_DOT_CENTRE, Failure, check_device_found, check_pictures_shown, read_png

from drivers.common import APP_ID, DEVICE_IP, expect, wait_for


# Window coordinates of the status dot's middle.
DOT = STATUS_DOT_CENTRE
SOURCE = pathlib.Path(__file__).resolve().parents[4]


def scenario_online(program, device, work):
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    expect("dot colour", program.value("prop status_dot color"), "#2ecc71")
    wait_for("the green dot on screen", lambda: program.value(f"pixel {DOT[0]} {DOT[1]}") == "#2ecc71")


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


SCENARIOS = {
    "startup": (scenario_startup, "device"),
    "online": (scenario_online, "device"),
    "not_found": (scenario_not_found, "silent"),
    "discovery_error": (scenario_discovery_error, None),
    "window_class": (scenario_window_class, None),
}
