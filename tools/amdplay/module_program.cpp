#include "module_program.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "amd_player.h"
#include "machine.h"
#include "module_file.h"
#include "pc.h"
#include "song_run.h"

namespace {

std::vector<uint8_t> image;
std::string file;
bool started = false;
bool song_told = false;
double duration_ms = 0;
// The row last played, as play_song saw it, and how many rows have been told.
AmdProgress played{};
double played_ms = 0;
uint32_t rows_played = 0, rows_told = 0;

class Rows : public SongObserver {
public:
    void row(const AmdProgress& p, uint64_t t_ps) override {
        played = p;
        played_ms = double(t_ps) / 1e9;
        ++rows_played;
    }
};

int play() {
    if (file.empty()) {
        std::fprintf(stderr, "amdplay: no module file given (drop one on the page)\n");
        return 2;
    }
    const SongReport planned = measure_song(image, 1, pc::Machine::current()->config().speed);
    duration_ms = double(planned.end_ps) / 1e9;
    SongPlan plan;
    plan.laps = 1;
    plan.silent_ps = planned.end_ps;
    started = true;
    Rows rows;
    play_song(image, plan, &rows);
    return 0;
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
        if (to.song) to.song(name, image.size() > amd_song_length_at ? image[amd_song_length_at] : 0, duration_ms);
        song_told = true;
    }
    if (rows_told == rows_played) return;
    rows_told = rows_played;
    if (to.position)
        to.position(played.played_order, amd_order_pattern(played.played_order), played.played_row, played.speed,
                    played_ms);
}

bool check_module_file(const std::string& path, std::string& error) {
    std::vector<uint8_t> bytes;
    return load_module_file(path, bytes, error);
}
