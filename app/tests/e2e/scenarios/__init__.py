"""The end-to-end scenarios, one module per subject:

    window     the window as the display shows it, and what discovery finds
    tabs       sending files and the update and restart commands
    close      closing the window while the program is busy
    launch     files from the command line, and one window per user
    desktop    what screen readers and the desktop are told

Each module's SCENARIOS names its scenarios, each with what answers the
program: the simulated device ("device", or ("device", its options)), a
silent listener ("silent"), or nothing (None). A module's SESSIONS names
what a scenario needs beside the display: a session of its own, started
before the program and given to it, stopped after it. A new scenario goes
into the module of its subject, and into the lists in
app/tests/CMakeLists.txt, which register each as a test.
"""

from . import close, desktop, launch, tabs, window

SCENARIOS = {}
SESSIONS = {}
for module in (window, tabs, close, launch, desktop):
    for name in module.SCENARIOS:
        assert name not in SCENARIOS, f"two scenarios named {name}"
    SCENARIOS.update(module.SCENARIOS)
    SESSIONS.update(getattr(module, "SESSIONS", {}))
