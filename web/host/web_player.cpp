#include "web_player.h"

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "amd_player.h"
#include "module_file.h"
#include "pc.h"

// clang-format off
EM_JS(void, page_song, (const char* name, int song_length), {
    Module.host.song(UTF8ToString(name), song_length);
});
EM_JS(void, page_position, (int order, int pattern, int row, int speed), {
    Module.host.position(order, pattern, row, speed);
});
// clang-format on

namespace {

std::vector<uint8_t> image;
std::string file;
AmdPlayerState state;
bool started = false;
bool song_told = false;
int last_position = -1;

}  // namespace

int web_player_main() {
    if (file.empty()) {
        std::fprintf(stderr, "amdplay: no module file given (drop one on the page)\n");
        return 2;
    }
    amd_start_sized(image.data(), static_cast<uint16_t>(image.size()), &state, 0);
    started = true;
    for (;;) cpu_work(20000);  // the music runs from the timer; the page switches the machine off
}

int web_player_option(const std::vector<std::string>& args, size_t i, std::string& error) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) == 0) return 0;
    if (!file.empty()) {
        error = "only one module file can be played (got '" + file + "' and '" + a + "')";
        return -1;
    }
    if (!load_module_file(a, image, error)) return -1;
    file = a;
    return 1;
}

void web_player_report() {
    if (!started) return;
    if (!song_told) {
        // The song name: 24 bytes at the start of the image, padded with zeros.
        char name[25] = {};
        for (int k = 0; k < 24 && k < int(image.size()); ++k) {
            const uint8_t c = image[k];
            if (c == 0) break;
            name[k] = (c >= 0x20 && c < 0x7F) ? char(c) : '?';
        }
        page_song(name, image.size() > amd_song_length_at ? image[amd_song_length_at] : 0);
        song_told = true;
    }
    const int position = state.order << 16 | state.row << 8 | state.speed;
    if (position == last_position) return;
    last_position = position;
    const uint8_t pattern = image[amd_order_list_at + (state.order & 127)];
    page_position(state.order, pattern, state.row, state.speed);
}

// For the page, before it switches programs: null when the file is a module the player can
// play, else the one line that says why not.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_check_module(const char* path) {
    static std::string error;
    std::vector<uint8_t> bytes;
    error.clear();
    return load_module_file(path, bytes, error) ? nullptr : error.c_str();
}
