// amdplay: plays AMD modules on the emulated PC's OPL2, with audio only (no window).
//
//   amdplay [launcher options] [play options] FILE...   plays each file once through (--loops),
//                                                       one after another; on a terminal a status
//                                                       line and keys
//   amdplay --info [--json] FILE...                     what the modules hold and how long they play
//   amdplay --render OUT FILE                           one play-through into a sound file
//   amdplay --dump-writes --ticks N FILE                runs N timer interrupts headless and prints
//                                                       every chip and timer write, one per line
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "amd_player.h"
#include "launcher.h"
#include "machine.h"
#include "module_file.h"
#include "module_info.h"
#include "opl2.h"
#include "options.h"
#include "pc.h"
#include "progress.h"
#include "song_run.h"
#include "sound_file.h"
#include "terminal.h"
#include "tracker.h"
#include "write_dump.h"

namespace {

struct Settings {
    std::vector<std::string> files;
    std::vector<std::vector<uint8_t>> images;
    bool dump = false;
    long ticks = -1;
    bool info = false;
    bool json = false;
    std::string render;
    uint32_t laps = 1;
    double fade_s = 0;
    bool shuffle = false;
    bool repeat = false;
    std::optional<uint64_t> seed;
    bool patterns = false;
    bool headless = false;
    bool quiet = false;
};

Settings settings;
AmdPlayerState player_state;
WriteDump dump;
bool line_open = false;  // the status line (or the progress line) waits for its newline
int ended_by_signal = 0;

// ---- The sound on its way out: the fade, and the samples of a render -----------------------------

struct SoundTap {
    std::function<void(const int16_t*, size_t)> next;  // the launcher's (the audio device, --wav)
    uint64_t index = 0;                                // samples seen so far
    uint64_t fade_from = UINT64_MAX, fade_to = UINT64_MAX;
    host::SoundFile* out = nullptr;
    uint64_t out_from = 0, out_to = 0;
    std::vector<int16_t> buf;

    void feed(const int16_t* s, size_t n) {
        buf.assign(s, s + n);
        if (index + n > fade_from) {
            for (size_t i = 0; i < n; i++) {
                const uint64_t k = index + i;
                if (k < fade_from) continue;
                const double g = k >= fade_to ? 0.0 : double(fade_to - k) / double(fade_to - fade_from);
                buf[i] = static_cast<int16_t>(std::lround(buf[i] * g));
            }
        }
        if (out && index + n > out_from && index < out_to) {
            const uint64_t a = std::max(index, out_from), b = std::min(index + n, out_to);
            out->write(buf.data() + (a - index), static_cast<size_t>(b - a));
        }
        if (next) next(buf.data(), n);
        index += n;
    }
};
SoundTap tap;

uint32_t sample_rate() {
    pc::Opl2* opl = pc::Machine::current()->opl();
    return opl ? opl->rate() : pc::Machine::current()->config().sample_rate;
}

// Sets the fade for a song that starts now and is expected to play `length_ps`.
void plan_fade(uint64_t start_ps, uint64_t length_ps) {
    tap.fade_from = tap.fade_to = UINT64_MAX;
    if (settings.fade_s <= 0 || settings.laps == 0) return;
    const uint32_t rate = sample_rate();
    const uint64_t end = samples_in(start_ps + length_ps, rate);
    const uint64_t span =
        std::min<uint64_t>(static_cast<uint64_t>(settings.fade_s * rate), end - samples_in(start_ps, rate));
    if (span == 0) return;
    tap.fade_to = end;
    tap.fade_from = end - span;
}

// Ends the run from inside the play when a signal asked for it: the machine is switched off at
// the next step, as Ctrl+C does.
void end_on_signal() {
    const int sig = term::ending_signal();
    if (!sig) return;
    if (!ended_by_signal) ended_by_signal = sig;
    pc::Machine::current()->power_off(pc::PowerOff::Interrupted);
    cpu_work(1);
}

// ---- Live play --------------------------------------------------------------------------------

bool unicode_terminal() {
    for (const char* v : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* s = std::getenv(v);
        if (s && *s) {
            std::string l = s;
            for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
        }
    }
    return false;
}

class LivePlay : public SongObserver {
public:
    LivePlay(std::string label, std::string song, uint64_t duration_ps, bool terminal)
        : label_(std::move(label)),
          song_(std::move(song)),
          duration_ps_(duration_ps),
          terminal_(terminal),
          unicode_(unicode_terminal()) {}

    void row(const AmdProgress& p, uint64_t) override {
        seek_pending_ = false;
        meter_.row(p.played_order, p.played_row);
        if (!settings.patterns) return;
        const std::string line = row_text(p.played_order, p.played_row, terminal_ ? term::columns() : 0);
        if (terminal_) {
            term::put("\r\033[K" + line + "\n");
            line_open = false;
            dirty_ = true;
        } else {
            std::printf("%s\n", line.c_str());
        }
    }

    SongAction step(const AmdProgress& p, uint64_t t) override {
        meter_.ticks(p.ticks - last_ticks_);
        last_ticks_ = p.ticks;
        end_on_signal();
        if (!terminal_) return {};
        for (;;) {
            const term::Key k = term::read_key();
            if (k == term::Key::None) break;
            SongAction a = act(k, p);
            if (a.kind != SongAction::Go) return a;
            if (paused_) {
                a = pause(p, t);
                if (a.kind != SongAction::Go) return a;
            }
        }
        // The line at most 25 times a second of emulated time, or when something changed.
        if (dirty_ || t >= next_draw_ps_ || p.order != last_order_ || p.row != last_row_) {
            draw(p, t);
            next_draw_ps_ = t + 40'000'000'000ull;
        }
        return {};
    }

private:
    SongAction act(term::Key k, const AmdProgress& p) {
        AmdLayout l;
        amd_get_layout(&l);
        // Keys that come faster than the rows count on from the order already asked for.
        const unsigned base = seek_pending_ ? seek_to_ : p.played_order;
        switch (k) {
        case term::Key::Pause: paused_ = !paused_; return {};
        case term::Key::Next: return {SongAction::Next};
        case term::Key::Previous: return {SongAction::Previous};
        case term::Key::Quit: return {SongAction::Quit};
        case term::Key::OrderOn:
        case term::Key::OrderBack:
            seek_pending_ = true;
            seek_to_ = static_cast<uint8_t>((base + (k == term::Key::OrderOn ? 1u : l.orders - 1u)) % l.orders);
            return {SongAction::Seek, seek_to_};
        default: return {};
        }
    }

    // Emulated time stands still while paused: no tick, no sound.
    SongAction pause(const AmdProgress& p, uint64_t t) {
        draw(p, t);
        while (paused_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            end_on_signal();
            const term::Key k = term::read_key();
            if (k == term::Key::None) continue;
            SongAction a = act(k, p);
            if (a.kind != SongAction::Go) {
                paused_ = false;
                return a;
            }
            draw(p, t);
        }
        return {};
    }

    void draw(const AmdProgress& p, uint64_t t) {
        last_order_ = p.order;
        last_row_ = p.row;
        dirty_ = false;
        AmdLayout l;
        amd_get_layout(&l);
        char pos[128];
        std::snprintf(pos, sizeof pos, "  %02u/%02u row %02u  speed %2u  %s / %s%s  ", unsigned(p.played_order),
                      unsigned(l.orders), unsigned(p.played_row), unsigned(p.speed), clock_text(t).c_str(),
                      clock_text(duration_ps_).c_str(), paused_ ? "  paused" : "");
        const std::string meters = "[" + meter_.text(unicode_) + "]";
        std::string head = label_ + (song_.empty() ? "" : " \"" + song_ + "\"");
        const int room = term::columns() - 1 - static_cast<int>(std::string(pos).size()) - 11;
        if (room < static_cast<int>(head.size())) head.resize(static_cast<size_t>(std::max(0, room)));
        term::put("\r\033[K" + head + pos + meters);
        line_open = true;
    }

    std::string label_, song_;
    uint64_t duration_ps_;
    bool terminal_, unicode_;
    bool paused_ = false;
    bool dirty_ = true;
    bool seek_pending_ = false;
    uint8_t seek_to_ = 0;
    LevelMeter meter_;
    uint32_t last_ticks_ = 0;
    uint64_t next_draw_ps_ = 0;
    uint8_t last_order_ = 255, last_row_ = 255;
};

// The order in which the files play: as given, or shuffled (Fisher-Yates over the standard's
// mt19937, so that a --seed gives the same order on every build).
std::vector<size_t> play_order() {
    std::vector<size_t> order(settings.files.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    if (!settings.shuffle) return order;
    std::mt19937_64 rng(settings.seed ? *settings.seed : std::random_device{}());
    for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[rng() % i]);
    return order;
}

int play() {
    pc::Machine& m = *pc::Machine::current();
    const bool live = !settings.headless && term::start();
    const std::vector<size_t> order = play_order();
    const double speed = m.config().speed;
    size_t i = 0;
    while (i < order.size()) {
        const size_t f = order[i];
        const std::vector<uint8_t>& image = settings.images[f];
        const SongReport planned = measure_song(image, settings.laps ? settings.laps : 1, speed);
        SongPlan plan;
        plan.laps = settings.laps;
        plan.silent_ps = planned.end_ps;
        plan_fade(m.now_ps(), planned.end_ps);
        std::string label = std::filesystem::path(settings.files[f]).filename().string();
        if (order.size() > 1) {
            std::string place = std::to_string(i + 1);
            place += '/';
            place += std::to_string(order.size());
            place += ' ';
            label.insert(0, place);
        }
        LivePlay view(label, module_text(image.data(), 24), planned.end_ps, live);
        const SongReport r = play_song(image, plan, &view);
        if (r.stop == SongStop::Quit) return 0;
        if (r.stop == SongStop::Previous) {
            i = i > 0 ? i - 1 : 0;
            continue;
        }
        i++;
        if (i == order.size() && settings.repeat) i = 0;
    }
    return 0;
}

// ---- Render -----------------------------------------------------------------------------------

// The render's progress line on a terminal (nothing otherwise, or with --quiet).
class RenderProgress : public SongObserver {
public:
    RenderProgress(uint64_t total_ps, const host::SoundFile& file)
        : total_ps_(total_ps), file_(file), line_("amdplay", host::ProgressLine::wanted(settings.quiet)) {}
    SongAction step(const AmdProgress&, uint64_t t) override {
        end_on_signal();
        if (!line_.enabled()) return {};
        std::string files = std::filesystem::path(settings.render).filename().string();
        if (files.size() < 5 || files.compare(files.size() - 5, 5, ".flac") != 0) {
            files += " " + host::ProgressLine::size(2 * file_.samples_written());
        }
        line_.update(t / 1000, total_ps_ / 1000, files);
        return {};
    }
    void done() { line_.clear(); }

private:
    uint64_t total_ps_;
    const host::SoundFile& file_;
    host::ProgressLine line_;
};

int render() {
    pc::Machine& m = *pc::Machine::current();
    const std::vector<uint8_t>& image = settings.images[0];
    const SongReport planned = measure_song(image, settings.laps, m.config().speed);
    const uint32_t rate = sample_rate();
    host::SoundFile file;
    std::string error;
    if (!file.open(settings.render, rate, error)) {
        std::fprintf(stderr, "amdplay: %s\n", error.c_str());
        return 1;
    }
    const uint64_t start = m.now_ps();
    tap.out = &file;
    tap.out_from = samples_in(start, rate);
    tap.out_to = samples_in(start + planned.end_ps, rate);
    plan_fade(start, planned.end_ps);
    SongPlan plan;
    plan.laps = settings.laps;
    plan.silent_ps = planned.end_ps;
    RenderProgress progress(planned.end_ps, file);
    play_song(image, plan, &progress);
    progress.done();
    if (pc::Opl2* opl = m.opl()) opl->catch_up(m.now_ps());
    tap.out = nullptr;
    const uint64_t want = tap.out_to - tap.out_from;
    if (file.samples_written() < want) file.write_silence(want - file.samples_written());
    if (!file.close(error)) {
        std::fprintf(stderr, "amdplay: %s\n", error.c_str());
        std::error_code ec;
        std::filesystem::remove(settings.render, ec);
        return 1;
    }
    return 0;
}

// ---- Info -------------------------------------------------------------------------------------

int info() {
    std::string out = settings.json ? "[" : "";
    for (size_t i = 0; i < settings.files.size(); i++) {
        const ModuleInfo mi = module_info(settings.files[i], settings.images[i], 1.0);
        if (settings.json)
            out += (i ? ",\n " : "") + info_json(mi);
        else
            out += (i ? "\n" : "") + info_text(mi);
    }
    if (settings.json) out += "]\n";
    stdout_result(std::fputs(out.c_str(), stdout) != EOF);
    flush_stdout();
    return 0;
}

// ---- The write dump ---------------------------------------------------------------------------

// The timer interrupts are delivered by calling the player's interrupt entry with interrupts
// disabled, as IRQ 0 enters it: the writes come out exactly as on the running timer, counted
// without depending on the timer's rate.
int dump_writes() {
    // A trace already set (--digest) keeps seeing every access.
    auto previous = pc::Machine::current()->recorder().trace;
    pc::Machine::current()->recorder().trace = [previous](const pc::Access& a) {
        if (previous) previous(a);
        std::string line = dump.feed(a);
        if (!line.empty()) stdout_result(std::fputs(line.c_str(), stdout) != EOF);
    };
    const std::vector<uint8_t>& image = settings.images[0];
    amd_start_sized(image.data(), static_cast<uint16_t>(image.size()), &player_state, 0);
    cpu_cli();
    for (long k = 1; k <= settings.ticks; k++) {
        dump.set_tick(static_cast<uint32_t>(k));
        amd_timer_handler();
    }
    amd_stop();
    pc::Machine::current()->recorder().trace = previous;
    flush_stdout();
    return 0;
}

// ---- The command line -------------------------------------------------------------------------

int entry() {
    if (settings.info) return info();
    if (settings.dump) return dump_writes();
    if (!settings.render.empty()) return render();
    return play();
}

// The whole command line once it is read, before the machine starts or any output is opened.
bool check_settings(std::string& error) {
    if (settings.files.empty()) {
        error = "no module file given (amdplay [options] FILE...; see --help)";
        return false;
    }
    const int modes = int(settings.dump) + int(settings.info) + int(!settings.render.empty());
    if (modes > 1) {
        error = "--info, --render and --dump-writes go one at a time";
        return false;
    }
    if (settings.ticks >= 0 && !settings.dump) {
        error = "--ticks goes with --dump-writes";
        return false;
    }
    if (settings.dump && settings.ticks < 0) {
        error = "--dump-writes needs --ticks N";
        return false;
    }
    if (settings.json && !settings.info) {
        error = "--json goes with --info";
        return false;
    }
    if ((settings.dump || !settings.render.empty()) && settings.files.size() > 1) {
        error = std::string(settings.dump ? "--dump-writes" : "--render") + " takes one module file, not " +
                std::to_string(settings.files.size());
        return false;
    }
    if (!settings.render.empty()) {
        if (settings.laps == 0) {
            error = "--render needs an end: --loops 0 plays for ever";
            return false;
        }
        std::error_code ec;
        for (const std::string& f : settings.files) {
            if (std::filesystem::equivalent(settings.render, f, ec)) {
                error = "--render " + settings.render + " is the module file itself";
                return false;
            }
        }
    }
    return true;
}

bool parse_number(const std::string& v, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || errno || !std::isfinite(d) || d < lo || d > hi) return false;
    out = d;
    return true;
}

int extra_option(const std::vector<std::string>& args, size_t i, std::string& error) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> const std::string* {
        if (i + 1 < args.size()) return &args[i + 1];
        error = a + " needs " + what;
        return nullptr;
    };
    auto whole = [&](uint64_t hi, uint64_t& out) {
        const std::string* v = value("a number");
        if (!v) return false;
        if (!host::parse_whole_number(*v, hi, out)) {
            error = a + " needs a whole number from 0 to " + std::to_string(hi) + ", not " + host::quoted(*v);
            return false;
        }
        return true;
    };
    uint64_t n = 0;
    const struct {
        const char* name;
        bool* flag;
    } flags[] = {{"--dump-writes", &settings.dump}, {"--info", &settings.info},     {"--json", &settings.json},
                 {"--shuffle", &settings.shuffle},  {"--repeat", &settings.repeat}, {"--patterns", &settings.patterns}};
    for (const auto& f : flags) {
        if (a == f.name) {
            *f.flag = true;
            return 1;
        }
    }
    if (a == "--ticks") {
        if (!whole(100000000, n)) return -1;
        settings.ticks = static_cast<long>(n);
        return 2;
    }
    if (a == "--loops") {
        if (!whole(1000000, n)) return -1;
        settings.laps = static_cast<uint32_t>(n);
        return 2;
    }
    if (a == "--seed") {
        if (!whole(4294967295u, n)) return -1;
        settings.seed = n;
        return 2;
    }
    if (a == "--fade") {
        const std::string* v = value("a number of seconds");
        if (!v) return -1;
        if (!parse_number(*v, 0, 3600, settings.fade_s)) {
            error = "--fade needs seconds from 0 to 3600, not " + host::quoted(*v);
            return -1;
        }
        return 2;
    }
    if (a == "--render") {
        const std::string* v = value("an output file");
        if (!v) return -1;
        if (v->empty()) {
            error = "--render needs an output file";
            return -1;
        }
        settings.render = *v;
        return 2;
    }
    if (a.rfind("--", 0) == 0) return 0;
    // The file is read and checked here, before the machine and the audio start.
    std::vector<uint8_t> image;
    if (!load_module_file(a, image, error)) return -1;
    settings.files.push_back(a);
    settings.images.push_back(std::move(image));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The dump, --info and --render always run headless. A headless play needs an end: a song
    // played --loops 0 goes on for ever, and nobody can press Ctrl+C on a run nobody hears.
    std::vector<char*> args(argv, argv + argc);
    bool forced = false, headless = false, until = false, forever = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i], value;
        if (a == "--") break;
        // An option's value goes after it or after '=' (--loops 0, --loops=0).
        if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.resize(eq);
        } else if (i + 1 < argc) {
            value = argv[i + 1];
        }
        forced = forced || a == "--dump-writes" || a == "--info" || a == "--render";
        headless = headless || a == "--headless";
        settings.quiet = settings.quiet || a == "--quiet";
        until = until || a == "--until";
        forever = forever || (a == "--loops" && value == "0") || a == "--repeat";
    }
    settings.headless = headless || forced;
    if (forced) {
        static char headless_option[] = "--headless";
        args.insert(args.begin() + 1, headless_option);
    } else if (headless && forever && !until) {
        std::fprintf(stderr, "amdplay: --headless with --loops 0 or --repeat plays for ever; give --until MS\n");
        return 2;
    }
    args.push_back(nullptr);

    ProgramInfo info;
    info.name = "amdplay";
    info.summary = "plays AMD modules on the emulated PC's OPL2";
    info.entry = entry;
    info.window = false;
    info.extra_option = extra_option;
    info.check = check_settings;
    info.inputs = [] { return settings.files; };
    info.extra_usage =
        "  FILE...             the modules to play, one after another, each once through\n"
        "                      (to where the song comes back to a row it has played); on\n"
        "                      a terminal with a status line and keys: space pause, n / p\n"
        "                      next / previous file, right / left next / previous order,\n"
        "                      q quit\n"
        "  --loops N           play each N times through (default 1; 0: for ever)\n"
        "  --fade S            fade out over the last S seconds\n"
        "  --shuffle           play the files in a random order\n"
        "  --seed N            with --shuffle: the same order on every run\n"
        "  --repeat            start the list again after the last file\n"
        "  --patterns          show the rows as they play: note, instrument, effect and\n"
        "                      its parameter's tens and units digit, nine channels\n"
        "  --info              print what each module holds and how long it plays, without\n"
        "                      playing (--json: the same as JSON)\n"
        "  --render OUT        write one play-through (or --loops N) of FILE to OUT: FLAC when\n"
        "                      OUT ends in .flac, else WAV (headless, as fast as it goes)\n"
        "  --dump-writes       print every chip and timer write instead (headless):\n"
        "                      '<tick> opl <reg> <value>' or '<tick> pit <divisor>'\n"
        "  --ticks N           with --dump-writes: run N timer interrupts, then stop\n";
    info.prepare = [](pc::Machine& m) {
        if (pc::Opl2* opl = m.opl()) {
            tap.next = opl->on_samples;
            opl->on_samples = [](const int16_t* s, size_t n) { tap.feed(s, n); };
        }
    };
    info.finish = [](pc::Machine&) {
        term::restore();
        if (line_open) std::printf("\n");
        flush_stdout();
        return ended_by_signal && ended_by_signal != SIGINT ? 128 + ended_by_signal : 0;
    };
    const int status = launcher_main(static_cast<int>(args.size() - 1), args.data(), info);
    term::restore();
    return status;
}
