#!/usr/bin/env python3
"""Turns the font art (font.txt) into the 5120-byte font image of the noter.

The image is 320 x 16 bytes, one byte per pixel (0 clear, 1 set), in two bands of
eight rows: characters 32 to 71 side by side in the first band, 72 to 97 in the
second (the rest of that band stays clear).

usage: make_font.py font.txt font_image.bin
"""
import sys

WIDTH = 320
FIRST, LAST = 32, 97


def fail(path, line, msg):
    sys.exit(f"{path}:{line}: {msg}")


def read_glyphs(path):
    glyphs = {}
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        text = lines[i].rstrip()
        if not text or text.startswith("//"):
            i += 1
            continue
        parts = text.split()
        if parts[0] != "char" or len(parts) < 2 or not parts[1].isdigit():
            fail(path, i + 1, "expected 'char CODE NAME'")
        code = int(parts[1])
        if not FIRST <= code <= LAST:
            fail(path, i + 1, f"character {code} is outside {FIRST}..{LAST}")
        if code in glyphs:
            fail(path, i + 1, f"character {code} is drawn twice")
        rows = lines[i + 1:i + 9]
        if len(rows) != 8:
            fail(path, i + 1, "a glyph needs eight rows")
        for k, row in enumerate(rows):
            if len(row) != 8 or set(row) - set("#."):
                fail(path, i + 2 + k, "a row is eight of '#' and '.'")
        glyphs[code] = [[1 if ch == "#" else 0 for ch in row] for row in rows]
        i += 9
    return glyphs


def glyph_offset(code):
    if code <= 71:
        return (code - 32) * 8
    return 2560 + (code - 72) * 8


def build(glyphs):
    image = bytearray(WIDTH * 16)
    for code, rows in glyphs.items():
        base = glyph_offset(code)
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                image[base + r * WIDTH + c] = bit
    return bytes(image)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    image = build(read_glyphs(sys.argv[1]))
    assert len(image) == 5120
    with open(sys.argv[2], "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
