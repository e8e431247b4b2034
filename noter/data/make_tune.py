#!/usr/bin/env python3
"""The noter's tune: the score and the instruments, written out as a Scream Tracker 3
module with AdLib instruments (the replay kit plays it with AdPlug's player of that
format).

The module plays at one tick per timer tick of the noter, 71 ticks a second. At 8 ticks
a row that is 8.9 rows a second; a bar is 16 rows (four beats of four rows), about
133 beats a minute, and one pattern of 64 rows is four bars, 7.2 seconds.

Nine voices:
  0 lead            3, 4, 5 pad chords    6 kick
  1 echo / arpeggio 2 bass                7 snare, 8 hi-hat

The score below is the readable source. Notation:
  melody lines   "NOTE:ROWS" tokens (C4 is middle C, sharps as C#5, flats as Bb4),
                 "r:ROWS" for a rest; "|" separates bars, and every bar must add up
                 to 16 rows
  chords         one chord name per bar (Am, F, C, G, E, Dm, Em)
  bass, drums    16 steps per bar: see BASS_RHYTHMS and the drum lines
Each row of a voice holds a note (or a key-off), its instrument and at most one effect.

usage: make_tune.py tune.s3m
"""
import sys

SPEED = 8                 # ticks per row
ROWS_PER_BAR = 16
BARS_PER_PATTERN = 4

# ---- instruments ------------------------------------------------------------------
# Each instrument as the OPL2 sees it: (modulator, carrier) register values for
# 0x20 (tremolo, vibrato, sustain, KSR, multiple), 0x40 (key scale, attenuation),
# 0x60 (attack, decay), 0x80 (sustain level, release), 0xE0 (waveform), and the
# channel's 0xC0 (feedback, connection).
INSTRUMENTS = {
    # name:   20 mod/car    40 mod/car    60 mod/car    80 mod/car    E0 mod/car  C0
    "bass":  ((0x21, 0x21), (0x17, 0x00), (0xF3, 0xF3), (0x55, 0x37), (0, 0), 0x0A),
    "lead":  ((0x21, 0x61), (0x1B, 0x02), (0xF2, 0xE1), (0x44, 0x26), (1, 0), 0x0C),
    "echo":  ((0x21, 0x61), (0x1E, 0x0E), (0xF2, 0xE1), (0x44, 0x26), (1, 0), 0x0C),
    "pad":   ((0x62, 0x61), (0x24, 0x12), (0x62, 0x52), (0x24, 0x25), (0, 0), 0x01),
    "kick":  ((0x00, 0x00), (0x0C, 0x00), (0xF8, 0xF7), (0xFF, 0x57), (0, 0), 0x00),
    "snare": ((0x07, 0x01), (0x06, 0x00), (0xF7, 0xF8), (0x77, 0x78), (0, 0), 0x0F),
    "hat":   ((0x0F, 0x0C), (0x00, 0x06), (0xFA, 0xFA), (0xFA, 0xFA), (0, 0), 0x0E),
    "ohat":  ((0x0F, 0x0C), (0x00, 0x0C), (0xF6, 0xF6), (0xF7, 0xF7), (0, 0), 0x0E),
    "glock": ((0x07, 0x01), (0x1D, 0x06), (0xF4, 0xF3), (0x55, 0x55), (0, 0), 0x06),
}
INSTRUMENT_ORDER = ["bass", "lead", "echo", "pad", "kick", "snare", "hat", "ohat", "glock"]

# ---- the score --------------------------------------------------------------------
CHORD_TONES = {            # the pad's voicing, low to high
    "Am": ("A3", "C4", "E4"), "F": ("F3", "A3", "C4"), "C": ("G3", "C4", "E4"),
    "G": ("G3", "B3", "D4"), "E": ("G#3", "B3", "E4"), "Dm": ("F3", "A3", "D4"),
    "Em": ("G3", "B3", "E4"),
}
CHORD_ROOT = {"Am": "A2", "F": "F2", "C": "C3", "G": "G2", "E": "E2", "Dm": "D2", "Em": "E2"}
CHORD_ARPEGGIO = {          # the glockenspiel's broken chord
    "Am": ("A5", "C6", "E6", "A6"), "F": ("F5", "A5", "C6", "F6"),
    "C": ("G5", "C6", "E6", "G6"), "G": ("G5", "B5", "D6", "G6"),
    "E": ("G#5", "B5", "E6", "G#6"), "Dm": ("F5", "A5", "D6", "F6"),
    "Em": ("G5", "B5", "E6", "G6"),
}

# Bass steps: R root, O root an octave up, F the fifth, "." holds, "-" releases.
BASS_RHYTHMS = {
    "whole": "R...............",
    "half":  "R.......R.......",
    "drive": "R.-RR.-RO.-RR.-F",
    "walk":  "R..R..O.R..R.FO.",
    "push":  "R.-RR.-RO.-RF.O.",
}

VERSE_1 = ["Am", "F", "C", "G"]
VERSE_2 = ["Am", "F", "G", "E"]
CHORUS_1 = ["F", "G", "Em", "Am"]
CHORUS_2 = ["F", "G", "C", "E"]
BRIDGE = ["Dm", "G", "C", "Am"]
BREAK = ["Dm", "E", "Am", "E"]

MELODY = {
    "verse1": "A4:2 C5:2 E5:4 D5:2 C5:2 E5:4 | F5:6 E5:2 C5:4 A4:4 |"
              "G4:2 C5:2 E5:4 G5:4 E5:4 | D5:8 B4:4 G4:4",
    "verse2": "A4:2 C5:2 E5:4 D5:2 C5:2 E5:4 | F5:4 A5:4 G5:2 F5:2 E5:4 |"
              "D5:4 G5:4 F5:2 E5:2 D5:4 | B4:4 E5:4 G#5:6 r:2",
    "chorus1": "A5:6 G5:2 F5:4 C5:4 | B4:2 D5:2 G5:6 F5:2 D5:4 |"
               "E5:4 G5:4 B5:4 G5:4 | A5:12 r:4",
    "chorus2": "A5:6 G5:2 F5:4 C5:4 | D5:2 G5:2 B5:6 A5:2 G5:4 |"
               "G5:4 E5:4 C5:4 E5:4 | G#5:4 F5:2 E5:2 D5:4 B4:4",
    "bridge": "D5:3 F5:3 A5:2 G5:4 F5:4 | D5:3 G5:3 B5:2 A5:4 G5:4 |"
              "E5:3 G5:3 C6:2 B5:4 G5:4 | A5:8 E5:4 C5:4",
}

# The kick's pitch falls fast after the hit: the module's slide down (command E).
KICK_DROP = (5, 0x18)

# Drum lines, 16 steps a bar: x hit (o open hi-hat), "." nothing.
KICK = {
    "none": "................",
    "four": "x...x...x...x...",
    "beat": "x.......x.x.....",
    "beat2": "x.....x...x.....",
}
SNARE = {
    "none": "................",
    "back": "....x.......x...",
    "fill": "....x.......x.xx",
    "roll": "x.x.x.x.xxxxxxxx",
}
HAT = {
    "none": "................",
    "eighths": "x.x.x.x.x.x.x.o.",
    "offbeat": "..x...x...x...o.",
    "sixteen": "xxxxxxoxxxxxxxox",
}


def pattern(chords, melody=None, echo=False, harmony=False, arpeggio=False, pad=True,
            bass="drive", kick="beat", snare="back", hat="eighths", fill=True):
    """One 64-row pattern: four bars over the given chords. The second voice plays the
    melody three rows late (echo), or a chord tone under each melody note (harmony), or
    a broken chord (arpeggio)."""
    return dict(chords=chords, melody=melody, echo=echo, harmony=harmony, arpeggio=arpeggio,
                pad=pad, bass=bass, kick=kick, snare=snare, hat=hat, fill=fill)


PATTERNS = [
    # 0: intro, chords and a slow bass, the hi-hat comes in
    pattern(VERSE_1, bass="whole", kick="none", snare="none", hat=["none", "none",
            "offbeat", "offbeat"], fill=False),
    # 1: intro with the glockenspiel and the beat
    pattern(VERSE_2, arpeggio=True, bass="half", kick="four", snare="none", hat="offbeat"),
    # 2, 3: the verse
    pattern(VERSE_1, melody="verse1", bass="drive"),
    pattern(VERSE_2, melody="verse2", harmony=True, bass="drive"),
    # 4, 5: the chorus, with the echo
    pattern(CHORUS_1, melody="chorus1", echo=True, bass="push", kick="beat2", hat="sixteen"),
    pattern(CHORUS_2, melody="chorus2", echo=True, bass="push", kick="beat2", hat="sixteen"),
    # 6: the bridge
    pattern(BRIDGE, melody="bridge", echo=True, bass="walk", kick="beat"),
    # 7: break-down, glockenspiel and pad, building up to the verse again
    pattern(BREAK, arpeggio=True, bass="half", kick="none", snare=["none", "none", "none",
            "roll"], hat="offbeat", fill=False),
]
ORDER = [0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5]


# ---- turning the score into rows ----------------------------------------------------
NOTE_NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
KEY_OFF = "off"


class ScoreError(Exception):
    pass


def midi(name):
    """'C4' -> 60, 'G#3' -> 56, 'Bb4' -> 70."""
    letter, rest = name[0].upper(), name[1:]
    if letter not in NOTE_NAMES:
        raise ScoreError(f"bad note {name!r}")
    semitone = NOTE_NAMES[letter]
    while rest and rest[0] in "#b":
        semitone += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    if not rest.lstrip("-").isdigit():
        raise ScoreError(f"bad octave in {name!r}")
    return 12 * (int(rest) + 1) + semitone


def parse_melody(text):
    """Returns a list of 64 row events: None, KEY_OFF, or a MIDI note."""
    rows = []
    for bar_number, bar in enumerate(text.split("|"), 1):
        bar_rows = []
        for token in bar.split():
            name, _, length = token.partition(":")
            if not length.isdigit() or int(length) < 1:
                raise ScoreError(f"bad length in {token!r}")
            length = int(length)
            event = KEY_OFF if name == "r" else midi(name)
            bar_rows += [event] + [None] * (length - 1)
        if len(bar_rows) != ROWS_PER_BAR:
            raise ScoreError(f"bar {bar_number} of {text[:30]!r}... has {len(bar_rows)} rows")
        rows += bar_rows
    if len(rows) != ROWS_PER_BAR * BARS_PER_PATTERN:
        raise ScoreError(f"a melody needs {BARS_PER_PATTERN} bars")
    return rows


def under(note, chord):
    """The highest tone of the chord below the note (at least a minor third below)."""
    classes = {midi(t) % 12 for t in CHORD_TONES[chord]}
    below = note - 3
    while below % 12 not in classes:
        below -= 1
    return below


def per_bar(value):
    return value if isinstance(value, list) else [value] * BARS_PER_PATTERN


def build_pattern(p):
    """Returns rows[64][9] of (note or KEY_OFF or None, instrument name)."""
    total = ROWS_PER_BAR * BARS_PER_PATTERN
    rows = [[None] * 9 for _ in range(total)]

    def put(row, channel, note, instrument, effect=None):
        if 0 <= row < total:
            rows[row][channel] = (note, instrument, effect)

    # Voices this pattern leaves out fall silent at its start, so that no note of the
    # pattern before rings on.
    if not p["melody"]:
        put(0, 0, KEY_OFF, None)
    if not p["echo"] and not p["arpeggio"] and not p["harmony"]:
        put(0, 1, KEY_OFF, None)
    if p["melody"]:
        for r, event in enumerate(parse_melody(MELODY[p["melody"]])):
            if event is not None:
                put(r, 0, event, "lead")
                if p["echo"]:
                    put(r + 3, 1, event, "echo")
                if p["harmony"]:
                    chord = p["chords"][r // ROWS_PER_BAR]
                    put(r, 1, event if event == KEY_OFF else under(event, chord), "echo")
    for bar, chord in enumerate(p["chords"]):
        base = bar * ROWS_PER_BAR
        if p["pad"]:
            for k, tone in enumerate(CHORD_TONES[chord]):
                put(base, 3 + k, midi(tone), "pad")
        root = midi(CHORD_ROOT[chord])
        rhythm = BASS_RHYTHMS[per_bar(p["bass"])[bar]]
        for step, ch in enumerate(rhythm):
            note = {"R": root, "O": root + 12, "F": root + 7, "-": KEY_OFF}.get(ch)
            if note is not None:
                put(base + step, 2, note, "bass")
        if p["arpeggio"]:
            tones = CHORD_ARPEGGIO[chord]
            walk = [0, 1, 2, 3, 2, 1, 2, 3]
            for step in range(0, ROWS_PER_BAR, 2):
                put(base + step, 1, midi(tones[walk[step // 2]]), "glock")
        last = bar == BARS_PER_PATTERN - 1
        kick = KICK[per_bar(p["kick"])[bar]]
        snare = SNARE[per_bar(p["snare"])[bar]]
        if last and p["fill"] and per_bar(p["snare"])[bar] == "back":
            snare = SNARE["fill"]
        hat = HAT[per_bar(p["hat"])[bar]]
        for step in range(ROWS_PER_BAR):
            if kick[step] == "x":
                put(base + step, 6, midi("A2"), "kick", KICK_DROP)
            if snare[step] == "x":
                put(base + step, 7, midi("D4"), "snare")
            if hat[step] in "xo":
                put(base + step, 8, midi("C6"), "hat" if hat[step] == "x" else "ohat")
    return rows


# ---- Scream Tracker 3 module with AdLib instruments ----------------------------------
TEMPO = 178               # tempo / 2.5 = 71 ticks a second when played on its own
NOTE_OFF = 254


def s3m_note(n):
    """A MIDI note as the module's note byte: octave (C4 = middle C) in the high
    nibble, semitone (C = 0) in the low nibble."""
    octave, semitone = divmod(n, 12)
    octave -= 1
    if not 0 <= octave <= 7:
        raise ScoreError(f"note {n} is out of range")
    return (octave << 4) | semitone


def encode_instrument(name, registers):
    (m20, c20), (m40, c40), (m60, c60), (m80, c80), (me0, ce0), c0 = registers
    out = bytearray(0x50)
    out[0] = 2                                    # an AdLib melodic instrument
    out[0x10:0x1C] = bytes([m20, c20, m40, c40, m60, c60, m80, c80, me0, ce0, c0, 0])
    out[0x1C] = 64                                # volume
    out[0x20:0x24] = (8363).to_bytes(4, "little")
    out[0x30:0x30 + len(name)] = name.encode("ascii")
    out[0x4C:0x50] = b"SCRI"
    return bytes(out)




def encode_pattern(rows, numbers):
    out = bytearray()
    for row in rows:
        for c in range(9):
            if not row[c]:
                continue
            note, instrument, effect = row[c]
            what = 0x20 | c | (0x80 if effect else 0)
            if note == KEY_OFF:
                out += bytes([what, NOTE_OFF, 0])
            else:
                out += bytes([what, s3m_note(note), numbers[instrument]])
            if effect:
                out += bytes(effect)
        out.append(0)
    return (len(out) + 2).to_bytes(2, "little") + bytes(out)


def align(buf):
    buf += bytes(-len(buf) % 16)


def build_module():
    numbers = {name: i + 1 for i, name in enumerate(INSTRUMENT_ORDER)}
    orders = list(ORDER) + [0xFF]
    if len(orders) % 2:
        orders.append(0xFF)
    out = bytearray(0x60)
    title = b"noter tune"
    out[0:len(title)] = title
    out[0x1C] = 0x1A
    out[0x1D] = 16                                # a module
    out[0x20:0x22] = len(orders).to_bytes(2, "little")
    out[0x22:0x24] = len(INSTRUMENT_ORDER).to_bytes(2, "little")
    out[0x24:0x26] = len(PATTERNS).to_bytes(2, "little")
    out[0x28:0x2A] = (0x1320).to_bytes(2, "little")
    out[0x2A:0x2C] = (2).to_bytes(2, "little")
    out[0x2C:0x30] = b"SCRM"
    out[0x30] = 64                                # global volume
    out[0x31] = SPEED
    out[0x32] = TEMPO
    out[0x33] = 0x30                              # master volume
    for c in range(32):
        out[0x40 + c] = 16 + c if c < 9 else 0xFF  # AdLib melodic voices 1 to 9
    out += bytes(orders)
    pointers_at = len(out)
    out += bytes(2 * (len(INSTRUMENT_ORDER) + len(PATTERNS)))
    align(out)
    for i, name in enumerate(INSTRUMENT_ORDER):
        out[pointers_at + 2 * i:pointers_at + 2 * i + 2] = (len(out) // 16).to_bytes(2, "little")
        out += encode_instrument(name, INSTRUMENTS[name])
        align(out)
    for i, p in enumerate(PATTERNS):
        at = pointers_at + 2 * (len(INSTRUMENT_ORDER) + i)
        out[at:at + 2] = (len(out) // 16).to_bytes(2, "little")
        out += encode_pattern(build_pattern(p), numbers)
        align(out)
    if len(out) > 0xFFFF:
        raise ScoreError("the module is larger than 64 KB")
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    try:
        module = build_module()
    except ScoreError as e:
        sys.exit(f"make_tune.py: {e}")
    with open(sys.argv[1], "wb") as f:
        f.write(module)
    seconds = len(ORDER) * ROWS_PER_BAR * BARS_PER_PATTERN * SPEED / 71.0
    print(f"tune: {len(module)} bytes, {len(ORDER)} orders, {seconds:.0f} s before it loops")


if __name__ == "__main__":
    main()
