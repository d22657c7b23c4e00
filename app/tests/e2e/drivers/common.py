"""What every driver and scenario uses: the fixed addresses, the
deadlines, waiting for a condition, checking a value, and files to send."""

import os
import time

from screen import Failure


DEVICE_IP = "10.77.0.1"
DISCOVERY_PORT = 50050
DISCOVERY_TOKEN = b"QEL_VARDEK_DISCOVER"
ONLINE = f"Vardek: {DEVICE_IP} [ online ]"
APP_ID = "io.github.qelvardekgate.QelVardekGate"


# Deadlines are for a loaded machine (a 2-core one running the whole suite):
# they only bound a wait for a condition, so a long one costs nothing when
# things go well.
DEADLINE = 30.0


# What "at once" allows on a loaded machine under AddressSanitizer: well
# under the upload's time-out, which a close must not wait for.
AT_ONCE = 15.0


def wait_for(what, check, deadline=DEADLINE, step=0.05):
    end = time.monotonic() + deadline
    last = None
    while time.monotonic() < end:
        last = check()
        if last is True:
            return
        time.sleep(step)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


def expect(what, actual, expected):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")


def make_tracks(work, names, size=120_000):
    """Files of their own bytes under work/music, by name."""
    music = work / "music"
    music.mkdir(exist_ok=True)
    tracks = []
    for name in names:
        track = music / name
        track.write_bytes(os.urandom(size))
        size += 7_001
        tracks.append(track)
    return tracks
