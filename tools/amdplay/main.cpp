// amdplay: plays an AMD module on the emulated PC's OPL2, with audio only (no window).
//
//   amdplay [launcher options] FILE             plays until Ctrl+C (or --until); shows order,
//                                               row and speed on one line on a terminal
//   amdplay --dump-writes --ticks N FILE        runs N timer interrupts headless and prints
//                                               every chip and timer write, one per line
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "amd_player.h"
#include "launcher.h"
#include "machine.h"
#include "module_file.h"
#include "options.h"
#include "pc.h"
#include "write_dump.h"

namespace {

struct Settings {
    std::string file;
    bool dump = false;
    long ticks = -1;
};

Settings settings;
std::vector<uint8_t> image;
AmdPlayerState player_state;
WriteDump dump;
bool status_shown = false;

void show_status(const AmdPlayerState& s) {
    const uint8_t song_length = image[amd_song_length_at];
    const uint8_t pattern = image[amd_order_list_at + (s.order & 127)];
    std::printf("\rorder %3u/%-3u pattern %3u  row %2u  speed %2u ", unsigned(s.order),
                unsigned(song_length), unsigned(pattern), unsigned(s.row), unsigned(s.speed));
    std::fflush(stdout);
    status_shown = true;
}

int play() {
    amd_start_sized(image.data(), static_cast<uint16_t>(image.size()), &player_state, 0);
    const bool terminal = isatty(STDOUT_FILENO);
    int last = -1;
    for (;;) {
        cpu_work(20000);  // let the music run; the machine is switched off from outside
        const int now = player_state.order << 16 | player_state.row << 8 | player_state.speed;
        if (terminal && now != last) {
            show_status(player_state);
            last = now;
        }
    }
}

// The timer interrupts are delivered by calling the player's interrupt entry with interrupts
// disabled, as IRQ 0 enters it: the writes come out exactly as on the running timer, counted
// without depending on the timer's rate.
int dump_writes() {
    // A trace already set (--digest) keeps seeing every access.
    auto previous = pc::Machine::current()->recorder().trace;
    pc::Machine::current()->recorder().trace = [previous](const pc::Access& a) {
        if (previous) previous(a);
        std::string line = dump.feed(a);
        if (!line.empty()) std::fputs(line.c_str(), stdout);
    };
    amd_start_sized(image.data(), static_cast<uint16_t>(image.size()), &player_state, 0);
    cpu_cli();
    for (long k = 1; k <= settings.ticks; k++) {
        dump.set_tick(static_cast<uint32_t>(k));
        amd_timer_handler();
    }
    amd_stop();
    pc::Machine::current()->recorder().trace = previous;
    std::fflush(stdout);
    return 0;
}

int entry() { return settings.dump ? dump_writes() : play(); }

// The whole command line once it is read, before any output is opened.
bool check(std::string& error) {
    if (settings.ticks >= 0 && !settings.dump) error = "--ticks goes with --dump-writes";
    else if (settings.dump && settings.ticks < 0) error = "--dump-writes needs --ticks N";
    else if (settings.file.empty()) error = "no module file given (amdplay [options] FILE; see --help)";
    return error.empty();
}

int extra_option(const std::vector<std::string>& args, size_t i, std::string& error) {
    const std::string& a = args[i];
    if (a == "--dump-writes") {
        settings.dump = true;
        return 1;
    }
    if (a == "--ticks") {
        if (i + 1 >= args.size()) {
            error = "--ticks needs a number";
            return -1;
        }
        const std::string& v = args[i + 1];
        uint64_t n = 0;
        if (!host::parse_whole_number(v, 100000000, n)) {
            error = "--ticks needs a whole number from 0 to 100000000, not " + host::quoted(v);
            return -1;
        }
        settings.ticks = long(n);
        return 2;
    }
    if (a.rfind("--", 0) == 0) return 0;
    if (!settings.file.empty()) {
        error = "only one module file can be played (got " + host::quoted(settings.file) + " and " + host::quoted(a) + ")";
        return -1;
    }
    // The file is read and checked here, before the machine and the audio start.
    if (!load_module_file(a, image, error)) return -1;
    settings.file = a;
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The dump always runs headless. A headless play without --until would never end: a module
    // loops for ever and nobody can press Ctrl+C on a run nobody hears.
    std::vector<char*> args(argv, argv + argc);
    bool dump = false, headless = false, until = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--") break;
        dump = dump || a == "--dump-writes";
        headless = headless || a == "--headless";
        until = until || a == "--until" || a.rfind("--until=", 0) == 0;
    }
    if (dump) {
        static char headless_option[] = "--headless";
        args.insert(args.begin() + 1, headless_option);
    } else if (headless && !until) {
        std::fprintf(stderr, "amdplay: --headless plays the module for ever; give --until MS\n");
        return 2;
    }
    args.push_back(nullptr);

    ProgramInfo info;
    info.name = "amdplay";
    info.summary = "plays an AMD module on the emulated PC's OPL2";
    info.entry = entry;
    info.window = false;
    info.extra_option = extra_option;
    info.check = check;
    info.inputs = [] { return std::vector<std::string>{settings.file}; };
    info.extra_usage =
        "  FILE                the module to play (until Ctrl+C or --until; headless needs --until)\n"
        "  --dump-writes       print every chip and timer write instead (headless):\n"
        "                      '<tick> opl <reg> <value>' or '<tick> pit <divisor>'\n"
        "  --ticks N           with --dump-writes: run N timer interrupts, then stop\n";
    info.finish = [](pc::Machine&) {
        if (status_shown) std::printf("\n");
        return 0;
    };
    return launcher_main(static_cast<int>(args.size() - 1), args.data(), info);
}
