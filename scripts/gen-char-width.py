#!/usr/bin/env python3
"""Writes terminal/char_width_ranges.h: the code points a terminal shows in two cells or in none,
from the Unicode data of this Python (its unicodedata module).

  scripts/gen-char-width.py > terminal/char_width_ranges.h && clang-format-14 -i terminal/char_width_ranges.h

Two cells: East Asian Wide and Fullwidth (which since Unicode 9 takes in the emoji shown as pictures),
and the unassigned code points of the two ideographic planes. None: combining marks (Mn, Me), format
characters (Cf) but the soft hyphen, and the Hangul medial and final jamo that join the syllable before.
Everything else but the controls takes one cell.
"""
import sys
import unicodedata


def width(cp):
    ch = chr(cp)
    cat = unicodedata.category(ch)
    if cat in ("Mn", "Me") or (cat == "Cf" and cp != 0xAD):
        return 0
    if 0x1160 <= cp <= 0x11FF or 0xD7B0 <= cp <= 0xD7FF:
        return 0
    if cat == "Cn":  # unassigned: wide only where the ideographs are to come
        blocks = ((0x3400, 0x4DBF), (0x4E00, 0x9FFF), (0xF900, 0xFAFF), (0x20000, 0x3FFFD))
        return 2 if any(a <= cp <= b for a, b in blocks) else 1
    if unicodedata.east_asian_width(ch) in ("W", "F"):
        return 2
    return 1


def main():
    ranges = []  # [first, last, width]
    for cp in range(0x300, 0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        w = width(cp)
        if w == 1:
            continue
        if ranges and ranges[-1][2] == w and ranges[-1][1] == cp - 1:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp, w])
    out = sys.stdout
    out.write("#pragma once\n")
    out.write("// Made by scripts/gen-char-width.py from Unicode %s: do not edit.\n" % unicodedata.unidata_version)
    out.write("// The code points from U+0300 on that take no cell (0) or two cells (2), in order.\n")
    out.write("#include <cstdint>\n\nnamespace hd::term {\n\n")
    out.write("struct WidthRange {\n    char32_t first;\n    char32_t last;\n    int8_t width;\n};\n\n")
    out.write("inline constexpr WidthRange WIDTH_RANGES[] = {\n")
    for first, last, w in ranges:
        out.write("    {0x%x, 0x%x, %d},\n" % (first, last, w))
    out.write("};\n\n} // namespace hd::term\n")


main()
