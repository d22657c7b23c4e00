#!/usr/bin/python3
"""Prints the two tables of text_columns.cpp from Python's Unicode data, for
when a newer Unicode is wanted: /usr/bin/python3 cli/text_columns_table.py.

Zero columns: nonspacing and enclosing marks, format characters (the soft
hyphen aside, which terminals show) and the Hangul vowels and final
consonants that join the syllable before them. Two columns: East Asian Wide
and Fullwidth (emoji shown as emoji among them), and the whole of the two
ideographic planes. An unassigned code point joins the range around it, so
that a table made from an older Unicode still covers a block's new
characters."""

import unicodedata

IDEOGRAPHIC_PLANES = ((0x20000, 0x2FFFD), (0x30000, 0x3FFFD))


def in_ideographic_plane(code):
    return any(first <= code <= last for first, last in IDEOGRAPHIC_PLANES)


def zero_columns(code):
    if code == 0xAD:
        return False
    if 0x1160 <= code <= 0x11FF:
        return True
    return unicodedata.category(chr(code)) in ("Mn", "Me", "Cf")


def two_columns(code):
    if in_ideographic_plane(code):
        return True
    return unicodedata.east_asian_width(chr(code)) in ("W", "F") and not zero_columns(code)


def ranges(holds):
    found = []
    first = last = None
    for code in range(0x110000):
        if unicodedata.category(chr(code)) == "Cn" and not in_ideographic_plane(code):
            continue
        if holds(code):
            first = code if first is None else first
            last = code
        elif first is not None:
            found.append((first, last))
            first = None
    if first is not None:
        found.append((first, last))
    return found


def table(name, found):
    lines = [f"constexpr CodeRange {name}[] = {{"]
    row = "   "
    for first, last in found:
        item = f" {{0x{first:04X}, 0x{last:04X}}},"
        if len(row) + len(item) > 118:
            lines.append(row)
            row = "   "
        row += item
    lines += [row, "};"]
    return "\n".join(lines)


print(f"// Unicode {unicodedata.unidata_version}, by text_columns_table.py.")
print(table("ZERO_COLUMNS", ranges(zero_columns)))
print()
print(table("TWO_COLUMNS", ranges(two_columns)))
