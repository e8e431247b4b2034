#!/usr/bin/env python3
"""The advert's tune, "Smoke Rising": the score, and the module bytes made from it.

usage: make_tune.py OUT.amd [OUT_DIR_FOR_SOURCES]

Writes the module image to OUT.amd and, when a directory is given, advert_tune.h and
advert_tune.cpp into it (the image as a C++ array, with the player's state block behind it).

A row lasts two ticks of the standard 18.2 Hz timer (row 0 of the first pattern sets both), so
rows come about 9.1 times a second; a beat is four rows, a bar sixteen, a pattern four bars.
Channels: 0 lead, 1 bass, 2-4 pad chord, 5 kick, 6 snare, 7 hi-hat, 8 bell arpeggio.
"""
import os
import sys

sys.dont_write_bytecode = True  # leave no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from amd_format import ROWS, Event, build_module, pitch  # noqa: E402

# ---- Instruments: 11 register bytes each ---------------------------------------------------
# modulator 0x20 0x40 0x60 0x80 0xE0, carrier 0x23 0x43 0x63 0x83 0xE3, then 0xC0 (feedback, mix)
BASS, LEAD, PAD, KICK, SNARE, HAT, BELL = 1, 2, 3, 4, 5, 6, 7
INSTRUMENTS = {
    BASS: ("deep pluck bass", bytes([0x01, 0x17, 0xF4, 0x35, 0x00,
                                      0x01, 0x00, 0xF3, 0x26, 0x00, 0x08])),
    LEAD: ("smoky lead", bytes([0x62, 0x23, 0xE2, 0x33, 0x01,
                                0x61, 0x02, 0xB3, 0x25, 0x00, 0x06])),
    PAD: ("haze pad", bytes([0x62, 0x26, 0x52, 0x13, 0x00,
                             0x21, 0x08, 0x42, 0x13, 0x00, 0x03])),
    KICK: ("thump", bytes([0x01, 0x0E, 0xF8, 0xF8, 0x00,
                           0x01, 0x00, 0xF6, 0xF6, 0x00, 0x00])),
    SNARE: ("hiss snare", bytes([0x0F, 0x00, 0xF8, 0xF7, 0x00,
                                 0x02, 0x02, 0xF7, 0x57, 0x00, 0x0E])),
    HAT: ("ash hat", bytes([0x0F, 0x00, 0xFA, 0xFA, 0x00,
                            0x09, 0x08, 0xFA, 0xF9, 0x00, 0x0E])),
    BELL: ("glass bell", bytes([0x04, 0x1E, 0xF3, 0x24, 0x00,
                                0x01, 0x04, 0xF3, 0x25, 0x00, 0x04])),
}

# Effects used.
ARPEGGIO, SLIDE_DOWN, SET_VOLUME, JUMP, SPEED, PORTAMENTO, EXTENDED = 0, 2, 4, 5, 7, 8, 9

CHORDS = {  # three pad voices and the bass root
    "Am": (("A3", "C4", "E4"), "A1"),
    "F": (("A3", "C4", "F4"), "F1"),
    "C": (("G3", "C4", "E4"), "C2"),
    "G": (("G3", "B3", "D4"), "G1"),
    "Dm": (("A3", "D4", "F4"), "D2"),
    "E": (("G#3", "B3", "E4"), "E1"),
}


def note(name, instrument, effect=0, param=0):
    n, o = pitch(name)
    return Event(n, o, instrument, effect, param)


def up(name, semitones):
    n, o = pitch(name)
    v = o * 12 + (n - 1) + semitones
    return ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"][v % 12] + str(v // 12)


class Pattern:
    def __init__(self):
        self.ch = [[None] * ROWS for _ in range(9)]

    def put(self, ch, row, ev):
        assert self.ch[ch][row] is None, (ch, row)
        self.ch[ch][row] = ev


# ---- Parts ---------------------------------------------------------------------------------

def lead(p, score, volume=63):
    """score: 64 tokens. NAME = new note, '.' = hold, '-' = rest (volume 0),
    '~NAME' = glide to NAME, '>' = keep gliding."""
    toks = score.split()
    assert len(toks) == ROWS, len(toks)
    for row, t in enumerate(toks):
        if t == ".":
            continue
        if t == "-":
            p.put(0, row, Event(0, 0, 0, SET_VOLUME, 0))
        elif t == ">":
            p.put(0, row, Event(0, 0, 0, PORTAMENTO, 0))
        elif t.startswith("~"):
            p.put(0, row, note(t[1:], 0, PORTAMENTO, 24))
        else:
            p.put(0, row, note(t, LEAD, SET_VOLUME, volume))


def pads(p, chords, start=22, swell=2, peak_rows=6, fade=True):
    """A chord per bar: each voice starts soft and swells up, then thins out before the next."""
    for bar, name in enumerate(chords):
        voices, _ = CHORDS[name]
        for v, tone in enumerate(voices):
            ch, r0 = 2 + v, bar * 16
            p.put(ch, r0, note(tone, PAD, SET_VOLUME, start))
            for r in range(1, peak_rows + 1):
                p.put(ch, r0 + r, Event(0, 0, 0, EXTENDED, 20 + swell))
            if fade:
                for r in range(13, 16):
                    p.put(ch, r0 + r, Event(0, 0, 0, EXTENDED, 50 + 3))


def bass(p, chords, busy=True):
    for bar, name in enumerate(chords):
        root = CHORDS[name][1]
        r0 = bar * 16
        if not busy:
            p.put(1, r0, note(root, BASS))
            p.put(1, r0 + 8, note(up(root, 12), BASS, SET_VOLUME, 44))
            continue
        line = [(0, root, 63), (3, root, 40), (6, up(root, 12), 52), (8, root, 58),
                (11, up(root, 7), 44), (14, up(root, 12), 50)]
        for r, tone, vol in line:
            p.put(1, r0 + r, note(tone, BASS, SET_VOLUME, vol))


def kick(p, rows):
    for r in rows:
        p.put(5, r, note("C2", KICK, SLIDE_DOWN, 40))
        p.put(5, r + 1, Event(0, 0, 0, SLIDE_DOWN, 40))


def drums(p, bars=(0, 1, 2, 3), fill=False, snare=True, kicks=True):
    for bar in bars:
        r0 = bar * 16
        if kicks:
            kick(p, [r0, r0 + 10] + ([r0 + 6] if bar % 2 else []))
        if snare:
            p.put(6, r0 + 8, note("G3", SNARE, SET_VOLUME, 60))
            if bar % 2:
                p.put(6, r0 + 14, note("G3", SNARE, SET_VOLUME, 26))
        for r in range(0, 16, 2):
            p.put(7, r0 + r, note("C6", HAT, SET_VOLUME, 46 if r % 4 else 28))
    if fill:  # a rising roll over the last bar
        for i, r in enumerate(range(48, 64)):
            if p.ch[6][r] is None:
                p.put(6, r, note("A3", SNARE, SET_VOLUME, 20 + i * 2))


def bells(p, chords, volume=38, bars=(0, 1, 2, 3)):
    """Broken chords an octave up, one tone every two rows, in the given bars."""
    shape = [0, 1, 2, 3, 2, 1, 2, 3]
    for bar in bars:
        voices, _ = CHORDS[chords[bar]]
        tones = [up(voices[0], 12), up(voices[1], 12), up(voices[2], 12), up(voices[0], 24)]
        for i, s in enumerate(shape):
            p.put(8, bar * 16 + i * 2, note(tones[s], BELL, SET_VOLUME, volume - (i % 4) * 3))


# ---- The song ------------------------------------------------------------------------------
PROG_A = ["Am", "F", "C", "G"]
PROG_B = ["Dm", "Am", "F", "E"]

MELODY_B = (
    "E5 . . . . . D5 . C5 . . . A4 . . . "
    "C5 . . . . . A4 . ~C5 > > . A4 . G4 . "
    "G4 . . . E4 . G4 . C5 . . . D5 . . . "
    "B4 . . . . . . . D5 . C5 . B4 . G4 .")
MELODY_C = (
    "F5 . . . . . E5 . D5 . . . A4 . . . "
    "C5 . . . . . . . E5 . . . ~A5 > > . "
    "A5 . . . G5 . F5 . E5 . . . C5 . . . "
    "B4 . . . . . . . G#4 . . . B4 . E5 .")
MELODY_D = (
    "A5 . . . . . . . . . . . G5 . E5 . "
    "F5 . . . . . . . . . . . E5 . C5 . "
    "E5 . . . . . . . G5 . . . . . . . "
    "D5 . . . . . . . - . . . . . . .")
MELODY_E = (
    "D5 . . . E5 . F5 . A5 . . . G5 . F5 . "
    "E5 . . . C5 . E5 . A5 . . . ~C6 > > . "
    "C6 . . . A5 . F5 . A5 . C6 . D6 . . . "
    "B5 . . . . . . . G#5 . . . - . . .")


def intro():
    p = Pattern()
    p.put(0, 0, Event(0, 0, 0, SPEED, 2))          # two ticks a row
    bass(p, PROG_A, busy=False)
    p.ch[1][0] = note("A1", BASS, SPEED, 0)         # the standard timer rate
    p.put(6, 0, Event(0, 0, 0, EXTENDED, 11))       # deep vibrato for the lead and pads
    pads(p, PROG_A, start=8, swell=3, peak_rows=8)
    for bar in range(4):                            # a soft tick on every beat
        for r in range(0, 16, 4):
            p.put(7, bar * 16 + r, note("C6", HAT, SET_VOLUME, 20 + bar * 6))
    bells(p, PROG_A, volume=30, bars=(2, 3))        # the bells come in halfway
    return p


def groove():
    p = Pattern()
    pads(p, PROG_A)
    bass(p, PROG_A)
    drums(p)
    bells(p, PROG_A)
    return p


def verse(melody, prog):
    p = Pattern()
    lead(p, melody)
    pads(p, prog)
    bass(p, prog)
    drums(p)
    bells(p, prog, volume=30)
    return p


def breakdown():
    p = Pattern()
    lead(p, MELODY_D, volume=50)
    pads(p, PROG_A, start=30, swell=1, peak_rows=10, fade=False)
    bass(p, PROG_A, busy=False)
    drums(p, snare=False, kicks=False)
    kick(p, [0, 32])
    return p


def rise():
    p = Pattern()
    lead(p, MELODY_E)
    pads(p, PROG_B, start=30)
    bass(p, PROG_B)
    drums(p, fill=True)
    bells(p, PROG_B)
    p.ch[1][63] = Event(0, 0, 0, JUMP, 1)          # back to the groove: the intro plays once
    return p


PATTERNS = [p.ch for p in (intro(), groove(), verse(MELODY_B, PROG_A), verse(MELODY_C, PROG_B),
                           breakdown(), rise())]
ORDER = [0, 1, 2, 3, 2, 4, 3, 5]


def write_sources(image, out_dir):
    n = len(image)
    with open(os.path.join(out_dir, "advert_tune.h"), "w") as f:
        f.write(
            "// Generated by advert/data/tune/make_tune.py: the advert's tune as a module image,\n"
            "// with the player's state block directly behind it.\n"
            "#pragma once\n\n#include <cstdint>\n\n#include \"amd_player.h\"\n\n"
            f"inline constexpr uint16_t advert_tune_size = {n};\n\n"
            "struct AdvertMusicArea {\n"
            "    uint8_t module[advert_tune_size];\n"
            "    AmdPlayerState state;\n"
            "};\n"
            "static_assert(sizeof(AdvertMusicArea) == advert_tune_size + sizeof(AmdPlayerState));\n\n"
            "extern AdvertMusicArea advert_music_area;\n")
    with open(os.path.join(out_dir, "advert_tune.cpp"), "w") as f:
        f.write("// Generated by advert/data/tune/make_tune.py.\n#include \"advert_tune.h\"\n\n"
                "AdvertMusicArea advert_music_area = {\n    {\n")
        for i in range(0, n, 16):
            f.write("        " + ", ".join("0x%02x" % b for b in image[i:i + 16]) + ",\n")
        f.write("    },\n    {},\n};\n")


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__.split("\n\n")[1] + "\n")
        return 2
    image = build_module("smoke rising", "advert", INSTRUMENTS, PATTERNS, ORDER)
    with open(argv[1], "wb") as f:
        f.write(image)
    if len(argv) == 3:
        write_sources(image, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
