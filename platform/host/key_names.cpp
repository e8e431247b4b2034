#include "key_names.h"

#include <SDL_scancode.h>

#include "keymap.h"

namespace host {

std::optional<pc::Key> key_from_name(std::string_view name) {
    struct Named {
        const char* name;
        SDL_Scancode code;
    };
    static constexpr Named kNamed[] = {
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
    for (const Named& n : kNamed) {
        if (name == n.name) return pc_key_for(n.code, {});
    }
    if (name.size() == 1) return pc_key_typing(name[0]);
    return std::nullopt;
}

}  // namespace host
