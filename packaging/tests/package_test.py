#!/usr/bin/python3
"""The program as a user gets it, installed and started.

    package_test.py deb --build BUILD --source SOURCE
        cpack builds the Debian package from BUILD; apt-get resolves its
        dependencies (a simulation, against the local package lists);
        dpkg-deb unpacks it into a scratch folder and the unpacked program
        is started there.
    package_test.py installed --build BUILD --source SOURCE
        cmake --install puts BUILD in a scratch prefix, and the simulated
        device's component in another; the program is started there.

Either way the files must be exactly the program, its resources, the link in
bin/ and the desktop's files, the desktop entry and the metainfo must pass
their validators, the desktop entry must take audio and video files and name
the window class, the service menu must send files of the same types, and the program, started through the link with the test
probe loaded from BUILD, must come up showing its pictures pixel for pixel
with the simulated device beside it. Nothing is written outside the scratch
folder, which is removed at the end, but the install manifest that every
install writes into BUILD.

Run it inside a private network namespace (tools/private-lan): the program
broadcasts as it starts.
"""

import argparse
import gzip
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

APP_ID = "io.github.qelvardekgate.QelVardekGate"
PROGRAM = "qel_vardek_gate"
# The calls' network part, which the program loads from its own folder.
MODULE = "libqvg_http.so"
# Libraries that only the module may link (the program starts without them).
MODULE_ONLY = ("libcpp-httplib", "libssl", "libcrypto")
APP_DIR = "lib/qel-vardek-gate"
# Plasma's file manager's "Send to VARDEK".
SERVICE_MENU = f"share/kio/servicemenus/{APP_ID}.send-to-vardek.desktop"
DOC_DIR = "share/doc/qel-vardek-gate"
PACKAGE = "qel-vardek-gate"

# Where the window shows each picture at 1x: the file and the window
# coordinates of its top left corner (app/app.cpp, send/send_tab_frame.cpp).
PICTURES = [
    ("qel_vardek_logo_app.png", 40, 2),
    ("qel_vardek_button_send_music.png", 0, 44),
    ("qel_vardek_button_update_vardek.png", 150, 44),
    ("qel_vardek_button_chose_file.png", 40, 80 + 58),
    ("qel_vardek_button_find_vardek.png", 165, 80 + 58),
    ("qel_vardek_button_drop_zone.png", 40, 80 + 120),
]

# The status dot's middle (app/app.cpp: its frame at 770, 10, the dot at
# 0, 6, 12 x 12 in it), and its colour once the device is online.
STATUS_DOT_CENTRE = (776, 22)
ONLINE_GREEN = bytes.fromhex("2ecc71")

class Failure(Exception):
    pass


def run(command, **kwargs):
    """Runs a command to its end; its output goes into the failure."""
    result = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                            timeout=120, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, command))} ended with {result.returncode}:\n"
                      f"{result.stdout}{result.stderr}")
    return result.stdout


def wait_for(what, check, deadline):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if check():
            return
        time.sleep(0.02)
    raise Failure(f"timed out waiting for {what}")


def files_under(root):
    """Every file and link under root, as paths relative to it."""
    return {str(path.relative_to(root)) for path in root.rglob("*") if not path.is_dir() or path.is_symlink()}


def expected_files(source):
    resources = source / "resources"
    pictures = [p.name for p in resources.iterdir() if p.suffix in (".png", ".ico", ".ttf")]
    expected = {f"{APP_DIR}/{name}" for name in pictures + ["ChakraPetch-OFL.txt", PROGRAM, MODULE]}
    expected |= {"share/icons/" + name for name in files_under(resources / "icons")}
    expected |= {
        f"bin/{PROGRAM}",
        f"share/applications/{APP_ID}.desktop",
        SERVICE_MENU,
        f"share/metainfo/{APP_ID}.metainfo.xml",
        f"share/man/man1/{PROGRAM}.1.gz",
        f"{DOC_DIR}/copyright",
        f"{DOC_DIR}/changelog.gz",
    }
    return expected


def desktop_groups(path):
    """Each group of a desktop file, by name, as its keys and values."""
    groups, group = {}, None
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("[") and line.endswith("]"):
            group = groups.setdefault(line[1:-1], {})
        elif "=" in line and not line.startswith("#") and group is not None:
            key, value = line.split("=", 1)
            group[key] = value
    return groups


def desktop_entry(path):
    return desktop_groups(path)["Desktop Entry"]


def check_desktop_files(prefix):
    """The menu entry takes files of explicit audio and video types and names
    its window class; the service menu sends files of the same types."""
    entry = desktop_entry(prefix / "share/applications" / f"{APP_ID}.desktop")
    if entry.get("Exec") != f"{PROGRAM} %F":
        raise Failure(f"the desktop entry starts {entry.get('Exec')!r}")
    types = entry.get("MimeType", "").rstrip(";").split(";")
    if len(types) < 10 or any("*" in t or not t.startswith(("audio/", "video/")) for t in types):
        raise Failure(f"the desktop entry's types: {types}")
    for common in ("audio/mpeg", "audio/flac", "audio/x-wav", "video/mp4", "video/x-matroska"):
        if common not in types:
            raise Failure(f"the desktop entry does not take {common}")
    if entry.get("StartupWMClass") != PROGRAM:
        raise Failure(f"the desktop entry's StartupWMClass is {entry.get('StartupWMClass')!r}")
    menu_path = prefix / SERVICE_MENU
    if not os.access(menu_path, os.X_OK):
        raise Failure(f"{SERVICE_MENU} is not executable, which Plasma wants of a service menu")
    menu = desktop_groups(menu_path)
    main = menu.get("Desktop Entry", {})
    if main.get("Type") != "Service" or main.get("MimeType", "").rstrip(";").split(";") != types:
        raise Failure(f"the service menu's entry: {main}")
    actions = [menu.get(f"Desktop Action {name}", {}) for name in main.get("Actions", "").rstrip(";").split(";")]
    if [(a.get("Name"), a.get("Exec")) for a in actions] != [("Send to VARDEK", f"{PROGRAM} %F")]:
        raise Failure(f"the service menu's actions: {actions}")


def needed(binary):
    """The libraries an ELF file names as needed, by file name."""
    dynamic = run(["readelf", "--dynamic", "--wide", binary])
    return [line.split("[", 1)[1].rstrip("]").strip() for line in dynamic.splitlines() if "(NEEDED)" in line]


def check_links(app_dir):
    """The program starts without the HTTP and TLS libraries; its module
    brings them."""
    program, module = needed(app_dir / PROGRAM), needed(app_dir / MODULE)
    if not any(name.startswith("libQt6Widgets") for name in program):
        raise Failure(f"readelf lists no Qt for the program: {program}")
    linked = [name for name in program if name.startswith(MODULE_ONLY)]
    if linked:
        raise Failure(f"the program links {linked} itself")
    if not any(name.startswith("libcpp-httplib") for name in module):
        raise Failure(f"{MODULE} does not link the HTTP library: {module}")


def check_layout(prefix, source):
    """prefix is ROOT/usr. The installed files are exactly the expected ones,
    the resources are the sources' own bytes, bin/ links to the program
    relatively, and the desktop files validate and name what is there."""
    found, expected = files_under(prefix), expected_files(source)
    if found != expected:
        raise Failure(f"installed files differ: extra {sorted(found - expected)}, "
                      f"missing {sorted(expected - found)}")
    for name in os.listdir(prefix / APP_DIR):
        if name not in (PROGRAM, MODULE) and (prefix / APP_DIR / name).read_bytes() != (source / "resources" / name).read_bytes():
            raise Failure(f"{APP_DIR}/{name} is not the file in resources/")
    link = prefix / "bin" / PROGRAM
    if not link.is_symlink() or os.path.isabs(os.readlink(link)):
        raise Failure(f"bin/{PROGRAM} should be a relative link")
    if link.resolve() != (prefix / APP_DIR / PROGRAM).resolve():
        raise Failure(f"bin/{PROGRAM} leads to {link.resolve()}")
    if not os.access(link.resolve(), os.X_OK):
        raise Failure("the program is not executable")
    check_links(prefix / APP_DIR)
    for relative in (f"{DOC_DIR}/changelog.gz", f"share/man/man1/{PROGRAM}.1.gz"):
        with gzip.open(prefix / relative, "rt", encoding="utf-8") as compressed:
            if not compressed.read().strip():
                raise Failure(f"{relative} is empty")

    desktop = prefix / "share/applications" / f"{APP_ID}.desktop"
    run(["desktop-file-validate", desktop])
    # The tree's check also finds the desktop entry the metainfo launches.
    run(["appstreamcli", "validate-tree", "--no-net", prefix.parent])
    run(["appstreamcli", "validate", "--no-net", prefix / "share/metainfo" / f"{APP_ID}.metainfo.xml"])
    check_desktop_files(prefix)
    entry = desktop_entry(desktop)
    if not (prefix / "share/icons/hicolor/48x48/apps" / (entry.get("Icon", "") + ".png")).is_file():
        raise Failure(f"the desktop entry's icon {entry.get('Icon')!r} is not in the theme")


def add_bytes(x, y):
    """(x + y) mod 256 byte by byte, in a few operations on whole rows."""
    n = len(x)
    low, high = int.from_bytes(b"\x7f" * n, "big"), int.from_bytes(b"\x80" * n, "big")
    a, b = int.from_bytes(x, "big"), int.from_bytes(y, "big")
    return bytearray((((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(n, "big"))


def read_png(path):
    """(width, height, bytes per pixel, rows) of an 8-bit, non-interlaced RGB
    or RGBA PNG: what rsvg-convert and Qt write."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure(f"{path} is no PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0 or colour not in (2, 6):
        raise Failure(f"{path}: depth {depth}, colour type {colour}, interlace {interlace}")
    step = 3 if colour == 2 else 4
    stride = width * step
    raw = zlib.decompress(b"".join(idat))
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(step, stride):
                line[i] = (line[i] + line[i - step]) & 0xFF
        elif kind == 2:
            line = add_bytes(line, prev)
        elif kind == 3:
            for i in range(stride):
                left = line[i - step] if i >= step else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - step] if i >= step else 0
                b = prev[i]
                c = prev[i - step] if i >= step else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        elif kind != 0:
            raise Failure(f"{path}: filter {kind}")
        rows.append(line)
        prev = line
    return width, height, step, rows


def check_device_found(screenshot):
    """The status dot is green: the device answered the probe and the ping,
    so the program loaded its module and made a call through it."""
    _, _, step, shot = read_png(screenshot)
    x, y = STATUS_DOT_CENTRE
    colour = bytes(shot[y][x * step:x * step + 3])
    if colour != ONLINE_GREEN:
        raise Failure(f"the status dot is #{colour.hex()}, not #{ONLINE_GREEN.hex()}: the device was not found")


def check_pictures_shown(screenshot, app_dir):
    """Every opaque pixel of each picture is on screen where the window shows
    that picture; a missing or other picture would leave other colours."""
    _, _, shot_step, shot = read_png(screenshot)
    for name, left, top in PICTURES:
        width, height, step, rows = read_png(app_dir / name)
        if step != 4:
            raise Failure(f"{name} has no alpha channel")
        opaque = wrong = 0
        for y in range(height):
            row, shown = rows[y], shot[top + y]
            for x in range(width):
                if row[x * 4 + 3] != 255:
                    continue
                opaque += 1
                at = (left + x) * shot_step
                if row[x * 4:x * 4 + 3] != shown[at:at + 3]:
                    wrong += 1
        if opaque < width * height // 20:
            raise Failure(f"{name} has only {opaque} opaque pixels to compare")
        if wrong:
            raise Failure(f"{name}: {wrong} of {opaque} opaque pixels differ on screen")


def start_program(program, build_bin, device_program, work):
    """Starts the program with the simulated device beside it; the probe saves
    a screenshot once the device is found and closes the window."""
    device_dir = work / "device"
    device_dir.mkdir()
    log_path = work / "device.log"
    with open(log_path, "w") as log:
        device = subprocess.Popen([device_program, "--data-dir", device_dir], stdout=log, stderr=subprocess.STDOUT)
        try:
            wait_for("the simulated device", lambda: "listening on" in log_path.read_text(), 10)
            shot = work / "shot.png"
            env = dict(os.environ)
            runtime = work / "runtime"
            runtime.mkdir(mode=0o700)
            env.update({
                # A runtime folder of its own: no other copy of the program
                # running on the machine takes this start's place.
                "XDG_RUNTIME_DIR": str(runtime),
                "QT_QPA_PLATFORM": "offscreen",
                "QT_PLUGIN_PATH": str(build_bin / "plugins"),
                "QT_QPA_GENERIC_PLUGINS": "qvgprobe",
                "QVG_PROBE_SCREENSHOT": str(shot),
            })
            result = subprocess.run([program], env=env, cwd=work, capture_output=True, text=True, timeout=60)
        finally:
            device.terminate()
            device.wait(timeout=10)
    if result.returncode != 0:
        raise Failure(f"the program ended with {result.returncode}:\n{result.stdout}{result.stderr}")
    if str(shot) not in result.stdout.splitlines() or not shot.is_file():
        raise Failure(f"no screenshot; the program wrote:\n{result.stdout}{result.stderr}")
    return shot


def test_deb(build, source, work):
    out = work / "out"
    run(["cpack", "--config", build / "CPackConfig.cmake", "-G", "DEB", "-B", out])
    debs = list(out.glob("*.deb"))
    if len(debs) != 1:
        raise Failure(f"cpack made {debs}")
    deb = debs[0]
    fields = {}
    for field in ("Package", "Version", "Depends", "Maintainer", "Section", "Homepage", "Description"):
        fields[field] = run(["dpkg-deb", "--field", deb, field]).strip()
        if not fields[field]:
            raise Failure(f"the package has no {field} field")
    if fields["Package"] != PACKAGE:
        raise Failure(f"the package is called {fields['Package']!r}")
    # Computed from the program's links, so the libraries it links are there.
    for library in ("libqt6widgets6", "libcpp-httplib0.11", "libc6"):
        if library not in fields["Depends"]:
            raise Failure(f"Depends lacks {library}: {fields['Depends']}")
    # apt-get takes seconds to solve; it does so while the rest goes on.
    apt = subprocess.Popen(["apt-get", "install", "--simulate", "--no-install-recommends", str(deb.resolve())],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        root = work / "root"
        run(["dpkg-deb", "-x", deb, root])
        prefix = root / "usr"
        if sorted(os.listdir(root)) != ["usr"]:
            raise Failure(f"the package installs outside /usr: {os.listdir(root)}")
        check_layout(prefix, source)
        shot = start_program(prefix / "bin" / PROGRAM, build / "bin", build / "bin" / "qvg_sim_device", work)
        check_pictures_shown(shot, prefix / APP_DIR)
        check_device_found(shot)
        answer, _ = apt.communicate(timeout=120)
    finally:
        if apt.poll() is None:
            apt.kill()
            apt.wait()
    if apt.returncode != 0 or (f"Inst {PACKAGE} " not in answer
                               and f"{PACKAGE} is already the newest version" not in answer):
        raise Failure(f"apt-get would not install the package ({apt.returncode}):\n{answer}")


def test_installed(build, source, work):
    prefix, device_prefix = work / "root" / "usr", work / "device-prefix"
    run(["cmake", "--install", build, "--prefix", prefix])
    check_layout(prefix, source)
    run(["cmake", "--install", build, "--prefix", device_prefix, "--component", "sim"])
    if files_under(device_prefix) != {"bin/qvg_sim_device"}:
        raise Failure(f"the sim component installs {sorted(files_under(device_prefix))}")
    shot = start_program(prefix / "bin" / PROGRAM, build / "bin", device_prefix / "bin" / "qvg_sim_device", work)
    check_pictures_shown(shot, prefix / APP_DIR)
    check_device_found(shot)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["deb", "installed"])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--source", required=True, type=pathlib.Path)
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="qvg-package-test."))
    try:
        {"deb": test_deb, "installed": test_installed}[args.mode](args.build.resolve(), args.source.resolve(), work)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
