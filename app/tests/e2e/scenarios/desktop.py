"""What the program tells others of itself: screen readers through AT-SPI,
and the desktop (the launcher entry and a notification) over the session
bus, each on a session bus of the scenario's own."""

import os
import time

from screen import Failure

from drivers.common import APP_ID, DEADLINE, DEVICE_IP, expect, wait_for
from drivers.sessions import AccessibilitySession, NotificationSession


# What a file of 1 MiB makes the upload bar do: four steps, then back to 0.
TRACK_SIZE = 1 << 20
UPLOAD_BAR_CHANGES = 5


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


def scenario_atspi(program, device, work):
    """Through AT-SPI, as a screen reader hears the window: both bars are
    progress bars by name, with their range and value, the logo is named,
    nothing is left an unnamed picture or empty filler, and each change of
    the bars' values is told as an upload and an update run."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import GLib
    import pyatspi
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
    end = time.monotonic() + DEADLINE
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


LAUNCHER_URI = f"application://{APP_ID}.desktop"
CLEARED = {"app_uri": LAUNCHER_URI, "progress": 0.0, "progress-visible": False, "count": 0, "count-visible": False}


def scenario_notify(program, device, work):
    """A word when a run ends behind another window, with a recording
    notification service on a session bus of the run's own: the launcher
    entry follows the run and clears; one notice says how it went; its
    default action brings the window forward; and a run that ends while the
    window is active is told to the launcher only."""
    session = program.session
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    expect("the window active at the start", program.value("prop App isActiveWindow"), "false")
    music = work / "music"
    music.mkdir()
    tracks = [music / name for name in ("a.mp3", "b.mp3", "c.mp3")]
    for track in tracks:
        track.write_bytes(os.urandom(3000))

    # A run without files has the program look for the bus, and tells the
    # desktop nothing; once the program has asked the service what it can
    # show, every later change of a run reaches the bus.
    expect("the drop", program.ask(f"drop {music}"), "ok")
    wait_for("the program on the bus", lambda: session.entries("capabilities") == [True])
    expect("what the desktop was told of a run without files", session.entries("launcher"), [])
    # Dropped: the file dialog would take the focus, and with no window
    # manager on the virtual display nothing would give it back.
    expect("the drop", program.ask(f"drop {tracks[0]}|{tracks[1]}"), "ok")
    wait_for("the run's notice", lambda: len(session.entries("notify")) == 1 or session.entries("notify"))
    wait_for("the launcher cleared", lambda: session.entries("launcher")[-1:] == [CLEARED])
    notice = session.entries("notify")[0]
    expect("the notice", {k: notice[k] for k in ("app_name", "summary", "body", "desktop_entry")},
           {"app_name": "QEL VARDEK GATE", "summary": "Sent 2 of 2 files to VARDEK", "body": "",
            "desktop_entry": APP_ID})
    expect("the notice's default action", notice["actions"][:1], ["default"])
    expect("the launcher through the run", session.entries("launcher"), [
        {**CLEARED, "progress": 0.0, "progress-visible": True, "count": 2, "count-visible": True},
        {**CLEARED, "progress": 0.5, "progress-visible": True, "count": 1, "count-visible": True},
        {**CLEARED, "progress": 1.0, "progress-visible": True, "count": 0, "count-visible": True},
        CLEARED,
    ])

    session.click()
    wait_for("the window brought forward", lambda: program.value("prop App isActiveWindow") == "true")

    expect("the drop", program.ask(f"drop {tracks[2]}"), "ok")
    # The notice would go before the launcher's clearing.
    wait_for("the second run's end on the launcher", lambda: len(session.entries("launcher")) == 7
             and session.entries("launcher")[-1] == CLEARED)
    expect("notices", len(session.entries("notify")), 1)


SCENARIOS = {
    "atspi": (scenario_atspi, "device"),
    "notify": (scenario_notify, "device"),
}
SESSIONS = {
    "atspi": AccessibilitySession,
    "notify": NotificationSession,
}
