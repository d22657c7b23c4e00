#!/usr/bin/python3
"""Decodes the program's pictures and window icon as it is built.

    built_in_pictures.py OUTPUT.cpp FILE...

Writes a C++ source that holds, for each PNG or ICO file given, the file's
bytes and the pixels of each of its images, in the form the window paints
(QImage::Format_ARGB32_Premultiplied, little-endian), with the table that
ui/built_in_pictures.h declares. At run time a file whose bytes are exactly
those of one of them is not decoded again (ui/resources.cpp).

The pixels must be the ones Qt's own readers give for the file, converted as
Qt converts them; ui/tests/built_in_pictures_test.cpp checks every picture
against Qt's readers. So this decodes only what it can decode exactly: 8-bit
RGBA or RGB PNGs, not interlaced, with no chunk that changes their colours,
and ICO files of 32-bit BMP images. Anything else stops the build with a
message: the picture would otherwise cost its decoding at every start
without a word.

Needs nothing outside Python's standard library (zlib for the PNG data), so
that the cross build for Windows runs it as the Linux build does.
"""

import os
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Chunks that change no pixel; any other ancillary chunk (gamma, colour
# profile, transparency, …) would need what Qt's reader does with it.
HARMLESS_CHUNKS = {b"IHDR", b"IDAT", b"IEND", b"tEXt", b"zTXt", b"iTXt", b"tIME"}
RGB, RGBA = 2, 6
CHANNELS = {RGB: 3, RGBA: 4}


class Refused(Exception):
    pass


def premultiplied(r, g, b, a):
    """One pixel as Qt's qPremultiply makes it: each colour c * a / 255,
    rounded as (x + (x >> 8) + 0x80) >> 8."""

    def scale(c):
        x = c * a
        return (x + (x >> 8) + 0x80) >> 8

    return bytes((scale(b), scale(g), scale(r), a))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfiltered_rows(data, width, height, channels):
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, row = data[at], bytearray(data[at + 1:at + 1 + stride])
        at += 1 + stride
        if len(row) != stride:
            raise Refused("the image data ends early")
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 0:
                break
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                row[i] = (row[i] + paeth(left, up, upper_left)) & 0xFF
            else:
                raise Refused(f"row filter {kind}")
        rows.append(row)
        previous = row
    return rows


def decode_png(data):
    if not data.startswith(PNG_SIGNATURE):
        raise Refused("not a PNG file")
    at, header, compressed = len(PNG_SIGNATURE), None, bytearray()
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind not in HARMLESS_CHUNKS:
            raise Refused(f"its {kind.decode('latin-1')} chunk")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise Refused("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        raise Refused(f"bit depth {depth}, colour type {colour}, interlace {interlace}")
    channels = CHANNELS[colour]
    pixels = bytearray()
    for row in unfiltered_rows(zlib.decompress(bytes(compressed)), width, height, channels):
        for x in range(0, len(row), channels):
            r, g, b = row[x], row[x + 1], row[x + 2]
            pixels += premultiplied(r, g, b, row[x + 3] if channels == 4 else 0xFF)
    return [(width, height, bytes(pixels))]


def decode_ico(data):
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1 or count == 0:
        raise Refused("not an icon file")
    images = []
    for i in range(count):
        width, height, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        width, height = width or 256, height or 256
        bmp = data[offset:offset + size]
        if bmp.startswith(PNG_SIGNATURE):
            raise Refused(f"image {i} is a PNG")
        header_size, bmp_width, bmp_height, _, bits, compression = struct.unpack("<IiiHHI", bmp[:20])
        if bits != 32 or compression != 0 or bmp_width != width or bmp_height != 2 * height:
            raise Refused(f"image {i}: {bits} bits a pixel, compression {compression}, "
                          f"{bmp_width} x {bmp_height} for {width} x {height}")
        stride = 4 * width
        colours = bmp[header_size:header_size + stride * height]
        if len(colours) != stride * height:
            raise Refused(f"image {i} ends early")
        # Rows bottom up, each pixel B, G, R, A; the alpha is the image's own
        # and the mask after the colours plays no part at 32 bits.
        pixels = bytearray()
        for y in range(height - 1, -1, -1):
            row = colours[y * stride:(y + 1) * stride]
            for x in range(0, stride, 4):
                b, g, r, a = row[x:x + 4]
                pixels += premultiplied(r, g, b, a)
        images.append((width, height, bytes(pixels)))
    return images


def literal(data):
    """A C++ string literal of `data`, in lines of 64 bytes."""
    lines = []
    for at in range(0, len(data), 64):
        lines.append('"' + "".join(f"\\{byte:o}" for byte in data[at:at + 64]) + '"')
    return "\n".join(lines) if lines else '""'


def is_double_density(path):
    return os.path.splitext(os.path.basename(path))[0].endswith("@2x")


class Block:
    """One array of bytes that holds many pieces, each at a 16-byte boundary."""

    def __init__(self, name):
        self.name, self.data = name, bytearray()

    def add(self, piece):
        self.data += bytes(-len(self.data) % 16)
        at = len(self.data)
        self.data += piece
        return f"{self.name} + {at}"


def source(files):
    # What a start at one device pixel per pixel reads lies together: the
    # files (each is compared whole), then the pictures' pixels, then the
    # icon's, which the window hands the desktop only when it asks; the @2x
    # renderings apart. The kernel maps a file's pages in runs around each
    # one read, so a piece read at start beside pieces that aren't would
    # count them in the program's memory too.
    first, sharp = Block("FIRST"), Block("SHARP")
    places = {}
    for n, (path, data, _) in enumerate(files):
        places[n] = (sharp if is_double_density(path) else first).add(data)
    pixels = {}
    icons_last = sorted(enumerate(files), key=lambda file: file[1][0].lower().endswith(".ico"))
    for n, (path, _, images) in icons_last:
        block = sharp if is_double_density(path) else first
        pixels[n] = [block.add(image[2]) for image in images]
    out = [
        "// Written by ui/built_in_pictures.py as the program is built; not to be edited.",
        '#include "built_in_pictures.h"',
        "",
        "#include <bit>",
        "",
        "namespace qvg {",
        "",
        'static_assert(std::endian::native == std::endian::little, "the pixels are stored little-endian");',
        "",
        "namespace {",
        "",
    ]
    for block in (first, sharp):
        out.append(f"alignas(16) constexpr unsigned char {block.name}[] =\n{literal(block.data)};")
        out.append("")
    table = []
    for n, (path, data, images) in enumerate(files):
        entries = [f"    {{{at}, {w}, {h}}}," for at, (w, h, _) in zip(pixels[n], images)]
        out.append(f"// {os.path.basename(path)}")
        out.append(f"constexpr BuiltInImage IMAGES_{n}[] = {{\n" + "\n".join(entries) + "\n};")
        kind = "ico" if path.lower().endswith(".ico") else "png"
        table.append(f'    {{"{os.path.basename(path)}", "{kind}", {{{places[n]}, {len(data)}}}, IMAGES_{n}}},')
    out.append("")
    out.append("constexpr BuiltInPicture PICTURES[] = {\n" + "\n".join(table) + "\n};")
    out += ["", "}  // namespace", "", "std::span<const BuiltInPicture> built_in_pictures() { return PICTURES; }", "",
            "}  // namespace qvg", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    output, paths = sys.argv[1], sys.argv[2:]
    files = []
    for path in sorted(paths, key=os.path.basename):
        with open(path, "rb") as f:
            data = f.read()
        try:
            images = decode_ico(data) if path.lower().endswith(".ico") else decode_png(data)
        except (Refused, struct.error, zlib.error) as why:
            sys.exit(f"{sys.argv[0]}: {path}: cannot decode it as Qt does ({why}); the pictures are listed in "
                     f"resources/README.md")
        files.append((path, data, images))
    text = source(files)
    # Written only when it changed, so that a rebuild compiles it only then.
    if os.path.exists(output):
        with open(output) as f:
            if f.read() == text:
                return
    with open(output + ".part", "w") as f:
        f.write(text)
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
