#!/usr/bin/env python3
"""Builds the 8 x 8 ROM font of the emulated PC (code page 437, 256 glyphs, 2048 bytes).

The shapes come from a PSF console font with a Unicode table (Debian's console-setup-linux,
Uni2-VGA8.psf.gz): for every code point of code page 437 the glyph that the font's table maps
that code point's Unicode character to. The few shapes the font lacks are drawn in a text file
beside this script. Writes a C++ source file with the table.

Usage: fontgen.py PSF_FILE EXTRA_GLYPHS OUTPUT_CPP
"""

import gzip
import struct
import sys

# Code page 437: Unicode character for each code 0..255 (0 is the blank NUL cell).
CP437_LOW = [
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]
CP437_HIGH = [
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
]
CP437 = CP437_LOW + list(range(0x20, 0x7F)) + [0x2302] + CP437_HIGH
assert len(CP437) == 256


def fail(msg):
    sys.stderr.write("fontgen: " + msg + "\n")
    sys.exit(1)


def read_psf(path):
    """Returns (glyphs, unicode -> glyph index) of an 8-pixel-wide, 8-row PSF font."""
    try:
        with gzip.open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        fail("cannot read %s: %s (install the Debian package console-setup-linux)" % (path, e))
    if data[:2] == b"\x36\x04":                       # PSF 1
        mode, height = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        if not mode & 0x02:
            fail("%s has no Unicode table" % path)
        glyph_size, header = height, 4
        glyphs = [data[header + i * glyph_size: header + (i + 1) * glyph_size] for i in range(count)]
        table = data[header + count * glyph_size:]
        umap = {}
        pos, g, in_seq = 0, 0, False
        while g < count and pos + 2 <= len(table):
            v = struct.unpack_from("<H", table, pos)[0]
            pos += 2
            if v == 0xFFFF:
                g, in_seq = g + 1, False
            elif v == 0xFFFE:
                in_seq = True                         # combining sequences: not single characters
            elif not in_seq:
                umap.setdefault(v, g)
    elif data[:4] == b"\x72\xb5\x4a\x86":             # PSF 2
        (_, hdr, flags, count, glyph_size, height, width) = struct.unpack_from("<7I", data, 4)
        if width != 8:
            fail("%s is %d pixels wide, not 8" % (path, width))
        if not flags & 1:
            fail("%s has no Unicode table" % path)
        glyphs = [data[hdr + i * glyph_size: hdr + (i + 1) * glyph_size] for i in range(count)]
        table = data[hdr + count * glyph_size:]
        umap = {}
        g, pos = 0, 0
        while g < count and pos < len(table):
            end = table.index(b"\xff", pos)
            entry = table[pos:end]
            pos = end + 1
            single = entry.split(b"\xfe")[0].decode("utf-8", "replace")
            for ch in single:
                umap.setdefault(ord(ch), g)
            g += 1
    else:
        fail("%s is not a PSF font" % path)
    if height != 8:
        fail("%s has %d rows per glyph, not 8" % (path, height))
    return glyphs, umap


def read_extra(path):
    """The drawn glyphs: {code: 8 bytes}."""
    extra = {}
    try:
        with open(path, encoding="ascii") as f:
            lines = [l.rstrip("\n") for l in f]
    except OSError as e:
        fail("cannot read %s: %s" % (path, e))
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        if not line or line.startswith("#") and not set(line) <= {"#", "."}:
            i += 1
            continue
        code = int(line.split()[0], 16)
        rows = lines[i + 1: i + 9]
        if len(rows) != 8 or any(len(r) != 8 or set(r) - {"#", "."} for r in rows):
            fail("%s:%d: glyph %02X needs eight rows of eight '#' or '.'" % (path, i + 1, code))
        if code in extra:
            fail("%s:%d: glyph %02X is drawn twice" % (path, i + 1, code))
        extra[code] = bytes(int(r.replace("#", "1").replace(".", "0"), 2) for r in rows)
        i += 9
    return extra


def main():
    if len(sys.argv) != 4:
        fail("usage: fontgen.py PSF_FILE EXTRA_GLYPHS OUTPUT_CPP")
    glyphs, umap = read_psf(sys.argv[1])
    extra = read_extra(sys.argv[2])
    font = bytearray()
    for code, u in enumerate(CP437):
        if code in extra:
            font += extra[code]
        elif u == 0:
            font += bytes(8)
        elif u in umap:
            font += glyphs[umap[u]][:8]
        else:
            fail("no shape for code %02X (U+%04X): draw it in %s" % (code, u, sys.argv[2]))
    out = ["// Generated by tools/fontgen/fontgen.py from the console font and the drawn shapes.",
           "#include \"rom_font.h\"", "", "namespace pc {", "",
           "const std::array<uint8_t, 2048> rom_font_8x8 = {{"]
    for code in range(256):
        row = ", ".join("0x%02X" % b for b in font[code * 8: code * 8 + 8])
        out.append("    %s,  // %02X" % (row, code))
    out += ["}};", "", "}  // namespace pc", ""]
    with open(sys.argv[3], "w", encoding="ascii") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
