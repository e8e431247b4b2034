#!/usr/bin/env python3
"""Turns the noter's message source (message.txt) into the 30000-byte text stream.

Source format:
  - Lines starting with "//" are comments and produce nothing.
  - Every other source line is typed as it stands and ends with a new line (0x0D),
    unless it ends with a backslash, which joins it to the next line.
  - Lower-case letters are typed as upper case (the font has upper case only).
  - Control bytes are written as named escapes in braces, e.g. {red}, {fast}, {key}.
    {xNN} writes the byte 0xNN as it is; {NAME*N} writes an escape N times.
    {scroll} writes nothing: it tells this tool
    that the page may scroll from here until the next {wipe}.
The stream ends with 0xFF; the rest of the 30000 bytes is 0.

The tool follows the cursor as the noter moves it and stops the build on a control
byte that the message never uses, a line that would wrap, a page that would scroll without {scroll}, a cursor move that would do
nothing, a backspace out of the typing columns, or a character the font cannot show.

usage: make_text.py [--preview] message.txt text_area.bin
"""
import sys

SIZE = 30000
COLUMNS = 43          # cells at x = 8 .. 344
ROWS = 24             # cells at y = 24 .. 208
RETRACE_HZ = 60.0     # the 360 x 240 mode's frame rate, near enough

COLOURS = ["black", "white", "red", "cyan", "purple", "green", "blue", "yellow",
           "orange", "brown", "lightred", "darkgrey", "grey", "lightgreen",
           "lightblue", "lightgrey"]
ESCAPES = {name: 0xD0 + i for i, name in enumerate(COLOURS)}
ESCAPES.update({
    "grad": 0xA0,                       # colour 20 with the row gradient
    "glow22": 0xA1, "glow23": 0xA2, "glow24": 0xA3,
    "glow25": 0xA4, "glow26": 0xA5, "glow27": 0xA6,
    "slow": 0xF1, "medium": 0xF2, "fast": 0xF3,
    "pause1": 0xF4, "pause2": 0xF5, "pause3": 0xF6,
    "key": 0xF7, "wipe": 0xF8,
    "up": 0xFA, "down": 0xFB, "left": 0xFC, "right": 0xFD,
    "bs": 0x08, "nl": 0x0D,
    "beat": 0x00,                       # no effect: one more pacing wait
})
SPEEDS = {0xF1: 4, 0xF2: 2, 0xF3: 1}
PAUSES = {0xF4: 100, 0xF5: 200, 0xF6: 300}
WIPE_RETRACES = 36
SCROLL = "scroll"


class Error(Exception):
    pass


def parse(text):
    """Yields (source line number, byte or SCROLL)."""
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("//"):
            continue
        join = line.endswith("\\")
        if join:
            line = line[:-1]
        i = 0
        while i < len(line):
            ch = line[i]
            if ch == "{":
                end = line.find("}", i)
                if end < 0:
                    raise Error(f"line {number}: '{{' without '}}'")
                name = line[i + 1:end].lower()
                count = 1
                if "*" in name:
                    name, _, times = name.partition("*")
                    if not times.isdigit() or not 1 <= int(times) <= 99:
                        raise Error(f"line {number}: bad repeat count in {{{name}*{times}}}")
                    count = int(times)
                if name == SCROLL:
                    codes = [SCROLL]
                elif name in ESCAPES:
                    codes = [ESCAPES[name]]
                elif len(name) == 3 and name[0] == "x":
                    try:
                        codes = [int(name[1:], 16)]
                    except ValueError:
                        raise Error(f"line {number}: bad byte escape {{{name}}}")
                else:
                    raise Error(f"line {number}: unknown escape {{{name}}}")
                for _ in range(count):
                    for code in codes:
                        yield number, code
                i = end + 1
                continue
            if ch == "}":
                raise Error(f"line {number}: '}}' without '{{'")
            code = ord(ch.upper())
            # 64 and 91 to 97 are printable but their glyphs are empty: keep them out.
            if not (32 <= code <= 63 or 65 <= code <= 90):
                raise Error(f"line {number}: the font has no glyph for {ch!r}")
            yield number, code
            i += 1
        if not join:
            yield number, 0x0D


def check_and_encode(text, preview=None, require_all=True):
    """Follows the cursor through the stream; returns (bytes, statistics).
    With preview (a list), every page is appended to it as it looks before its wipe.
    With require_all, every control byte must appear in the message."""
    grid = [[" "] * (COLUMNS + 1) for _ in range(ROWS)]

    def cell(x, y):
        return (y - 24) // 8, x // 8

    def show():
        if preview is not None:
            preview.append("\n".join("".join(r).rstrip() for r in grid))
    out = bytearray()
    x, y = 8, 24
    delay = 4
    retraces = 0
    scroll_ok = False
    wrapped = False
    stats = {"pages": 1, "scrolls": 0, "key_waits": 0, "pause_retraces": 0}
    last_y = 24 + 8 * (ROWS - 1)

    for number, b in parse(text):
        if b == SCROLL:
            scroll_ok = True
            continue
        out.append(b)
        where = f"line {number}"
        was_wrapped, wrapped = wrapped, False
        if 32 <= b <= 97:
            r, c = cell(x, y)
            grid[r][c] = chr(b)
            x += 8
            if x >= 352:
                x, y = 8, y + 8
                wrapped = True
                if y > last_y and not scroll_ok:
                    show()
                    raise Error(f"{where}: the page is full and would scroll (add "
                                f"{{scroll}} if that is meant)")
                if y > last_y:
                    stats["scrolls"] += 1
                    y = last_y
                    grid = grid[1:] + [[" "] * (COLUMNS + 1)]
                retraces += delay
                continue
        elif was_wrapped and b == 0x0D:
            raise Error(f"{where}: a line of {COLUMNS} characters wraps by itself; the new "
                        f"line after it would leave an empty row (join it with a backslash)")
        elif b in (0x0D, 0xFB):
            if b == 0x0D:
                x = 8
            y += 8
        elif b == 0x08:
            if x <= 8:
                raise Error(f"{where}: backspace would leave the typing columns")
            x -= 8
            r, c = cell(x, y)
            grid[r][c] = " "
        elif b == 0xFA:
            if y < 32:
                raise Error(f"{where}: cursor up on the top row does nothing")
            y -= 8
        elif b == 0xFC:
            if x <= 8:
                raise Error(f"{where}: cursor left in the first column does nothing")
            x -= 8
        elif b == 0xFD:
            if x >= 344:
                raise Error(f"{where}: cursor right in the last column does nothing")
            x += 8
        elif b in SPEEDS:
            delay = SPEEDS[b]
        elif b in PAUSES:
            retraces += PAUSES[b]
            stats["pause_retraces"] += PAUSES[b]
        elif b == 0xF7:
            stats["key_waits"] += 1
        elif b == 0xF8:
            show()
            grid = [[" "] * (COLUMNS + 1) for _ in range(ROWS)]
            retraces += WIPE_RETRACES
            x, y = 8, 24
            scroll_ok = False
            stats["pages"] += 1
        if y > last_y:
            if not scroll_ok:
                show()
                raise Error(f"{where}: the page is full and would scroll (add {{scroll}} "
                            f"if that is meant)")
            stats["scrolls"] += 1
            y = last_y
            grid = grid[1:] + [[" "] * (COLUMNS + 1)]
        retraces += delay
    unused = sorted(name for name, code in ESCAPES.items()
                    if code not in out and name not in ("nl", "beat"))
    if unused and require_all:
        raise Error("the message never uses " + ", ".join(f"{{{n}}}" for n in unused))
    out.append(0xFF)
    show()
    retraces += delay + WIPE_RETRACES
    if len(out) > SIZE:
        raise Error(f"the stream is {len(out)} bytes; it must fit in {SIZE}")
    stats["bytes"] = len(out)
    stats["retraces"] = retraces
    return bytes(out) + bytes(SIZE - len(out)), stats


def check_line_lengths(text):
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("//"):
            continue
        shown = 0
        i = 0
        while i < len(line):
            if line[i] == "{":
                i = line.find("}", i) + 1 or len(line)
                continue
            if line[i] != "\\" or i != len(line) - 1:
                shown += 1
            i += 1
        if shown > COLUMNS:
            raise Error(f"line {number}: {shown} characters, at most {COLUMNS} fit")


def print_pages(pages):
    for n, page in enumerate(pages or [], 1):
        print(f"+--- page {n} " + "-" * (COLUMNS - 10) + "+")
        for row in page.split("\n") + [""] * (ROWS - 1 - page.count("\n")):
            print("|" + row.ljust(COLUMNS + 1) + "|")


def main():
    args = sys.argv[1:]
    preview = [] if args[:1] == ["--preview"] else None
    if preview is not None:
        args = args[1:]
    if len(args) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    src = args[0]
    with open(src, encoding="ascii") as f:
        text = f.read()
    if text.endswith("\n"):
        text = text[:-1]
    try:
        check_line_lengths(text)
        image, stats = check_and_encode(text, preview)
    except Error as e:
        print_pages(preview)
        sys.exit(f"{src}: {e}")
    print_pages(preview)
    with open(args[1], "wb") as f:
        f.write(image)
    seconds = stats["retraces"] / RETRACE_HZ
    print(f"text_area: {stats['bytes']} bytes in {stats['pages']} pages, "
          f"{stats['key_waits']} key waits, {stats['scrolls']} scrolls; "
          f"typing takes about {seconds:.0f} s at {RETRACE_HZ:.0f} retraces/s "
          f"plus the key waits")


if __name__ == "__main__":
    main()
