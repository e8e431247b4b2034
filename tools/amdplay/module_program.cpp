#include "module_program.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "amd_player.h"
#include "module_file.h"
#include "pc.h"

namespace {

std::vector<uint8_t> image;
std::string file;
AmdPlayerState state;
bool started = false;
bool song_told = false;
int last_position = -1;

int play() {
    if (file.empty()) {
        std::fprintf(stderr, "amdplay: no module file given (drop one on the page)\n");
        return 2;
    }
    amd_start_sized(image.data(), static_cast<uint16_t>(image.size()), &state, 0);
    started = true;
    for (;;) cpu_work(20000);  // the music runs from the timer; the host switches the machine off
}

// The one argument that is not an option is the module file; it is read and checked here,
// before the machine starts.
int option(const std::vector<std::string>& args, size_t i, std::string& error) {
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

}  // namespace

ProgramInfo module_player_program() {
    ProgramInfo info;
    info.name = "amdplay";
    info.entry = play;
    info.window = false;
    info.extra_option = option;
    return info;
}

void module_player_report(const ModuleReport& to) {
    if (!started) return;
    if (!song_told) {
        // The song name: 24 bytes at the start of the image, padded with zeros.
        std::string name;
        for (int k = 0; k < 24 && k < int(image.size()); ++k) {
            const uint8_t c = image[k];
            if (c == 0) break;
            name += (c >= 0x20 && c < 0x7F) ? char(c) : '?';
        }
        if (to.song) to.song(name, image.size() > amd_song_length_at ? image[amd_song_length_at] : 0);
        song_told = true;
    }
    const int position = state.order << 16 | state.row << 8 | state.speed;
    if (position == last_position) return;
    last_position = position;
    const uint8_t pattern = image[amd_order_list_at + (state.order & 127)];
    if (to.position) to.position(state.order, pattern, state.row, state.speed);
}

bool check_module_file(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    return load_module_file(path, bytes, error);
}
