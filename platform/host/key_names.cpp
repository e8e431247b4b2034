/*
 * Turns key names into (ascii, scan) pairs and back. Both directions use the same table and the
 * keymap's functions, so a name made by key_name is read back by key_from_name as the same pair.
 */
#include "key_names.h"

#include <SDL_scancode.h>

#include <cstdio>

#include "keymap.h"

namespace host {

namespace {

struct Named {
    const char* name;
    SDL_Scancode code;
};
constexpr Named kNamed[] = {
    {"esc", SDL_SCANCODE_ESCAPE},   {"space", SDL_SCANCODE_SPACE},
    {"enter", SDL_SCANCODE_RETURN}, {"backspace", SDL_SCANCODE_BACKSPACE},
    {"tab", SDL_SCANCODE_TAB},      {"up", SDL_SCANCODE_UP},
    {"down", SDL_SCANCODE_DOWN},    {"left", SDL_SCANCODE_LEFT},
    {"right", SDL_SCANCODE_RIGHT},  {"f1", SDL_SCANCODE_F1},
    {"f2", SDL_SCANCODE_F2},        {"f3", SDL_SCANCODE_F3},
    {"f4", SDL_SCANCODE_F4},        {"f5", SDL_SCANCODE_F5},
    {"f6", SDL_SCANCODE_F6},        {"f7", SDL_SCANCODE_F7},
    {"f8", SDL_SCANCODE_F8},        {"f9", SDL_SCANCODE_F9},
    {"f10", SDL_SCANCODE_F10},      {"f11", SDL_SCANCODE_F11},
    {"f12", SDL_SCANCODE_F12},
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<pc::Key> key_from_name(std::string_view name) {
    // #SSAA: the scan code and the ascii code in hex, the word int 16h reads.
    if (name.size() == 5 && name[0] == '#') {
        int v = 0;
        for (char c : name.substr(1)) {
            const int d = hex_digit(c);
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        // For #1F00, v is 0x1F00: the low byte 0x00 is the ascii code, the high byte 0x1F the scan
        // code.
        return pc::Key{uint8_t(v), uint8_t(v >> 8)};
    }
    for (const Named& n : kNamed) {
        if (name == n.name) return pc_key_for(n.code, {});
    }
    // A lone # gets here too, as only five-character names are read as hex.
    if (name.size() == 1) return pc_key_typing(name[0]);
    return std::nullopt;
}

std::string key_name(pc::Key key) {
    for (const Named& n : kNamed)
        if (pc_key_for(n.code, {}) == key) return n.name;
    const char c = char(key.ascii);
    // The scan code must match as well: the keypad's * has scan 0x37, not the 0x09 of Shift+8, so
    // it becomes #372A. A comma is never written as itself but in hex, as #332C.
    if (c != ',' && c > ' ' && c <= '~' && pc_key_typing(c) == key) return std::string(1, c);
    char raw[8];
    std::snprintf(raw, sizeof raw, "#%02X%02X", unsigned(key.scan), unsigned(key.ascii));
    return raw;
}

}  // namespace host
