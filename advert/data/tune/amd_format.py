"""Writes modules in the AMD format: header, instruments, order list, pattern table and packed
tracks. Standard library only (the build runs it)."""

SIGNATURE = b"AMD-MUSIC"   # nine bytes; the player never reads them
VERSION = 0x11
ROWS = 64
CHANNELS = 9
NOTE_NAMES = {"C": 1, "C#": 2, "D": 3, "D#": 4, "E": 5, "F": 6, "F#": 7, "G": 8,
              "G#": 9, "A": 10, "A#": 11, "B": 12}


class Event:
    """One row of one channel: note 1..12 (0 none), octave 0..7, instrument 0..26,
    effect 0..15, parameter 0..127."""

    __slots__ = ("note", "octave", "instrument", "effect", "param")

    def __init__(self, note=0, octave=0, instrument=0, effect=0, param=0):
        assert 0 <= note <= 15 and 0 <= octave <= 7 and 0 <= instrument <= 31
        assert 0 <= effect <= 15 and 0 <= param <= 127
        self.note, self.octave, self.instrument = note, octave, instrument
        self.effect, self.param = effect, param

    def encode(self):
        w = (self.effect | (self.instrument & 0xF) << 4 | (self.instrument >> 4) << 8
             | self.octave << 9 | self.note << 12)
        return bytes([self.param, w & 0xFF, w >> 8])


def pitch(name):
    """'A3' -> (note, octave); the octave is the chip's block number."""
    return NOTE_NAMES[name[:-1]], int(name[-1])


def pack_track(rows):
    """rows: 64 entries, Event or None. Empty rows become run bytes."""
    assert len(rows) == ROWS
    out = bytearray()
    empty = 0
    for ev in rows:
        if ev is None:
            empty += 1
            continue
        while empty:
            n = min(empty, 127)
            out.append(0x80 | n)
            empty -= n
        out += ev.encode()
    if empty:
        out.append(0x80 | empty)
    return bytes(out)


def build_module(song_name, author, instruments, patterns, order, max_pattern=None):
    """instruments: {number 1..26: (name, 11 register bytes)}; patterns: list of 9 tracks of 64
    rows each; order: list of pattern numbers. Identical tracks are stored once."""
    assert 1 <= len(order) <= 128
    img = bytearray()
    img += song_name.encode()[:24].ljust(24, b"\0")
    img += author.encode()[:24].ljust(24, b"\0")
    for n in range(1, 27):
        name, regs = instruments.get(n, ("", bytes(11)))
        assert len(regs) == 11
        img += name.encode()[:23].ljust(23, b"\0") + bytes(regs)
    if max_pattern is None:
        max_pattern = len(patterns) - 1
    img.append(len(order))
    img.append(max_pattern)
    img += bytes(order) + bytes(128 - len(order))
    img += SIGNATURE + bytes([VERSION])
    assert len(img) == 1072

    stored = {}        # packed bytes -> track number
    table = []
    for pat in patterns:
        assert len(pat) == CHANNELS
        for rows in pat:
            packed = pack_track(rows)
            if packed not in stored:
                stored[packed] = len(stored)
            table.append(stored[packed])
    for t in table:
        img += t.to_bytes(2, "little")
    img += len(stored).to_bytes(2, "little")
    for packed, number in sorted(stored.items(), key=lambda kv: kv[1]):
        img += number.to_bytes(2, "little") + packed
    assert len(img) <= 65535
    return bytes(img)
