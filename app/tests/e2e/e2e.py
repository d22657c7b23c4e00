#!/usr/bin/python3
"""End-to-end scenarios: the real program on a virtual display, with the
simulated device, inside the private network namespace the caller made.

    tools/private-lan tools/virtual-display e2e.py SCENARIO --bin BUILD/bin

tools/virtual-display gives the run an X server of its own and sets DISPLAY;
when the run fails, it prints the server's output after ours.

The program is driven through the probe plugin (app/probe), which Qt loads
into it; the program itself takes no settings.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

DEVICE_IP = "10.77.0.1"


class Failure(Exception):
    pass


def wait_for(what, check, deadline=10.0, step=0.05):
    end = time.monotonic() + deadline
    last = None
    while time.monotonic() < end:
        last = check()
        if last is True:
            return
        time.sleep(step)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


class Device:
    """The simulated device on the fixed ports, logging one line per request."""

    def __init__(self, bin_dir, data_dir):
        self.log_path = data_dir.parent / "device.log"
        self.log = open(self.log_path, "w")
        self.data_dir = data_dir
        self.process = subprocess.Popen(
            [str(bin_dir / "qvg_sim_device"), "--data-dir", str(data_dir)],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the simulated device", lambda: "listening on" in self.log_path.read_text())

    def requests(self):
        return self.log_path.read_text()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


class Program:
    """The real program with the probe loaded."""

    def __init__(self, bin_dir, work):
        self.dir = work / "probe"
        self.dir.mkdir()
        (self.dir / "in").write_text("")
        self.next_id = 0
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_PLUGIN_PATH": str(bin_dir / "plugins"),
            "QT_QPA_GENERIC_PLUGINS": "qvgprobe",
            "QVG_PROBE_DIR": str(self.dir),
        })
        self.output = open(work / "program.log", "w")
        self.process = subprocess.Popen([str(bin_dir / "qel_vardek_gate")], env=env,
                                        stdout=self.output, stderr=subprocess.STDOUT)

    def ask(self, command, deadline=15.0):
        self.next_id += 1
        ident = str(self.next_id)
        with open(self.dir / "in", "a") as commands:
            commands.write(f"{ident} {command}\n")
        answer = []

        def answered():
            out = self.dir / "out"
            if self.process.poll() is not None:
                raise Failure(f"the program ended with {self.process.returncode}")
            if out.exists():
                for line in out.read_text().splitlines():
                    if line.split(" ", 1)[0] == ident:
                        answer.append(line.split(" ", 1)[1] if " " in line else "")
                        return True
            return False

        wait_for(f"an answer to {command!r}", answered, deadline)
        return answer[0]

    def value(self, command):
        answer = self.ask(command)
        if not answer.startswith("ok"):
            raise Failure(f"{command!r}: {answer}")
        return answer[3:]

    def text(self, name):
        return self.value(f"text {name}").replace("\\n", "\n").replace("\\\\", "\\")

    def wait_text(self, name, expected, deadline=10.0):
        def reads():
            text = self.text(name)
            return True if text == expected else text

        wait_for(f"{name} to read {expected!r}", reads, deadline)

    def stop(self):
        if self.process.poll() is None:
            try:
                self.ask("close", deadline=5)
            except Failure:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                raise Failure("the program did not end when its window was closed")
        self.output.close()


def expect(what, actual, expected):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


# Window coordinates of the status dot's middle and of the update bar.
DOT = (770 + 6, 10 + 6 + 6)
UPDATE_BAR = (35 + 450, 80 + 180 + 1)


def scenario_online(program, device, work):
    program.wait_text("status_lbl", f"Vardek: {DEVICE_IP} [ online ]")
    expect("dot colour", program.value("prop status_dot color"), "#2ecc71")
    wait_for("the green dot on screen", lambda: program.value(f"pixel {DOT[0]} {DOT[1]}") == "#2ecc71")


def scenario_not_found(program, device, work):
    time.sleep(3.0)  # the start-up run listens 1.2 s
    expect("status", program.text("status_lbl"), "Vardek: not found")
    expect("dot on screen", program.value(f"pixel {DOT[0]} {DOT[1]}"), "#6a6a6a")


def scenario_discovery_error(program, device, work):
    program.wait_text("status_lbl", "Vardek: discovery error")
    expect("dot on screen", program.value(f"pixel {DOT[0]} {DOT[1]}"), "#6a6a6a")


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
    program.ask(f"files {first}|{second}")
    program.ask("press btn_pick")
    program.wait_text("send_tab/info_lbl", "Done.", deadline=30)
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
    program.wait_text("update_tab/info_lbl", "Done.", deadline=20)
    program.wait_text("update_tab/percent_lbl", "100 %")
    wait_for("the restart control's enabled look", lambda: program.value("prop update_tab/btn_restart look_enabled") == "true")
    expect("update request", "POST /update_interface" in device.requests(), True)
    wait_for("a full red bar", lambda: program.value(f"pixel {UPDATE_BAR[0]} {UPDATE_BAR[1]}") == "#fd0037"
             and program.value(f"pixel {35 + 903} {UPDATE_BAR[1]}") == "#fd0037")
    program.ask("press update_tab/btn_restart")
    program.wait_text("update_tab/info_lbl", "Restart command sent.")
    expect("restart request", "POST /restart" in device.requests(), True)


SCENARIOS = {
    "online": (scenario_online, True),
    "not_found": (scenario_not_found, False),
    "discovery_error": (scenario_discovery_error, False),
    "send": (scenario_send, True),
    "update": (scenario_update, True),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    parser.add_argument("--bin", required=True, type=pathlib.Path)
    args = parser.parse_args()
    run, with_device = SCENARIOS[args.scenario]
    if not os.environ.get("DISPLAY"):
        print("e2e.py: no DISPLAY; run it under tools/virtual-display", file=sys.stderr)
        return 2
    if args.scenario == "discovery_error":
        # With no route, the probe to the broadcast address cannot be sent.
        subprocess.run(["ip", "route", "del", "default"], check=True)

    work = pathlib.Path(tempfile.mkdtemp(prefix=f"qvg-e2e-{args.scenario}-"))
    device = program = None
    try:
        if with_device:
            data = work / "device-data"
            data.mkdir()
            device = Device(args.bin, data)
        program = Program(args.bin, work)
        run(program, device, work)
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
        if device is not None:
            device.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
