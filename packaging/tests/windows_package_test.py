#!/usr/bin/python3
"""The Windows program as a user gets it, under Wine.

    windows_package_test.py installer --build BUILD --source SOURCE --device SIM
        cpack builds the installer from the Windows build BUILD; it installs
        silently into the Wine prefix; the installed files must be those of
        the install tree, with the uninstaller, an entry under Add/Remove
        Programs and a Start-menu entry that starts the program with its icon.
        The installed program, started as that entry starts it with the test
        probe loaded from BUILD and the simulated device SIM (a Linux build's)
        beside it, must come up online showing its pictures pixel for pixel,
        with Qt's plugins taken from the installed folder. The uninstaller,
        run silently, must leave nothing of it.
    windows_package_test.py portable --build BUILD --source SOURCE
        cpack builds the portable ZIP; it must hold the install tree's files
        exactly; the DLLs in it must be exactly those that the import tables
        of the program and its plugins name and Windows doesn't have, and
        every other DLL they name must be part of Windows (the Wine prefix's
        system folder stands for it); the program must carry its icon,
        version and manifest. Unpacked without one required picture, the
        program must show its start-up error in a dialog and end with
        status 1; without one of Qt's DLLs it must not start.

Run it inside tools/private-lan tools/virtual-display tools/wine-run (a Wine
prefix and wineserver of its own in the namespace): the program broadcasts as
it starts, and its windows are shown on the virtual display with Qt's windows
platform, as on Windows. Nothing is written outside the scratch folder and
the Wine prefix but the install manifest that every install writes into
BUILD.
"""

import argparse
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

# The Linux package test beside this one and the end-to-end scenarios' pieces
# are imported; no bytecode left in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "app/tests/e2e"))
from Xlib import display as xdisplay  # noqa: E402

from drivers.wine import windows_path  # noqa: E402
from drivers.x11 import XWindow  # noqa: E402
from package_test import files_under, run, run_test, wait_for  # noqa: E402
from screen import Failure, check_device_found, check_pictures_shown, read_png  # noqa: E402

PROGRAM = "qel_vardek_gate.exe"
CONSOLE_TWIN = "qel_vardek_gate.com"  # what a console runs for the bare name
TITLE = "QEL VARDEK GATE"
INSTALL_DIR = "Program Files/" + TITLE
UNINSTALLER = "Uninstall.exe"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + TITLE
VENDOR_KEY = "HKEY_LOCAL_MACHINE\\Software\\QEL VARDEK GATE developers"
CLASSES = "HKEY_LOCAL_MACHINE\\Software\\Classes"
PROGID = "QelVardekGate.MediaFile"
SEND_TO = "VARDEK.lnk"
# Someone else's program for .mp3, there before the install; and the user's
# own PATH.
OTHER_MP3 = "SomeoneElse.Mp3"
USER_PATH = "C:\\tools"
# The plugins the program loads, each from its folder beside the program.
PLUGINS = ("platforms/qwindows.dll", "imageformats/qico.dll")
# A required picture (the send tab's find control), and one of Qt's DLLs.
REQUIRED_PICTURE = "qel_vardek_button_find_vardek.png"
QT_DLL = "Qt6Widgets.dll"
OBJDUMP = "x86_64-w64-mingw32-objdump"
WINDRES = "x86_64-w64-mingw32-windres"
# Windows' exit status for a DLL that isn't found (STATUS_DLL_NOT_FOUND),
# as Wine passes it on: its low byte.
DLL_NOT_FOUND = 0xC0000135 & 0xFF
DEADLINE = 60
API_SETS = ("api-ms-win-", "ext-ms-win-")


STARTED = time.monotonic()


def step(what):
    """One line a step, with the seconds since the start: where the time goes."""
    print(f"{time.monotonic() - STARTED:6.1f} s  {what}", flush=True)


def project_version(build):
    cache = (build / "CMakeCache.txt").read_text()
    found = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", cache, re.M)
    if not found:
        raise Failure("CMakeCache.txt names no project version")
    return found.group(1)


def make_package(build, generator, suffix, work):
    out = work / "out"
    run(["cpack", "--config", build / "CPackConfig.cmake", "-G", generator, "-B", out])
    made = sorted(out.glob("*" + suffix))
    expected = f"qel-vardek-gate-{project_version(build)}-win64{suffix}"
    if [path.name for path in made] != [expected]:
        raise Failure(f"cpack made {[path.name for path in made]}, not {expected}")
    return made[0]


def install_tree(build, work):
    """The files the packages must hold, as cmake --install lays them out."""
    tree = work / "tree"
    run(["cmake", "--install", build, "--prefix", tree, "--strip"])
    return tree


def file_content(path):
    """A file's bytes; for a PE file (a program or DLL) without its time
    stamp and the checksum over it, which strip sets anew each time a
    package is made."""
    data = bytearray(path.read_bytes())
    if path.suffix.lower() in (".exe", ".com", ".dll") and data[:2] == b"MZ":
        (header,) = struct.unpack_from("<I", data, 0x3C)
        # In the file header after "PE\0\0", and in the optional header.
        data[header + 8:header + 12] = bytes(4)
        data[header + 24 + 64:header + 24 + 68] = bytes(4)
    return bytes(data)


def check_same_files(folder, tree, extra=()):
    """folder holds the tree's files with the same content, and the extra ones."""
    found, expected = files_under(folder), files_under(tree) | set(extra)
    if found != expected:
        raise Failure(f"{folder} differs from the install tree: extra {sorted(found - expected)}, "
                      f"missing {sorted(expected - found)}")
    for name in files_under(tree):
        if file_content(folder / name) != file_content(tree / name):
            raise Failure(f"{name} differs from the install tree's")


def wine_env(**settings):
    """The environment for a Wine program: no DLL folders of the build's
    (wine-run's WINEPATH), so only what the program's folder holds is found;
    and no winemenubuilder, which Wine starts for every shortcut made to
    write a menu entry for it into the Linux user's own desktop files."""
    env = dict(os.environ)
    env.pop("WINEPATH", None)
    overrides = env.get("WINEDLLOVERRIDES", "")
    env["WINEDLLOVERRIDES"] = (overrides + ";" if overrides else "") + "winemenubuilder.exe=d"
    env.update(settings)
    return env


class Wine:
    """A Windows program under Wine, with its output in files of the scratch
    folder. Not in pipes: the background processes of Wine's that a program
    starts (services, the desktop) take over its standard handles and
    outlive it by seconds, and a pipe would stay open until they end."""

    count = 0

    def __init__(self, args, work, env=None, cwd=None):
        Wine.count += 1
        self.out_path, self.err_path = (work / f"wine-{Wine.count}.{kind}" for kind in ("out", "err"))
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen(["wine", *map(str, args)], env=env or wine_env(), cwd=cwd,
                                            stdout=out, stderr=err)

    def wait(self, deadline=DEADLINE):
        """The exit status, standard output and standard error."""
        try:
            self.process.wait(timeout=deadline)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"wine {' '.join(self.process.args[1:])} did not end within {deadline} s") from None
        return self.process.returncode, self.out_path.read_text(errors="replace"), self.err_path.read_text(errors="replace")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class KeptAwake:
    """Keeps one Windows program (a command prompt that reads its commands
    from us) running for the whole test. Once the last program of a prefix
    ends, Wine shuts its background processes down, and a window that comes
    up meanwhile waits some 10 s for the desktop to come back."""

    def __enter__(self):
        self.process = subprocess.Popen(["wine", "cmd"], env=wine_env(), stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *_):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def wine(args, work, env=None, cwd=None):
    """Runs a Windows program to its end: its exit status, standard output
    and standard error."""
    return Wine(args, work, env, cwd).wait()


def c_drive():
    return pathlib.Path(os.environ["WINEPREFIX"]) / "drive_c"


# --- what the files hold --------------------------------------------------

def dll_names(binary):
    """The DLLs the import table of a PE file names."""
    dump = run([OBJDUMP, "-p", binary])
    return [line.split(":", 1)[1].strip() for line in dump.splitlines() if line.strip().startswith("DLL Name:")]


def check_dlls(folder):
    """The DLLs beside the program are exactly those that the import tables
    of the program and its plugins name, directly or through another such
    DLL, and that Windows doesn't have; every other name is one of Windows'
    own DLLs (the Wine prefix's system folder) or an API set, a name the
    Windows loader maps to one of them."""
    system = {path.name.lower() for path in (c_drive() / "windows/system32").iterdir()}
    shipped = {path.name.lower(): path for path in folder.iterdir() if path.suffix.lower() == ".dll"}
    needed, todo = set(), [folder / PROGRAM, folder / CONSOLE_TWIN] + [folder / plugin for plugin in PLUGINS]
    while todo:
        binary = todo.pop()
        for name in dll_names(binary):
            key = name.lower()
            if key in shipped:
                if key not in needed:
                    needed.add(key)
                    todo.append(shipped[key])
            elif key not in system and not key.startswith(API_SETS):
                raise Failure(f"{binary.name} needs {name}, which is neither beside the program nor part of Windows")
    unused = sorted(shipped[key].name for key in set(shipped) - needed)
    if unused:
        raise Failure(f"DLLs that nothing installed needs: {unused}")
    if needed & system:
        raise Failure(f"DLLs shipped that Windows has: {sorted(needed & system)}")


def resources(binary, work):
    """{(type, name): data} of a PE file's resources, as windres reads them
    out into a .res file: a series of entries, each a header (sizes, type and
    name as 0xFFFF and a number or as a UTF-16 string, then fixed fields)
    and the data, both padded to four bytes."""
    res = work / (binary.name + ".res")
    run([WINDRES, "-i", binary, "-O", "res", "-o", res])
    data, pos, found = res.read_bytes(), 0, {}

    def ident(at):
        if data[at:at + 2] == b"\xff\xff":
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    while pos + 8 <= len(data):
        size, header = struct.unpack_from("<II", data, pos)
        kind, at = ident(pos + 8)
        name, _ = ident(at)
        found[(kind, name)] = data[pos + header:pos + header + size]
        pos += header + size
        pos += -pos % 4
    return found


RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def check_program_resources(program, source, version, work):
    """The program's icon is the ICO's images, its version the project's,
    its manifest asks for no more than the user's rights; it is a program of
    the GUI subsystem, so it opens no console."""
    if "(Windows GUI)" not in run([OBJDUMP, "-p", program]):
        raise Failure(f"{program.name} is not a program of the Windows GUI subsystem")
    found = resources(program, work)
    ico = (source / "resources/qel-vardek-logo.ico").read_bytes()
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    group = found.get((RT_GROUP_ICON, "IDI_ICON1"))
    if kind != 1 or group is None:
        raise Failure(f"{program.name} has no icon IDI_ICON1 (resources {sorted(found, key=str)})")
    if struct.unpack_from("<HHH", group, 0) != (0, 1, count):
        raise Failure(f"the icon group has not the ICO's {count} images")
    for i in range(count):
        entry = ico[6 + 16 * i:6 + 16 * (i + 1)]
        size, offset = struct.unpack_from("<II", entry, 8)
        grouped = group[6 + 14 * i:6 + 14 * (i + 1)]
        (image_id,) = struct.unpack_from("<H", grouped, 12)
        if grouped[:12] != entry[:12] or found.get((RT_ICON, image_id)) != ico[offset:offset + size]:
            raise Failure(f"image {i} of the program's icon is not the ICO's")
    info = found.get((RT_VERSION, 1), b"")
    fixed = info.find(struct.pack("<I", 0xFEEF04BD))
    major, minor, patch = (int(part) for part in version.split("."))
    if fixed < 0 or struct.unpack_from("<II", info, fixed + 8) != ((major << 16) | minor, patch << 16):
        raise Failure(f"the program's version resource does not give {version}")
    for text in (TITLE, version):
        if text.encode("utf-16-le") not in info:
            raise Failure(f"the program's version strings lack {text!r}")
    manifest = found.get((RT_MANIFEST, 1), b"").decode("utf-8", "replace")
    if 'level="asInvoker"' not in manifest:
        raise Failure(f"the program's manifest asks for other rights: {manifest!r}")


def shortcut(path):
    """(target, working folder, icon, arguments) of a shell link (.lnk) as Windows
    writes it: a 76-byte header with its flags, the target's ID list, the
    link information with the target's local path, then the counted UTF-16
    strings the flags announce."""
    data = path.read_bytes()
    (flags,) = struct.unpack_from("<I", data, 20)
    pos = 76
    if flags & 0x01:
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    target = None
    if flags & 0x02:
        info_size, _, _, _, base_offset = struct.unpack_from("<IIIII", data, pos)
        base = data[pos + base_offset:]
        target = base[:base.index(b"\0")].decode("latin-1")
        pos += info_size
    strings = {}
    for flag, name in ((0x04, "name"), (0x08, "relative"), (0x10, "folder"), (0x20, "arguments"), (0x40, "icon")):
        if flags & flag:
            (count,) = struct.unpack_from("<H", data, pos)
            # Wine counts a closing NUL, which Windows leaves out.
            strings[name] = data[pos + 2:pos + 2 + 2 * count].decode("utf-16-le").rstrip("\0")
            pos += 2 + 2 * count
    return target, strings.get("folder"), strings.get("icon"), strings.get("arguments")


def registry_values(key, work):
    """The values of a registry key by name, or None when it doesn't exist."""
    status, out, _ = wine(["reg", "query", key], work)
    if status != 0:
        return None
    values = {}
    for line in out.splitlines():
        parts = line.strip().split("    ")
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    return values


def reg_value(text):
    """A value as a .reg file writes it: (type, data), the data as Python's."""
    if text.startswith('"'):
        return "REG_SZ", text[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    if text.startswith("dword:"):
        return "REG_DWORD", int(text[6:], 16)
    kind, _, data = text.partition(":")
    raw = bytes(int(byte, 16) for byte in data.split(",") if byte)
    if kind == "hex(2)":
        return "REG_EXPAND_SZ", raw.decode("utf-16-le").rstrip("\0")
    if kind == "hex(0)":
        return "REG_NONE", raw
    return kind, raw


WINE_NETWORK_CARDS = re.compile(
    r"HKEY_LOCAL_MACHINE\\Software\\(Wow6432Node\\)?Microsoft\\Windows NT\\CurrentVersion\\NetworkCards(\\|$)")


def registry(work, roots=("HKLM\\Software", "HKCU")):
    """{key: {value name: (type, data)}} of every key under the roots, as
    reg export writes them out ("" names the default value)."""
    keys = {}
    for number, root in enumerate(roots):
        out = work / f"registry-{Wine.count}-{number}.reg"
        status, _, errors = wine(["reg", "export", root, windows_path(out), "/y"], work)
        if status != 0:
            raise Failure(f"reg export {root} ended with {status}:\n{errors[-2000:]}")
        key, pending = None, ""
        for line in out.read_bytes().decode("utf-16").splitlines():
            line, pending = pending + line.lstrip() if pending else line, ""
            if line.endswith("\\") and not line.startswith("["):
                pending = line[:-1]
            elif line.startswith("[") and line.endswith("]"):
                # Wine's own settings, which Wine writes as programs run, and
                # the network cards it lists (volatile keys) once a program
                # of the wineserver's first asks for the network.
                wine_own = line[1:-1].startswith("HKEY_CURRENT_USER\\Software\\Wine") or bool(
                    WINE_NETWORK_CARDS.match(line[1:-1]))
                key = None if wine_own else keys.setdefault(line[1:-1], {})
            elif key is not None and "=" in line:
                name, value = (line[1:].split('"=', 1) if line.startswith('"') else line.split("=", 1))
                key["" if name == "@" else name.replace('\\"', '"').replace("\\\\", "\\")] = reg_value(value)
    return keys


def registry_changes(before, after):
    """What after has that before hasn't: {key: {name: value}}, a key that
    is new with all its values (none, perhaps), an old key with its new or
    changed values; and the keys and values of before that after lacks."""
    written, gone = {}, {}
    for key, values in after.items():
        old = before.get(key)
        if old is None:
            written[key] = dict(values)
        elif changed := {name: value for name, value in values.items() if old.get(name) != value}:
            written[key] = changed
    for key, values in before.items():
        new = after.get(key)
        if new is None:
            gone[key] = dict(values)
        elif lost := {name: value for name, value in values.items() if name not in new}:
            gone[key] = lost
    return written, gone


def media_extensions(source):
    """The extensions of packaging/media_types.txt, each once, in order."""
    extensions = []
    for line in (source / "packaging/media_types.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            extensions += [f".{name}" for name in line.split()[1:] if f".{name}" not in extensions]
    return extensions


# --- the program running ------------------------------------------------

def start_device(device_program, work):
    device_dir = work / "device"
    device_dir.mkdir()
    log_path = work / "device.log"
    log = open(log_path, "w")
    device = subprocess.Popen([device_program, "--data-dir", device_dir], stdout=log, stderr=subprocess.STDOUT)
    wait_for("the simulated device", lambda: "listening on" in log_path.read_text(), 10)
    return device, log


def run_installed(program, folder, build, device_program, work):
    """Starts the installed program as its Start-menu entry does (the
    program's path, in its folder) with the probe and the device; the probe
    saves a screenshot once the device is found and closes the window.
    The probe needs Qt's test DLL, which the program doesn't ship: it alone
    lies in a folder of its own on the DLL search path."""
    probe_dlls = work / "probe-dlls"
    probe_dlls.mkdir()
    qt_bin = next(pathlib.Path(os.environ.get("QVG_WINDOWS_CACHE", pathlib.Path.home() / ".cache/qel-vardek-gate"))
                  .glob("qt-*-mingw64/bin"))
    shutil.copy(qt_bin / "Qt6Test.dll", probe_dlls)
    shot = work / "shot.png"
    env = wine_env(
        WINEPATH=windows_path(probe_dlls),
        WINEQT_PLUGIN_PATH=windows_path(build / "bin/plugins"),
        WINEQT_QPA_GENERIC_PLUGINS="qvgprobe",
        # Qt's word on each plugin it loads, on standard error.
        WINEQT_DEBUG_PLUGINS="1",
        WINEQT_FORCE_STDERR_LOGGING="1",
        QVG_PROBE_SCREENSHOT=windows_path(shot),
    )
    device, log = start_device(device_program, work)
    try:
        status, out, errors = wine([program], work, env, cwd=folder)
    finally:
        device.terminate()
        device.wait(timeout=10)
        log.close()
    if status != 0:
        raise Failure(f"the installed program ended with {status}:\n{errors[-3000:]}")
    if windows_path(shot) not in out.splitlines() or not shot.is_file():
        raise Failure(f"no screenshot; the program wrote:\n{out}{errors[-3000:]}")
    for plugin in PLUGINS:
        loaded = f'"C:/{INSTALL_DIR}/{plugin}" loaded library'
        if loaded not in errors:
            raise Failure(f"Qt did not load {plugin} from the installed folder:\n"
                          + "\n".join(line for line in errors.splitlines() if "loaded library" in line))
    return shot


def program_windows(connection, pid):
    return [(window, title) for window, title, owner in XWindow.mapped_windows(connection) if owner == pid]


def check_missing_picture(folder, work):
    """Without a required picture the program shows its start-up error in a
    dialog, not its window, writes it to standard error, and ends with
    status 1 once the dialog is closed."""
    broken = work / "without-picture"
    shutil.copytree(folder, broken)
    (broken / REQUIRED_PICTURE).unlink()
    connection = xdisplay.Display()
    program = Wine([broken / PROGRAM], work)
    try:
        shown = []

        def dialog():
            if program.process.poll() is not None:
                raise Failure(f"the program ended with {program.process.returncode} without a dialog")
            shown[:] = program_windows(connection, program.process.pid)
            return bool(shown)

        wait_for("the start-up error's dialog", dialog, DEADLINE)
        window, title = shown[0]
        geometry = window.get_geometry()
        if len(shown) != 1 or title != TITLE or (geometry.width, geometry.height) == (980, 640):
            raise Failure(f"the program shows {[(t, w.get_geometry().width) for w, t in shown]}, not one dialog")
        XWindow(connection, window).send_delete()
        status, _, errors = program.wait()
    finally:
        program.kill()
        connection.close()
    if status != 1:
        raise Failure(f"the program ended with {status} after its start-up error, not 1")
    named = f"Cannot start: the picture {windows_path(broken / REQUIRED_PICTURE)} is missing or cannot be read."
    if named not in errors:
        raise Failure(f"standard error does not say {named!r}:\n{errors[-2000:]}")


def check_missing_dll(folder, work):
    """Without one of Qt's DLLs the program does not start (Windows says why
    in a dialog of its own; Wine on standard error)."""
    broken = work / "without-dll"
    shutil.copytree(folder, broken)
    (broken / QT_DLL).unlink()
    status, _, errors = wine([broken / PROGRAM], work, wine_env(WINEDEBUG="err+module"))
    if status != DLL_NOT_FOUND or f"Library {QT_DLL}" not in errors:
        raise Failure(f"without {QT_DLL} the program ended with {status}:\n{errors[-2000:]}")


# --- the two tests ------------------------------------------------------

def test_installer(build, source, device_program, work):
    installer = make_package(build, "NSIS", ".exe", work)
    step(f"made {installer.name}, {installer.stat().st_size / 2**20:.1f} MiB")
    if "(PE32+)" not in run([OBJDUMP, "-p", installer]):
        raise Failure("the installer is a 32-bit program: in a 64-bit Windows it would install nothing")
    tree = install_tree(build, work)
    drive = c_drive()
    folder = drive / INSTALL_DIR
    for command in (["reg", "add", f"{CLASSES}\\.mp3", "/ve", "/d", OTHER_MP3, "/f"],
                    ["reg", "add", f"{CLASSES}\\.mp3\\OpenWithProgids", "/v", OTHER_MP3, "/t", "REG_NONE", "/f"],
                    ["reg", "add", "HKCU\\Environment", "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", USER_PATH, "/f"]):
        if wine(command, work)[0] != 0:
            raise Failure(f"{command} failed")
    before = registry(work)
    status, _, errors = wine([installer, "/S", "/PATH"], work)
    if status != 0:
        raise Failure(f"the installer ended with {status}:\n{errors[-2000:]}")
    step("installed")
    # A 32-bit installer would exit 0 too, having installed nothing.
    check_same_files(folder, tree, extra=[UNINSTALLER])
    windows_folder = "C:\\" + INSTALL_DIR.replace("/", "\\")
    windows_program = windows_folder + "\\" + PROGRAM

    values = registry_values(UNINSTALL_KEY, work)
    if values is None:
        raise Failure("no entry under Add/Remove Programs")
    wanted = {
        "DisplayName": TITLE,
        "DisplayVersion": project_version(build),
        "DisplayIcon": windows_program,
        "UninstallString": f'"{windows_folder}\\{UNINSTALLER}"',
    }
    wrong = {name: values.get(name) for name, value in wanted.items() if values.get(name) != value}
    if wrong:
        raise Failure(f"the Add/Remove Programs entry has {wrong}, not {wanted}")

    check_registry_written(before, registry(work), source, windows_folder, folder)
    send_to = sorted(drive.rglob(SEND_TO))
    if len(send_to) != 1 or not str(send_to[0]).endswith("AppData/Roaming/Microsoft/Windows/SendTo/" + SEND_TO):
        raise Failure(f"Send To shortcuts: {send_to}")
    target, _, icon, arguments = shortcut(send_to[0])
    # No arguments of its own (Wine writes an empty string, Windows none):
    # Explorer appends the selected files.
    if (target, icon, arguments or "") != (windows_program, windows_program, ""):
        raise Failure(f"Send to -> VARDEK starts {target!r} with {arguments!r} and the icon {icon!r}")

    links = sorted(drive.rglob(f"{TITLE}.lnk"))
    if len(links) != 1 or "Start Menu/Programs" not in str(links[0]):
        raise Failure(f"Start-menu entries: {links}")
    menu_folder = links[0].parent
    target, working, icon, _ = shortcut(links[0])
    if (target, working, icon) != (windows_program, windows_folder, windows_program):
        raise Failure(f"the Start-menu entry starts {target!r} in {working!r} with the icon {icon!r}")

    shot = read_png(run_installed(target, folder, build, device_program, work))
    step("the installed program came up and closed")
    check_pictures_shown(shot, folder)
    check_device_found(shot)

    # The uninstaller copies itself elsewhere, starts the copy and returns
    # at once; the copy removes the files.
    status, _, errors = wine([folder / UNINSTALLER, "/S"], work)
    if status != 0:
        raise Failure(f"the uninstaller ended with {status}:\n{errors[-2000:]}")
    # The copy goes on after the folder has gone (the Start menu, the
    # registry, Send To), so the test waits for all of it to go; the checks
    # below name whatever is still there at the deadline.
    def uninstalled():
        if folder.exists() or menu_folder.exists() or send_to[0].exists():
            return False
        if any(TITLE.lower() in path.name.lower() for path in drive.rglob("*")):
            return False
        if registry_values(UNINSTALL_KEY, work) is not None:
            return False
        written, gone = registry_changes(before, registry(work))
        return not (written or gone)

    try:
        wait_for("the uninstaller to take away all it made", uninstalled, DEADLINE)
    except Failure:
        pass
    step("uninstalled")
    left = [str(path) for path in drive.rglob("*") if TITLE.lower() in path.name.lower()]
    if left or menu_folder.exists():
        raise Failure(f"left after the uninstall: {left or menu_folder}")
    if registry_values(UNINSTALL_KEY, work) is not None:
        raise Failure("the Add/Remove Programs entry is left after the uninstall")
    written, gone = registry_changes(before, registry(work))
    if written or gone:
        raise Failure(f"the uninstall left {written} and took away {gone}")
    if send_to[0].exists():
        raise Failure(f"{send_to[0]} is left after the uninstall")


def check_registry_written(before, after, source, windows_folder, folder):
    """Every key and value the install wrote, against the list of what it
    writes: "Open with" for each extension of the types table (the .mp3 key,
    there before, only gains the ProgID), the program's entry and ProgID,
    the uninstall entry, the program's own key with what the install made,
    and the folder at the end of the user's PATH; nothing else."""
    program = windows_folder + "\\" + PROGRAM
    command = ("REG_SZ", f'"{program}" "%1"')
    icon = ("REG_SZ", program + ",0")
    extensions = media_extensions(source)
    own = f"{VENDOR_KEY}\\{TITLE}"
    expected = {
        f"{CLASSES}\\Applications\\{PROGRAM}": {"FriendlyAppName": ("REG_SZ", TITLE)},
        f"{CLASSES}\\Applications\\{PROGRAM}\\DefaultIcon": {"": icon},
        f"{CLASSES}\\Applications\\{PROGRAM}\\SupportedTypes": {ext: ("REG_SZ", "") for ext in extensions},
        f"{CLASSES}\\Applications\\{PROGRAM}\\shell": {},
        f"{CLASSES}\\Applications\\{PROGRAM}\\shell\\open": {},
        f"{CLASSES}\\Applications\\{PROGRAM}\\shell\\open\\command": {"": command},
        f"{CLASSES}\\{PROGID}": {"": ("REG_SZ", f"{TITLE} media file")},
        f"{CLASSES}\\{PROGID}\\DefaultIcon": {"": icon},
        f"{CLASSES}\\{PROGID}\\shell": {},
        f"{CLASSES}\\{PROGID}\\shell\\open": {},
        f"{CLASSES}\\{PROGID}\\shell\\open\\command": {"": command},
        VENDOR_KEY: {},
        own: {"": ("REG_SZ", windows_folder), "Start Menu Folder": ("REG_SZ", TITLE)},
        f"{own}\\Made": {**{ext: ("REG_DWORD", 2) for ext in extensions if ext != ".mp3"},
                          "PATH": ("REG_DWORD", 1)},
        "HKEY_CURRENT_USER\\Environment": {"Path": ("REG_EXPAND_SZ", f"{USER_PATH};{windows_folder}")},
    }
    for ext in extensions:
        if ext != ".mp3":
            expected[f"{CLASSES}\\{ext}"] = {}
        expected[f"{CLASSES}\\{ext}\\OpenWithProgids"] = {PROGID: ("REG_NONE", b"")}
    written, gone = registry_changes(before, after)
    uninstall = written.pop(UNINSTALL_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE"), {})
    if written != expected or gone:
        extra = {key: values for key, values in written.items() if expected.get(key) != values}
        missing = {key: values for key, values in expected.items() if written.get(key) != values}
        raise Failure(f"the install wrote {extra}\nwhere it should write {missing}\nand took away {gone}")
    mp3 = after[f"{CLASSES}\\.mp3"].get("")
    if mp3 != ("REG_SZ", OTHER_MP3):
        raise Failure(f".mp3 opens with {mp3} after the install, not {OTHER_MP3}")
    # The entry's size in KiB: the folder's, each file rounded up.
    size = sum(-(-path.stat().st_size // 1024) for path in folder.rglob("*") if path.is_file())
    estimated = uninstall.get("EstimatedSize", (None, 0))
    if estimated[0] != "REG_DWORD" or not size - 64 <= estimated[1] <= size + 64:
        raise Failure(f"the Add/Remove Programs entry's size is {estimated}, the folder's {size} KiB")


def test_portable(build, source, work):
    archive = make_package(build, "ZIP", ".zip", work)
    step(f"made {archive.name}, {archive.stat().st_size / 2**20:.1f} MiB")
    unpacked = work / "portable"
    with zipfile.ZipFile(archive) as zipped:
        zipped.extractall(unpacked)
    tops = os.listdir(unpacked)
    if tops != [archive.stem]:
        raise Failure(f"the ZIP holds {tops}, not one folder {archive.stem}")
    folder = unpacked / archive.stem
    check_same_files(folder, install_tree(build, work))
    for name in files_under(folder):
        if (source / "resources" / name).is_file() and (folder / name).read_bytes() != (source / "resources" / name).read_bytes():
            raise Failure(f"{name} is not the file in resources/")
    check_dlls(folder)
    check_program_resources(folder / PROGRAM, source, project_version(build), work)
    step("its files, DLLs and the program's resources checked")
    check_missing_picture(folder, work)
    step("the start-up error shown")
    check_missing_dll(folder, work)
    step("without a DLL, no start")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["installer", "portable"])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--source", required=True, type=pathlib.Path)
    parser.add_argument("--device", type=pathlib.Path, help="the simulated device (a Linux build's)")
    args = parser.parse_args()
    if "WINEPREFIX" not in os.environ or not os.environ.get("DISPLAY"):
        print("windows_package_test.py: run it under tools/virtual-display tools/wine-run", file=sys.stderr)
        return 2
    if args.mode == "installer" and (args.device is None or not args.device.is_file()):
        print(f"windows_package_test.py: no simulated device at {args.device} (a Linux build makes it)",
              file=sys.stderr)
        return 2
    build, source = args.build.resolve(), args.source.resolve()

    def test(work):
        with KeptAwake():
            if args.mode == "installer":
                test_installer(build, source, args.device.resolve(), work)
            else:
                test_portable(build, source, work)

    return run_test(f"qvg-windows-{args.mode}-test.", test)


if __name__ == "__main__":
    sys.exit(main())
