#!/usr/bin/env python3
"""Draws the desktop icons of noter and advert from a frame of each program.

    packaging/make_icons.py BUILD_DIR

Runs each program headless in BUILD_DIR for one picture, cuts a square (as the screen shows
it, 4:3) out of it and scales it by area to each icon size, into packaging/icons/SIZE/NAME.png
(RGB, 8 bits a channel). The icons are kept in the tree; run this again when the pictures of
the programs change.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (48, 64, 128)

# program, its path in the build, run options, shot time, crop (x, y, width, height) in the
# mode's own pixels: width / height = the mode's pixel aspect times one, so the crop is square
# on the screen (360 x 240 and 320 x 200 are each shown as 4:3).
ICONS = [
    ("noter", "noter/noter", ["--until", "60000", "--keys", "space*40"], 59000,
     (0, 0, 128, 114)),
    ("advert", "advert/advert", ["--until", "8100"], 8000, (40, 30, 200, 167)),
]


def read_indexed_png(path):
    """(width, height, rows of palette indices, palette as (r, g, b)) of an 8-bit indexed PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    pos, idat, palette = 8, b"", []
    width = height = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3 or body[12] != 0:
                raise ValueError(path + ": not an 8-bit indexed, non-interlaced PNG")
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(width)
    for y in range(height):
        start = y * (width + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + width])
        for x in range(width):
            a = row[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + a) & 255
            elif kind == 2:
                row[x] = (row[x] + b) & 255
            elif kind == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        prev = row
    return width, height, rows, palette


def scaled(rows, palette, crop, size):
    """The crop scaled to size x size by area: each icon pixel averages what it covers."""
    cx, cy, cw, ch = crop
    sx, sy = cw / size, ch / size
    out = []
    for oy in range(size):
        y0, y1 = cy + oy * sy, cy + (oy + 1) * sy
        line = bytearray()
        for ox in range(size):
            x0, x1 = cx + ox * sx, cx + (ox + 1) * sx
            acc, area = [0.0, 0.0, 0.0], 0.0
            y = int(y0)
            while y < y1:
                wy = min(y + 1, y1) - max(y, y0)
                x = int(x0)
                while x < x1:
                    w = wy * (min(x + 1, x1) - max(x, x0))
                    r, g, b = palette[rows[y][x]]
                    acc[0] += w * r
                    acc[1] += w * g
                    acc[2] += w * b
                    area += w
                    x += 1
                y += 1
            line += bytes(min(255, int(v / area + 0.5)) for v in acc)
        out.append(line)
    return out


def write_rgb_png(path, rows):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    height, width = len(rows), len(rows[0]) // 3
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_icons.py BUILD_DIR")
    build = sys.argv[1]
    for name, program, options, at, crop in ICONS:
        with tempfile.TemporaryDirectory() as tmp:
            command = [os.path.join(build, program), "--headless", "--shot", str(at),
                       "--shot-dir", tmp] + options
            status = subprocess.run(command).returncode
            if status not in (0, 124):
                sys.exit("make_icons: %s ended with status %d" % (name, status))
            _, _, rows, palette = read_indexed_png(os.path.join(tmp, "shot-%d.png" % at))
        for size in SIZES:
            folder = os.path.join(HERE, "icons", str(size))
            os.makedirs(folder, exist_ok=True)
            write_rgb_png(os.path.join(folder, name + ".png"), scaled(rows, palette, crop, size))


if __name__ == "__main__":
    main()
