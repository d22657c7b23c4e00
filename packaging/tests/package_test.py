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
import subprocess
import sys
import tempfile
import time

# What the window must show, as the end-to-end scenarios check it; no
# bytecode left in the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "app/tests/e2e"))
from screen import Failure, check_device_found, check_pictures_shown, read_png  # noqa: E402

APP_ID = "io.github.qelvardekgate.QelVardekGate"
PROGRAM = "qel_vardek_gate"
# The calls' network part, which the program loads from its own folder.
MODULE = "libqvg_http.so"
# Libraries that only the module may link (the program starts without them).
MODULE_ONLY = ("libcpp-httplib", "libssl", "libcrypto")
# The hand-over's local socket, loaded from the same folder, and what only
# it may link.
HAND_OVER_MODULE = "libqvg_hand_over.so"
HAND_OVER_ONLY = ("libQt6Network",)
APP_DIR = "lib/qel-vardek-gate"
# Plasma's file manager's "Send to VARDEK".
SERVICE_MENU = f"share/kio/servicemenus/{APP_ID}.send-to-vardek.desktop"
DOC_DIR = "share/doc/qel-vardek-gate"
PACKAGE = "qel-vardek-gate"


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
    expected = {f"{APP_DIR}/{name}" for name in pictures + ["ChakraPetch-OFL.txt", PROGRAM, MODULE, HAND_OVER_MODULE]}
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
    linked = [name for name in program if name.startswith(MODULE_ONLY + HAND_OVER_ONLY)]
    if linked:
        raise Failure(f"the program links {linked} itself")
    if not any(name.startswith("libcpp-httplib") for name in module):
        raise Failure(f"{MODULE} does not link the HTTP library: {module}")
    if not any(name.startswith(HAND_OVER_ONLY) for name in needed(app_dir / HAND_OVER_MODULE)):
        raise Failure(f"{HAND_OVER_MODULE} does not link QtNetwork")


def check_layout(prefix, source):
    """prefix is ROOT/usr. The installed files are exactly the expected ones,
    the resources are the sources' own bytes, bin/ links to the program
    relatively, and the desktop files validate and name what is there."""
    found, expected = files_under(prefix), expected_files(source)
    if found != expected:
        raise Failure(f"installed files differ: extra {sorted(found - expected)}, "
                      f"missing {sorted(expected - found)}")
    for name in os.listdir(prefix / APP_DIR):
        if name not in (PROGRAM, MODULE, HAND_OVER_MODULE) and (prefix / APP_DIR / name).read_bytes() != (source / "resources" / name).read_bytes():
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
        shot = read_png(start_program(prefix / "bin" / PROGRAM, build / "bin", build / "bin" / "qvg_sim_device", work))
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
    shot = read_png(start_program(prefix / "bin" / PROGRAM, build / "bin", device_prefix / "bin" / "qvg_sim_device", work))
    check_pictures_shown(shot, prefix / APP_DIR)
    check_device_found(shot)


def run_test(prefix, test):
    """Runs test(work) with a scratch folder, removed afterwards; the exit
    status: 0 when it passed, 1 when it failed, saying why."""
    work = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    try:
        test(work)
    except (Failure, subprocess.TimeoutExpired) as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("passed")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["deb", "installed"])
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--source", required=True, type=pathlib.Path)
    args = parser.parse_args()
    test = {"deb": test_deb, "installed": test_installed}[args.mode]
    return run_test("qvg-package-test.", lambda work: test(args.build.resolve(), args.source.resolve(), work))


if __name__ == "__main__":
    sys.exit(main())
