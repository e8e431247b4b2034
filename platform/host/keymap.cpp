#include "keymap.h"

#include <cctype>
#include <cstdint>

namespace host {

namespace {

struct Entry {
    uint8_t scan;  // PC set-1 scan code
    char plain;    // ascii without Shift (0: an extended key)
    char shifted;
};

// SDL_Scancode values of a US keyboard, 4 (A) to 82 (Up); one entry per code.
constexpr int first_code = 4;
// A row of the table is a range of codes, named at its end.
// clang-format off
constexpr Entry table[] = {
    {0x1E, 'a', 'A'}, {0x30, 'b', 'B'}, {0x2E, 'c', 'C'}, {0x20, 'd', 'D'}, {0x12, 'e', 'E'},
    {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'}, {0x17, 'i', 'I'}, {0x24, 'j', 'J'},
    {0x25, 'k', 'K'}, {0x26, 'l', 'L'}, {0x32, 'm', 'M'}, {0x31, 'n', 'N'}, {0x18, 'o', 'O'},
    {0x19, 'p', 'P'}, {0x10, 'q', 'Q'}, {0x13, 'r', 'R'}, {0x1F, 's', 'S'}, {0x14, 't', 'T'},
    {0x16, 'u', 'U'}, {0x2F, 'v', 'V'}, {0x11, 'w', 'W'}, {0x2D, 'x', 'X'}, {0x15, 'y', 'Y'},
    {0x2C, 'z', 'Z'},                                                      // 4..29
    {0x02, '1', '!'}, {0x03, '2', '@'}, {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'}, {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},  // 30..39
    {0x1C, '\r', '\r'}, {0x01, 27, 27}, {0x0E, 8, 8}, {0x0F, 9, 0}, {0x39, ' ', ' '},         // 40..44
    {0x0C, '-', '_'}, {0x0D, '=', '+'}, {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x2B, '\\', '|'},  // 45..49
    {0x2B, '\\', '|'}, {0x27, ';', ':'}, {0x28, '\'', '"'}, {0x29, '`', '~'}, {0x33, ',', '<'}, // 50..54
    {0x34, '.', '>'}, {0x35, '/', '?'}, {0, 0, 0},                                           // 55..57 (57: Caps Lock)
    {0x3B, 0, 0}, {0x3C, 0, 0}, {0x3D, 0, 0}, {0x3E, 0, 0}, {0x3F, 0, 0}, {0x40, 0, 0},       // 58..63 F1..F6
    {0x41, 0, 0}, {0x42, 0, 0}, {0x43, 0, 0}, {0x44, 0, 0}, {0x85, 0, 0}, {0x86, 0, 0},       // 64..69 F7..F12
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0},                                                         // 70..72
    {0x52, 0, 0}, {0x47, 0, 0}, {0x49, 0, 0}, {0x53, 0, 0}, {0x4F, 0, 0}, {0x51, 0, 0},       // 73..78 Ins Home PgUp Del End PgDn
    {0x4D, 0, 0}, {0x4B, 0, 0}, {0x50, 0, 0}, {0x48, 0, 0},                                   // 79..82 Right Left Down Up
};
// clang-format on
constexpr int last_code = first_code + int(sizeof table / sizeof table[0]) - 1;

// The keypad's keys that type characters.
struct PadEntry {
    int code;
    Entry e;
};
constexpr PadEntry keypad[] = {
    {84, {0x35, '/', '/'}}, {85, {0x37, '*', '*'}},   {86, {0x4A, '-', '-'}},
    {87, {0x4E, '+', '+'}}, {88, {0x1C, '\r', '\r'}},
};

}  // namespace

std::optional<pc::Key> pc_key_for(int code, Modifiers mods) {
    Entry e{};
    if (code >= first_code && code <= last_code) {
        e = table[code - first_code];
    } else {
        for (const auto& p : keypad)
            if (p.code == code) e = p.e;
    }
    if (e.scan == 0) return std::nullopt;
    const bool letter = std::isalpha(static_cast<unsigned char>(e.plain));
    if (e.plain == 0) return pc::Key{0, e.scan};  // cursor and function keys
    if (mods.alt) return pc::Key{0, e.scan};      // Alt combinations
    if (mods.ctrl && letter) return pc::Key{uint8_t(e.plain - 'a' + 1), e.scan};
    if (e.scan == 0x0F && mods.shift) return pc::Key{0, 0x0F};  // Shift+Tab
    bool upper = mods.shift;
    if (letter && mods.caps) upper = !upper;
    return pc::Key{uint8_t(upper ? e.shifted : e.plain), e.scan};
}

std::optional<pc::Key> pc_key_typing(char c) {
    // Keeps out control characters, which the table also holds for Enter, Esc, Backspace and Tab.
    if (c < 0x20 || c > 0x7E) return std::nullopt;
    for (const Entry& e : table) {
        // The first matching row wins and the keypad is not searched, so '*' is Shift+8 with scan
        // code 09h rather than the keypad's 37h.
        if (e.scan != 0 && (e.plain == c || e.shifted == c)) return pc::Key{uint8_t(c), e.scan};
    }
    return std::nullopt;
}

}  // namespace host
