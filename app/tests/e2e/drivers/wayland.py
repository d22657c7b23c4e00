"""A Wayland compositor of the scenario's own, for the program on Qt's
Wayland platform."""

import os
import re
import subprocess

from screen import Failure

from .common import DEADLINE, wait_for


class Compositor:
    """A headless weston on a socket of its own, in a runtime folder of its
    own (mode 0700), drawing with pixman so that screenshots work, and
    logging the Wayland protocol, which tells the app id a window sets.
    Its shell's animations are off: a screenshot during the fade-in at its
    start, or a window's zoom as it maps, shows colours a level or two off."""

    SOCKET = "wayland-qvg"
    CONFIG = ("[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n"
              "focus-animation=none\n")

    def __init__(self, work):
        self.runtime = work / "weston-runtime"
        self.runtime.mkdir(mode=0o700)
        self.log_path = work / "weston.log"
        self.shots = work / "shots"
        self.shots.mkdir()
        config = work / "weston.ini"
        config.write_text(self.CONFIG)
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280", "--height=800",
             f"--socket={self.SOCKET}", f"--config={config}", "--idle-time=0", "--debug",
             f"--log={self.log_path}", "--logger-scopes=log,proto"],
            env={**os.environ, "XDG_RUNTIME_DIR": str(self.runtime)},
            stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        wait_for("weston's socket", lambda: (self.runtime / self.SOCKET).is_socket())

    def environment(self):
        return {"XDG_RUNTIME_DIR": str(self.runtime), "WAYLAND_DISPLAY": self.SOCKET}

    def app_ids(self):
        """Every app id a window has set, in order."""
        return re.findall(r'\.set_app_id\("([^"]*)"\)', self.log_path.read_text(errors="replace"))

    def screenshot(self):
        """A screenshot of the whole output, by weston-screenshooter."""
        for old in self.shots.glob("*.png"):
            old.unlink()
        subprocess.run(["weston-screenshooter"], cwd=self.shots, env={**os.environ, **self.environment()},
                       check=True, timeout=DEADLINE, stdout=subprocess.DEVNULL)
        shots = list(self.shots.glob("*.png"))
        if len(shots) != 1:
            raise Failure(f"weston-screenshooter left {shots}")
        return shots[0]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=DEADLINE)
