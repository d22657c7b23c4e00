"""The Windows build under Wine, in the prefix and wineserver of the
surrounding tools/wine-run, with Qt's windows platform on the same X
display."""

import pathlib


def windows_path(path):
    """A file's name as a Windows program under Wine sees it: on Wine's Z:
    drive, which is the whole Unix tree."""
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def wine_command(bin_dir, settings, environment):
    """The command that starts the Windows build in `bin_dir` with the QT_*
    variables `settings` added to `environment`, and the windows platform.
    Wine hands the program no QT_* variable of ours; it passes WINEQT_* as
    QT_* instead. Qt's windows platform draws on the same X display."""
    settings = {**settings, "QT_QPA_PLATFORM": "windows"}
    environment.update({"WINE" + key: value for key, value in settings.items()})
    return ["wine", str(bin_dir / "qel_vardek_gate.exe")]
