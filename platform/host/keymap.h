// The host keyboard as PC keys: SDL's physical key positions (USB HID usage numbers, which are
// SDL_Scancode values) to the PC's (ascii, scan) pairs of a US keyboard, as the BIOS buffers them.
#pragma once

#include <optional>

#include "host_machine.h"

namespace host {

struct Modifiers {
    bool shift = false, ctrl = false, alt = false, caps = false;
};

// Nothing for keys that give no code by themselves (Shift, Ctrl, Alt, Caps Lock, unknown keys).
std::optional<pc::Key> pc_key_for(int sdl_scancode, Modifiers mods);

// The key of the US keyboard that types `c` (with Shift when it is the key's second character):
// every printable ASCII character and the blank. Nothing for any other character.
std::optional<pc::Key> pc_key_typing(char c);

}  // namespace host
