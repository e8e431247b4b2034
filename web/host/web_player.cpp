// The module player's song and position, for the page; and the page's check of a dropped file.
#include "web_player.h"

#include <emscripten.h>

#include <string>

#include "module_program.h"

// clang-format off
// The song that starts: its name, its number of orders and one play-through in ms.
EM_JS(void, page_song, (const char* name, int song_length, double duration_ms), {
    Module.host.song(UTF8ToString(name), song_length, duration_ms);
});
// The row last played and its time since the start, in ms.
EM_JS(void, page_position, (int order, int pattern, int row, int speed, double ms), {
    Module.host.position(order, pattern, row, speed, ms);
});
// clang-format on

void web_player_report() {
    static const ModuleReport to{
        [](const std::string& name, int length, double duration_ms) { page_song(name.c_str(), length, duration_ms); },
        [](int order, int pattern, int row, int speed, double ms) { page_position(order, pattern, row, speed, ms); }};
    module_player_report(to);
}

// For the page, before it switches programs: null when the file is a module the player can
// play, else the one line that says why not.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_check_module(const char* path) {
    static std::string error;
    error.clear();
    return check_module_file(path, error) ? nullptr : error.c_str();
}
