"""The way in: files from the command line, sent once the device is online
or waiting for it, and one window per user: a later start hands its files to
the running copy, two starts at once make one window, and a crashed copy's
socket stops no one, nor do connections held open to the running copy."""

import socket
import subprocess
import time
import urllib.parse

from Xlib import display as xdisplay

from drivers.common import DEADLINE, ONLINE, expect, make_tracks, wait_for
from drivers.device import Device, expect_received
from drivers.program import Program, expect_handed_over, later_start, program_environment, program_with
from drivers.wine import wine_command, windows_path
from drivers.x11 import MapWatch, XWindow


def close_window(window, process, what):
    """Closes the program's window as its close button does and expects the start that owns it to end with 0."""
    window.send_delete()
    process.wait(timeout=DEADLINE)
    expect(what, process.returncode, 0)
    window.disconnect()


def kill_left(starts):
    """Ends the starts a failed scenario left running."""
    for start in starts:
        if start.poll() is None:
            start.kill()
            start.wait()


def files_online_arguments(work):
    first, second = make_tracks(work, ["Ünïcødé trąck 01.mp3", "second #2.flac"])
    folder = work / "music" / "an album"
    folder.mkdir()
    # The second as a file manager's URL, its escapes and all.
    return [first, folder, "file://" + urllib.parse.quote(str(second))]


@program_with(files_online_arguments)
def scenario_files_online(program, device, work):
    tracks = [work / "music" / "Ünïcødé trąck 01.mp3", work / "music" / "second #2.flac"]
    program.wait_text("status_lbl", ONLINE)
    program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
    expect_received(device, tracks)
    # Later online outcomes send nothing again.
    program.ask("press btn_find")
    program.wait_text("status_lbl", ONLINE)
    time.sleep(1.5)
    expect_received(device, tracks)


@program_with(lambda work: make_tracks(work, ["one.mp3", "two.mp3"]))
def scenario_files_wait(program, nothing, work):
    tracks = [work / "music" / "one.mp3", work / "music" / "two.mp3"]
    wait_for("the end of the start-up run", lambda: program.value("prop App discovery_outcomes") == "1")
    expect("the info line", program.text("send_tab/info_lbl"), "2 files wait for VARDEK")
    # A later start's file joins them.
    tracks += make_tracks(work, ["three.ogg"])
    expect_handed_over(*later_start(program.bin_dir, work, [tracks[2]]))
    program.wait_text("send_tab/info_lbl", "3 files wait for VARDEK")
    data = work / "device-data"
    data.mkdir()
    device = Device(program.bin_dir / "qvg_sim_device", data)
    try:
        program.ask("press btn_find")
        program.wait_text("status_lbl", ONLINE)
        program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
        expect_received(device, tracks)
        program.ask("press btn_find")
        program.wait_text("status_lbl", ONLINE)
        expect("runs ended", program.value("prop App discovery_outcomes"), "3")
        time.sleep(1.5)
        expect_received(device, tracks)
    finally:
        device.stop()


def scenario_hand_over(program, device, work):
    program.wait_text("status_lbl", ONLINE)
    window = program.window()

    def take_focus_away():
        window.take_focus_away()
        wait_for("the window to be inactive", lambda: program.value("prop App isActiveWindow") == "false")
        expect("the window's focus", window.has_focus(), False)

    take_focus_away()
    probes = device.count("discovery probe from")
    watch = MapWatch()
    try:
        track, = make_tracks(work, ["handed over.mp3"])
        expect_handed_over(*later_start(program.bin_dir, work, [track]))
        program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
        expect_received(device, [track])
        wait_for("the window to take the focus", window.has_focus)
        expect("the window active", program.value("prop App isActiveWindow"), "true")
        # A start without files only brings the window to the front.
        take_focus_away()
        expect_handed_over(*later_start(program.bin_dir, work, []))
        wait_for("the window to take the focus again", window.has_focus)
        expect("windows mapped by the later starts", watch.mapped(), [])
    finally:
        watch.close()
    expect("probes sent", device.count("discovery probe from"), probes)
    expect("windows", [t for t in XWindow.mapped_titles(window.connection) if t == XWindow.TITLE], [XWindow.TITLE])
    expect_received(device, [track])


def scenario_two_starts(program, device, work):
    """Rounds of two starts at the same instant, each with a file: one
    window, the other start ending at once, both files sent once."""
    program.wait_text("status_lbl", ONLINE)
    program.stop()
    connection = xdisplay.Display()
    sent = []
    try:
        for round_ in range(5):
            tracks = make_tracks(work, [f"round {round_} a.mp3", f"round {round_} b.mp3"])
            env = program_environment(work)
            starts = [subprocess.Popen([str(program.bin_dir / "qel_vardek_gate"), str(track)], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for track in tracks]
            try:
                wait_for("one of the two starts to end", lambda: any(s.poll() is not None for s in starts))
                ended = next(s for s in starts if s.poll() is not None)
                running = next(s for s in starts if s is not ended)
                expect("the start that ended", ended.returncode, 0)
                print(f"round {round_}: the start of {tracks[starts.index(running)].name!r} opened the window")
                window = XWindow.of_process(running.pid)
                wait_for("both files sent", lambda: sorted(device.uploads()) == sorted(sent + [t.name for t in tracks]),
                         deadline=2 * DEADLINE)
                sent += [t.name for t in tracks]
                titles = [t for t in XWindow.mapped_titles(connection) if t == XWindow.TITLE]
                expect(f"windows in round {round_}", titles, [XWindow.TITLE])
                expect("the running start still running", running.poll(), None)
                close_window(window, running, "the running start's status")
            finally:
                kill_left(starts)
    finally:
        connection.close()
    expect("every file once", sorted(device.uploads()), sorted(sent))


def scenario_stale_socket(program, device, work):
    program.wait_text("status_lbl", ONLINE)
    program.window()
    program.kill()
    socket_file = work / "runtime" / "qel_vardek_gate.socket"
    expect("the killed copy's socket left behind", socket_file.is_socket(), True)
    probes = device.count("discovery probe from")
    first, second = make_tracks(work, ["after the crash.mp3", "handed over.mp3"])
    successor = Program(program.bin_dir, work, [first], name="successor")
    try:
        successor.window()
        wait_for("the successor's probe", lambda: device.count("discovery probe from") > probes)
        successor.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
        expect_handed_over(*later_start(program.bin_dir, work, [second]))
        wait_for("the handed-over file", lambda: len(device.uploads()) == 2, deadline=2 * DEADLINE)
        expect_received(device, [first, second])
    finally:
        successor.stop()


def scenario_held_connections(program, device, work):
    """Eight connections held open to the running copy's socket by whatever
    holds them, then a later start with a file: the copy closes the eight at
    its time limit and reads the start's connection, which waited its turn,
    so the file arrives and the start ends with 0 once the copy has
    answered."""
    program.wait_text("status_lbl", ONLINE)
    held = []
    try:
        for _ in range(8):
            connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            connection.connect(str(work / "runtime" / "qel_vardek_gate.socket"))
            held.append(connection)
        track, = make_tracks(work, ["past the held ones.mp3"])
        expect_handed_over(*later_start(program.bin_dir, work, [track]))
        program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
        expect_received(device, [track])
    finally:
        for connection in held:
            connection.close()


# As Explorer's "Send to -> VARDEK" starts the Windows program: one process
# with every selected file as an argument, as Windows paths, names with
# spaces and from several scripts among them, and a folder, which is skipped.
SEND_TO_NAMES = ["a track with spaces.mp3", "Björk – Jóga.flac", "日本語.mp3", "last one.wav"]


def send_to_arguments(work):
    tracks = make_tracks(work, SEND_TO_NAMES)
    folder = work / "music" / "an album"
    folder.mkdir()
    return [windows_path(path) for path in tracks[:2] + [folder] + tracks[2:]]


@program_with(send_to_arguments)
def scenario_send_to(program, device, work):
    program.wait_text("status_lbl", ONLINE)
    program.wait_text("send_tab/info_lbl", "Done.", deadline=2 * DEADLINE)
    expect_received(device, [work / "music" / name for name in SEND_TO_NAMES])
    expect("windows", [t for t in XWindow.mapped_titles(program.window().connection) if t == XWindow.TITLE],
           [XWindow.TITLE])


OPEN_WITH_FILES = 20


def scenario_open_with(program, device, work):
    """Explorer's "Open with" on twenty files: twenty starts at once, one
    file each. One of them opens the window, the others hand their file to
    it and end with 0; each file is sent once, whole, in one run or more."""
    program.wait_text("status_lbl", ONLINE)
    program.stop()
    tracks = make_tracks(work, [f"open with {number:02}.mp3" for number in range(OPEN_WITH_FILES)], size=20_000)
    environment = program_environment(work)
    command = wine_command(program.bin_dir, {}, environment)
    connection = xdisplay.Display()
    starts = [subprocess.Popen([*command, windows_path(track)], env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL) for track in tracks]
    try:
        wait_for("all starts but one to end",
                 lambda: sum(start.poll() is not None for start in starts) == OPEN_WITH_FILES - 1,
                 deadline=4 * DEADLINE)
        running = [start for start in starts if start.poll() is None]
        expect("starts still running", len(running), 1)
        expect("the other starts' statuses", [start.returncode for start in starts if start not in running],
               [0] * (OPEN_WITH_FILES - 1))
        wait_for("every file sent", lambda: len(device.uploads()) >= OPEN_WITH_FILES, deadline=4 * DEADLINE)
        time.sleep(1.5)
        expect("every file once", sorted(device.uploads()), sorted(track.name for track in tracks))
        for track in tracks:
            received = device.data_dir / "hdd_tracks" / track.name
            expect(f"bytes of {track.name}", received.read_bytes() == track.read_bytes(), True)
        expect("windows", [t for t in XWindow.mapped_titles(connection) if t == XWindow.TITLE], [XWindow.TITLE])
        window = XWindow.of_process(running[0].pid)
        close_window(window, running[0], "the window's start's status")
    finally:
        kill_left(starts)
        connection.close()


SCENARIOS = {
    # The Windows program as Explorer starts it (under Wine).
    "send_to": (scenario_send_to, "device"),
    "open_with": (scenario_open_with, "device"),
    "files_online": (scenario_files_online, "device"),
    "files_wait": (scenario_files_wait, None),
    "hand_over": (scenario_hand_over, "device"),
    "two_starts": (scenario_two_starts, "device"),
    "stale_socket": (scenario_stale_socket, "device"),
    "held_connections": (scenario_held_connections, "device"),
}
