"""What a screenshot of the real program's window must show: its pictures
where the window places them, pixel for pixel against the files, and the
status dot's colour. Shared by the end-to-end scenarios (e2e.py) and the
package tests (packaging/tests/), on Linux and under Wine.

The screenshots are the probe's (testsupport/probe): PNGs that Qt writes.
"""

import struct
import zlib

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


def check_device_found(image, origin=(0, 0)):
    """The status dot is green: the device answered the probe and the ping,
    so the program made a call through its HTTP part (on Linux the module
    it loads from its folder). image is (width, height, bytes per pixel,
    rows), as read_png gives it, with the window's top left corner at
    origin."""
    _, _, step, shot = image
    x, y = STATUS_DOT_CENTRE[0] + origin[0], STATUS_DOT_CENTRE[1] + origin[1]
    colour = bytes(shot[y][x * step:x * step + 3])
    if colour != ONLINE_GREEN:
        raise Failure(f"the status dot is #{colour.hex()}, not #{ONLINE_GREEN.hex()}: the device was not found")


def check_pictures_shown(image, app_dir, origin=(0, 0)):
    """Every opaque pixel of each picture in app_dir is on screen where the
    window shows that picture; a missing or other picture would leave other
    colours. image is a screenshot, as for check_device_found."""
    _, _, shot_step, shot = image
    for name, picture_left, picture_top in PICTURES:
        left, top = picture_left + origin[0], picture_top + origin[1]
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
