#!/usr/bin/env python3
"""The message tool of the noter: what it makes of good sources and which mistakes it stops.

usage: text_tool_test.py DIR_OF_make_text.py
"""
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
import make_text  # noqa: E402

GOOD = [
    # (source, the stream's first bytes)
    ("Hi", [ord("H"), ord("I"), 0x0D]),
    ("ab\\\ncd", [ord("A"), ord("B"), ord("C"), ord("D"), 0x0D]),
    ("// a comment\n{red}X{bs}{key}", [0xD2, ord("X"), 0x08, 0xF7, 0x0D]),
    ("{grad}{glow22}{glow27}{black}{lightgrey}", [0xA0, 0xA1, 0xA6, 0xD0, 0xDF, 0x0D]),
    ("{slow}{medium}{fast}{pause1}{pause2}{pause3}", [0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0x0D]),
    ("A{down}{up}{left}{right}{wipe}\\", [ord("A"), 0xFB, 0xFA, 0xFC, 0xFD, 0xF8]),
    ("{right*3}{x7f}{beat}\\", [0xFD, 0xFD, 0xFD, 0x7F, 0x00]),
    ("X" * 43 + "\\\nY", [ord("X")] * 43 + [ord("Y"), 0x0D]),
]

BAD = [
    # (source, a piece of the error)
    ("X" * 44, "at most 43"),
    ("X" * 43, "wraps by itself"),
    ("{purple", "without"),
    ("{shout}", "unknown escape"),
    ("{left*0}", "repeat count"),
    ("mail@home", "no glyph"),
    ("[x]", "no glyph"),
    ("\n" * 24, "would scroll"),
    ("{left}", "does nothing"),
    ("{up}", "does nothing"),
    ("{right*42}{right}", "does nothing"),
    ("{bs}", "backspace"),
]


def main():
    passed = failed = 0
    for source, start in GOOD:
        try:
            image, _ = make_text.check_and_encode(source, require_all=False)
            ok = len(image) == 30000 and list(image[:len(start)]) == start \
                and image[len(start)] == 0xFF and not any(image[len(start) + 1:])
        except make_text.Error as e:
            ok = False
            print(f"unexpected error for {source[:30]!r}: {e}")
        passed, failed = (passed + 1, failed) if ok else (passed, failed + 1)
        if not ok:
            print(f"FAIL good source {source[:30]!r}")
    for source, piece in BAD:
        try:
            make_text.check_line_lengths(source)
            make_text.check_and_encode(source, require_all=False)
            message = None
        except make_text.Error as e:
            message = str(e)
        ok = message is not None and piece in message
        passed, failed = (passed + 1, failed) if ok else (passed, failed + 1)
        if not ok:
            print(f"FAIL bad source {source[:30]!r}: got {message!r}, wanted {piece!r}")
    try:
        make_text.check_and_encode("Hi")
        print("FAIL a message without every control byte was taken")
        failed += 1
    except make_text.Error:
        passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
