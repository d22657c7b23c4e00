#!/usr/bin/python3
"""The build's decoder of the pictures (ui/built_in_pictures.py): every row
filter of a PNG undone, and the files it cannot decode exactly as Qt does
refused with a message that stops the build. That its pixels are Qt's for
the program's own files is checked against Qt in built_in_pictures_test.cpp."""

import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "built_in_pictures.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import built_in_pictures  # noqa: E402


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def filtered(row, previous, kind, channels):
    """`row` as the encoder writes it with row filter `kind` (none, sub, up, average, Paeth)."""
    out = bytearray()
    for i, value in enumerate(row):
        left = row[i - channels] if i >= channels else 0
        up = previous[i]
        upper_left = previous[i - channels] if i >= channels else 0
        predictor = [0, left, up, (left + up) >> 1, paeth(left, up, upper_left)][kind]
        out.append((value - predictor) & 0xFF)
    return bytes([kind]) + bytes(out)


def png(width, height, rows, colour=6, depth=8, interlace=0, kinds=None, extra=b""):
    pixel_bytes = len(rows[0]) // width
    data, previous = bytearray(), bytes(len(rows[0]))
    for y, row in enumerate(rows):
        data += filtered(row, previous, kinds[y % len(kinds)] if kinds else 0, pixel_bytes)
        previous = row
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (built_in_pictures.PNG_SIGNATURE + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(bytes(data))) + chunk(b"IEND", b""))


def opaque_rows(width, height, channels, seed):
    rng = random.Random(seed)
    return [bytes(rng.randrange(256) if channels == 3 or i % 4 != 3 else 255 for i in range(width * channels))
            for _ in range(height)]


class DecodePng(unittest.TestCase):
    def test_every_row_filter_is_undone(self):
        for colour, channels in ((6, 4), (2, 3)):
            rows = opaque_rows(7, 10, channels, seed=colour)
            [(width, height, pixels)] = built_in_pictures.decode_png(png(7, 10, rows, colour, kinds=[0, 1, 2, 3, 4]))
            self.assertEqual((width, height), (7, 10))
            wanted = bytearray()
            for row in rows:
                for x in range(0, len(row), channels):
                    wanted += bytes((row[x + 2], row[x + 1], row[x], 255))
            self.assertEqual(pixels, bytes(wanted), f"colour type {colour}")

    def test_transparent_pixels_are_premultiplied(self):
        # Straight (200, 100, 50) at alpha 0, 128 and 255.
        row = bytes((200, 100, 50, 0, 200, 100, 50, 128, 200, 100, 50, 255))
        [(_, _, pixels)] = built_in_pictures.decode_png(png(3, 1, [row]))
        self.assertEqual(pixels, bytes((0, 0, 0, 0, 25, 50, 100, 128, 50, 100, 200, 255)))

    def test_what_qt_would_decode_otherwise_is_refused(self):
        rgba = opaque_rows(2, 2, 4, seed=1)
        cases = {
            "palette": png(2, 2, [b"\0\0", b"\0\0"], colour=3),
            "16 bits a channel": png(2, 2, [r + r for r in rgba], depth=16),
            "interlaced": png(2, 2, rgba, interlace=1),
            "gamma": png(2, 2, rgba, extra=chunk(b"gAMA", struct.pack(">I", 45455))),
            "transparency": png(2, 2, opaque_rows(2, 2, 3, seed=2), colour=2, extra=chunk(b"tRNS", bytes(6))),
            "colour profile": png(2, 2, rgba, extra=chunk(b"sRGB", b"\0")),
        }
        for what, data in cases.items():
            with self.subTest(what):
                with self.assertRaises(built_in_pictures.Refused):
                    built_in_pictures.decode_png(data)


class Build(unittest.TestCase):
    def test_a_refused_file_stops_the_build_naming_it(self):
        with tempfile.TemporaryDirectory() as folder:
            good = os.path.join(folder, "good.png")
            bad = os.path.join(folder, "bad.png")
            with open(good, "wb") as f:
                f.write(png(2, 2, opaque_rows(2, 2, 4, seed=3)))
            with open(bad, "wb") as f:
                f.write(png(2, 2, [b"\0\0", b"\0\0"], colour=3))
            output = os.path.join(folder, "out.cpp")
            done = subprocess.run([sys.executable, SCRIPT, output, good], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(output) as f:
                self.assertIn('{"good.png", "png", ', f.read())
            done = subprocess.run([sys.executable, SCRIPT, output, good, bad], capture_output=True, text=True)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(bad, done.stderr)


if __name__ == "__main__":
    unittest.main()
