"""What answers the program on the network: the simulated device, or a
listener on the discovery port that answers nothing."""

import re
import socket
import subprocess

from screen import Failure

from .common import DEADLINE, DISCOVERY_PORT, DISCOVERY_TOKEN, expect, wait_for


class Device:
    """The simulated device on the fixed ports, logging one line per request."""

    UPLOAD = re.compile(r"POST /upload from \S+: 200, stored hdd_tracks/(.*) \((\d+) bytes\)$")

    def __init__(self, device_program, data_dir, options=()):
        self.log_path = data_dir.parent / "device.log"
        self.log = open(self.log_path, "w")
        self.data_dir = data_dir
        self.process = subprocess.Popen(
            [str(device_program), "--data-dir", str(data_dir), *options],
            stdout=self.log, stderr=subprocess.STDOUT)
        wait_for("the simulated device", lambda: "listening on" in self.log_path.read_text())

    def requests(self):
        return self.log_path.read_text()

    def count(self, text):
        """How many of the log's lines hold `text`."""
        return sum(text in line for line in self.requests().splitlines())

    def uploads(self):
        """The names of the files uploaded so far, in order."""
        return [match.group(1) for match in map(self.UPLOAD.search, self.requests().splitlines()) if match]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)
        self.log.close()


class SilentPeer:
    """Listens on the discovery port in place of the device and answers
    nothing; tells which port the program's probe came from."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("", DISCOVERY_PORT))

    def receive_probe(self):
        self.socket.settimeout(DEADLINE)
        try:
            data, _ = self.socket.recvfrom(1024)
        except socket.timeout:
            raise Failure(f"no discovery probe within {DEADLINE} s") from None
        expect("the probe", data, DISCOVERY_TOKEN)

    def stop(self):
        self.socket.close()


def expect_received(device, tracks):
    """Each track arrived whole, in this order, once."""
    expect("the uploads, in order", device.uploads(), [track.name for track in tracks])
    for track in tracks:
        received = device.data_dir / "hdd_tracks" / track.name
        expect(f"bytes of {track.name}", received.is_file() and received.read_bytes() == track.read_bytes(), True)
