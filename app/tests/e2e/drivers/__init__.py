"""What the end-to-end scenarios drive and what they run beside it.

    common     the fixed addresses, the deadlines, waits, checks and tracks
    device     the simulated device, and a silent listener in its place
    program    the real program with the test probe, and later starts of it
    x11        the program's window as another X client sees it
    wayland    a headless weston of the scenario's own
    wine       the Windows build under Wine: its command and its file names
    sessions   session buses of the scenario's own (AT-SPI, notifications)
"""
