// amdplay: plays AMD modules on the emulated PC's OPL2, with audio only (no window).
//
//   amdplay [launcher options] [play options] FILE...   plays each file once through (--loops),
//                                                       one after another; on a terminal a status
//                                                       line and keys
//   amdplay --info [--json] FILE...                     what the modules hold and how long they play
//   amdplay --render OUT FILE                           one play-through into a sound file
//   amdplay --dump-writes --ticks N FILE                runs N timer interrupts headless and prints
//                                                       every chip and timer write, one per line
//
// A FILE is a module, a playlist (.m3u, .m3u8) or - (a module on standard input). Each module is
// read when its turn comes; one that cannot be read is told about and passed over, and the run
// ends with status 2.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "amd_player.h"
#include "audio.h"
#include "file_extension.h"
#include "launcher.h"
#include "machine.h"
#include "module_file.h"
#include "module_info.h"
#include "mute.h"
#include "opl2.h"
#include "options.h"
#include "pc.h"
#include "playlist.h"
#include "progress.h"
#include "resample.h"
#include "song_run.h"
#include "sound_file.h"
#include "stream_flac.h"
#include "stream_wav.h"
#include "terminal.h"
#include "text.h"
#include "tracker.h"
#include "write_dump.h"

namespace {

constexpr int exit_skipped = 2;  // a file of the list could not be played
constexpr uint64_t ps_per_s = 1'000'000'000'000ull;

struct Settings {
    std::vector<std::string> files;         // the modules in order ("-": standard input)
    std::vector<std::string> lists;         // the playlists they came from
    std::vector<std::string> after_dashes;  // the files after a lone "--"
    std::vector<std::string> warnings;      // lists that could not be read, told when the run starts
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
    std::optional<uint64_t> start_ps, end_ps;
    uint16_t muted = 0;  // channels 0..8 as bits
    double gain_db = 0;
    std::string device;              // the audio device by name ("": the default)
    uint32_t rate = 0;               // --render at this rate (0: the chip's)
    std::string format;              // --render -: "wav" (default) or "flac"
    unsigned channels = 1;           // --render: 2 gives the (mono) sound on both channels
    std::vector<std::string> given;  // the play options given, for the check of what goes together
};

Settings settings;
AmdPlayerState player_state;
WriteDump dump;
bool line_open = false;  // the status line (or the progress line) waits for its newline
int ended_by_signal = 0;
bool skipped = false;         // a file could not be read
bool render_started = false;  // the render's output was made
std::string last_error;       // why the last one could not

// ---- The sound on its way out: mutes, gain, the fade, and the samples of a render ---------------

// The chip's sound, sample by sample, on the song's clock: sample k of the chip is sample
// k + offset of the song (a Jump moves the offset).
struct SoundTap {
    std::function<void(const int16_t*, size_t)> next;  // the launcher's (the audio device, --wav)
    uint64_t index = 0;                                // samples seen so far
    int64_t offset = 0;
    uint64_t fade_from = UINT64_MAX, fade_to = UINT64_MAX;  // in samples of the song
    double gain = 1.0;
    std::function<void(const int16_t*, size_t)> out;  // a render's file
    uint64_t out_from = 0, out_to = 0;                // in samples of the song
    uint64_t out_written = 0;
    std::unique_ptr<MutedChip> muted;
    std::vector<int16_t> buf;

    void feed(const int16_t* s, size_t n) {
        if (muted) {
            buf.resize(n);
            muted->take(buf.data(), n, index + n);
        } else {
            buf.assign(s, s + n);
        }
        for (size_t i = 0; i < n; i++) {
            const int64_t k = static_cast<int64_t>(index + i) + offset;
            double g = gain;
            if (k >= 0 && uint64_t(k) >= fade_from)
                g *= uint64_t(k) >= fade_to ? 0.0 : double(fade_to - uint64_t(k)) / double(fade_to - fade_from);
            if (g != 1.0) buf[i] = static_cast<int16_t>(std::clamp<long>(std::lround(buf[i] * g), -32768, 32767));
        }
        if (out && out_written < out_to - out_from) {
            // The samples of the song from out_from on, in order (a render has no jumps back).
            const int64_t first = static_cast<int64_t>(index) + offset;
            const int64_t want = static_cast<int64_t>(out_from + out_written);
            if (first + int64_t(n) > want && first <= want) {
                const size_t a = static_cast<size_t>(want - first);
                const size_t b = static_cast<size_t>(std::min<uint64_t>(n, a + (out_to - out_from - out_written)));
                out(buf.data() + a, b - a);
                out_written += b - a;
            }
        }
        if (next) next(buf.data(), n);
        index += n;
    }
};
SoundTap tap;

// Prefers the chip's own rate, since the tap counts the chip's samples. The configured rate stands
// in when the machine has no OPL2.
uint32_t sample_rate() {
    pc::Opl2* opl = pc::Machine::current()->opl();
    return opl ? opl->rate() : pc::Machine::current()->config().sample_rate;
}

// The song's clock is at `song_ps` now: the chip's samples from here on are the song's from there.
void set_song_time(uint64_t song_ps) {
    pc::Machine& m = *pc::Machine::current();
    if (pc::Opl2* opl = m.opl()) opl->catch_up(m.now_ps());
    const uint32_t rate = sample_rate();
    tap.offset = static_cast<int64_t>(samples_in(song_ps, rate)) - static_cast<int64_t>(tap.index);
}

// The fade over the last seconds before the end (song time), from no earlier than `from_ps`.
void plan_fade(uint64_t from_ps, std::optional<uint64_t> end_ps) {
    tap.fade_from = tap.fade_to = UINT64_MAX;
    if (settings.fade_s <= 0 || !end_ps) return;
    const uint32_t rate = sample_rate();
    const uint64_t end = samples_in(*end_ps, rate), from = samples_in(from_ps, rate);
    if (end <= from) return;
    const uint64_t span = std::min<uint64_t>(static_cast<uint64_t>(settings.fade_s * rate), end - from);
    if (span == 0) return;
    tap.fade_to = end;
    tap.fade_from = end - span;
}

void set_muted(uint16_t mask) {
    pc::Machine& m = *pc::Machine::current();
    pc::Opl2* opl = m.opl();
    if (!opl || opl->emulator() == "ken") return;  // one chip of that emulator at a time
    opl->catch_up(m.now_ps());
    if (!tap.muted) {
        if (!mask) return;
        tap.muted = std::make_unique<MutedChip>(*opl, m.now_ps(), mask);
        // The copy hears every write of the machine's chip, at its time.
        auto previous = m.recorder().trace;
        m.recorder().trace = [previous](const pc::Access& a) {
            if (previous) previous(a);
            if (a.kind == pc::Access::PortOut8 && (a.address == 0x388 || a.address == 0x389) && tap.muted)
                tap.muted->port_write(static_cast<uint16_t>(a.address), static_cast<uint8_t>(a.value),
                                      pc::Machine::current()->now_ps());
        };
    } else {
        tap.muted->set_mask(mask, *opl, m.now_ps());
    }
}

uint16_t muted_now() { return tap.muted ? tap.muted->mask() : 0; }

// Ends the run from inside the play when a signal asked for it: the machine is switched off at
// the next step, as Ctrl+C does.
void end_on_signal() {
    const int sig = term::ending_signal();
    if (!sig) return;
    // A later signal does not replace the first one, so the exit status names the signal that
    // began the shutdown.
    if (!ended_by_signal) ended_by_signal = sig;
    pc::Machine::current()->power_off(pc::PowerOff::Interrupted);
    // Takes that next step here instead of waiting for the song to get to one.
    cpu_work(1);
}

// A module of the list, read now; on failure one line, and false.
bool read_entry(size_t f, std::vector<uint8_t>& image) {
    static std::optional<std::vector<uint8_t>> from_stdin;
    std::string error;
    bool ok = false;
    if (settings.files[f] == "-") {
        if (!from_stdin) {
            std::vector<uint8_t> img;
            if (load_module_stream(stdin, "standard input", img, error)) from_stdin = std::move(img);
        } else {
            error.clear();
        }
        ok = from_stdin.has_value();
        if (ok) image = *from_stdin;
        if (!ok && error.empty()) error = "standard input: not a module";
    } else {
        ok = load_module_file(settings.files[f], image, error);
    }
    if (!ok) {
        last_error = error;
        if (line_open) term::put("\r\033[K");
        std::fprintf(stderr, "amdplay: %s\n", terminal_text(error).c_str());
        skipped = true;
    }
    return ok;
}

std::string entry_name(size_t f) {
    return settings.files[f] == "-" ? "standard input" : std::filesystem::path(settings.files[f]).filename().string();
}

// The song's end on its clock: --end, or the play-throughs asked for; none for ever.
std::optional<uint64_t> song_end(const SongReport& one) {
    if (settings.end_ps) return settings.end_ps;
    if (settings.laps == 0) return std::nullopt;
    return one.end_of_laps(settings.laps);
}

// ---- Live play --------------------------------------------------------------------------------

bool unicode_terminal() {
    // The first of these variables that is set and not empty decides alone, in the order the C
    // locale uses. LC_ALL=C therefore gives false even when LANG names UTF-8.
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

std::string gain_text(double db) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.0f dB", db);
    return buf;
}

class LivePlay : public SongObserver {
public:
    LivePlay(std::string label, std::string song, const SongReport& timeline, std::optional<uint64_t> end_ps,
             bool terminal)
        : label_(std::move(label)),
          song_(std::move(song)),
          timeline_(timeline),
          end_ps_(end_ps),
          terminal_(terminal),
          unicode_(unicode_terminal()) {}

    void moved(uint64_t song_ps) override {
        set_song_time(song_ps);
        clock_ps_ = song_ps;
        dirty_ = true;
    }

    void row(const AmdProgress& p, uint64_t) override {
        meter_.row(p.played_order, p.played_row);
        if (!settings.patterns) return;
        std::string line = row_text(p.played_order, p.played_row, 0);
        line = mark_muted(line);
        if (terminal_) {
            line = cut_to_columns(line, static_cast<size_t>(std::max(1, term::columns() - 1)));
            term::put("\r\033[K" + line + "\n");
            line_open = false;
            dirty_ = true;
        } else {
            stdout_result(std::printf("%s\n", line.c_str()) >= 0);
        }
    }

    SongAction step(const AmdProgress& p, uint64_t t) override {
        clock_ps_ = t;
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
        if (dirty_ || t >= next_draw_ps_ || t + 40'000'000'000ull < next_draw_ps_ || p.order != last_order_ ||
            p.row != last_row_) {
            draw(p, t);
            next_draw_ps_ = t + 40'000'000'000ull;
        }
        return {};
    }

private:
    // Row 0 of the next or the previous order on the song's way (the loop point again after
    // the last one).
    SongAction order_jump(bool on) const {
        const auto& marks = timeline_.marks;
        if (marks.empty()) return {};
        const uint64_t in_lap = timeline_.in_first_lap(clock_ps_);
        const uint64_t lap_base = clock_ps_ - in_lap;
        std::vector<uint64_t> entries;  // the times each order is entered
        for (size_t i = 0; i < marks.size(); i++)
            if (i == 0 || marks[i].order != marks[i - 1].order || marks[i].row == 0)
                entries.push_back(marks[i].time_ps);
        // Before the first row the first order is the one playing.
        const uint64_t t1 = std::max(in_lap, entries.front());
        if (on) {
            for (uint64_t e : entries)
                if (e > t1) return {SongAction::Jump, 0, lap_base + e};
            return {SongAction::Jump, 0, lap_base + timeline_.end_ps};
        }
        // The entry of the order playing, and the one before it.
        size_t cur = 0;
        for (size_t i = 0; i < entries.size(); i++)
            if (entries[i] <= t1) cur = i;
        const uint64_t to = cur > 0 ? entries[cur - 1] : 0;
        return {SongAction::Jump, 0, lap_base + to};
    }

    SongAction act(term::Key k, const AmdProgress&) {
        using term::Key;
        const uint64_t s5 = 5 * ps_per_s, m1 = 60 * ps_per_s;
        switch (k) {
        case Key::Pause: paused_ = !paused_; return {};
        case Key::Next: return {SongAction::Next};
        case Key::Previous: return {SongAction::Previous};
        case Key::Quit: return {SongAction::Quit};
        case Key::OrderOn:
        case Key::OrderBack: return order_jump(k == Key::OrderOn);
        case Key::Back5s: return {SongAction::Jump, 0, clock_ps_ > s5 ? clock_ps_ - s5 : 0};
        case Key::On5s: return {SongAction::Jump, 0, clock_ps_ + s5};
        case Key::Back1min: return {SongAction::Jump, 0, clock_ps_ > m1 ? clock_ps_ - m1 : 0};
        case Key::On1min: return {SongAction::Jump, 0, clock_ps_ + m1};
        case Key::GainUp:
        case Key::GainDown:
            settings.gain_db = std::clamp(settings.gain_db + (k == Key::GainUp ? 1.0 : -1.0), -60.0, 20.0);
            tap.gain = std::pow(10.0, settings.gain_db / 20.0);
            dirty_ = true;
            return {};
        case Key::UnmuteAll:
            set_muted(0);
            dirty_ = true;
            return {};
        default:
            if (k >= Key::Mute1 && k <= Key::Mute9) {
                set_muted(muted_now() ^ uint16_t(1u << (static_cast<int>(k) - static_cast<int>(Key::Mute1))));
                dirty_ = true;
            }
            return {};
        }
    }

    // Emulated time stands still while paused: no tick, no sound.
    SongAction pause(const AmdProgress& p, uint64_t t) {
        // Drawn before the wait, because step() does not draw again until the pause is over and
        // the line has to show "paused" now.
        draw(p, t);
        while (paused_) {
            // Sleeps in real time, so that waiting for a key does not keep a processor busy.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // step() cannot look for signals while this loop holds it, so the loop does so itself.
            end_on_signal();
            const term::Key k = term::read_key();
            if (k == term::Key::None) continue;
            SongAction a = act(k, p);
            if (a.kind != SongAction::Go) {
                // Next, previous, seek and quit end the pause as well, so a seek made while paused
                // plays on from the new order.
                paused_ = false;
                return a;
            }
            draw(p, t);
        }
        return {};
    }

    // The tracker row with the cells of muted channels shown as such.
    static std::string mark_muted(const std::string& line) {
        const uint16_t mask = muted_now();
        if (!mask) return line;
        std::string out = line;
        for (int ch = 0; ch < 9; ch++) {
            const size_t at = 6 + size_t(ch) * 11;  // "oo:rr|" and 11 for each "cell|"
            if ((mask >> ch & 1) && at + 10 <= out.size()) out.replace(at, 10, "-- mute --");
        }
        return out;
    }

    std::string meters() const {
        std::string m = meter_.text(unicode_);
        const uint16_t mask = muted_now();
        if (!mask) return "[" + m + "]";
        // One character a channel: the muted ones as x.
        std::string out = "[";
        size_t i = 0;
        for (int ch = 0; ch < 9 && i < m.size(); ch++) {
            size_t n = 1;
            while (i + n < m.size() && (static_cast<unsigned char>(m[i + n]) & 0xC0) == 0x80) n++;
            out += (mask >> ch & 1) ? std::string("x") : m.substr(i, n);
            i += n;
        }
        return out + "]";
    }

    void draw(const AmdProgress& p, uint64_t t) {
        last_order_ = p.order;
        last_row_ = p.row;
        dirty_ = false;
        AmdLayout l;
        amd_get_layout(&l);
        const std::string clock = clock_text(t) + " / " + (end_ps_ ? clock_text(*end_ps_) : std::string("loop"));
        char pos[128];
        std::snprintf(pos, sizeof pos, "  %02u/%02u row %02u  speed %2u  %s", unsigned(p.played_order),
                      unsigned(l.orders), unsigned(p.played_row), unsigned(p.speed), clock.c_str());
        std::string extra;
        if (const uint16_t mask = muted_now()) {
            extra += "  mute ";
            bool first = true;
            for (int ch = 0; ch < 9; ch++)
                if (mask >> ch & 1) {
                    extra += (first ? "" : ",") + std::to_string(ch + 1);
                    first = false;
                }
        }
        if (settings.gain_db != 0) extra += "  " + gain_text(settings.gain_db);
        if (paused_) extra += "  paused";
        const std::string head = label_ + (song_.empty() ? "" : " \"" + song_ + "\"");
        term::put("\r\033[K" + status_line(head, pos, extra, meters(), static_cast<size_t>(term::columns())));
        line_open = true;
    }

public:
    // The status line in at most columns - 1 columns (so that the terminal never wraps it): the
    // name is cut first, then the meters and the speed go, and the place and the clock stay.
    static std::string status_line(const std::string& head, const std::string& pos, const std::string& extra,
                                   const std::string& meters, size_t columns) {
        const size_t room = columns > 1 ? columns - 1 : 0;
        const std::string tail = pos + extra + "  " + meters;
        if (text_columns(tail) + 8 <= room) return cut_to_columns(head, room - text_columns(tail)) + tail;
        const std::string shorter = pos + extra;
        if (text_columns(shorter) + 8 <= room) return cut_to_columns(head, room - text_columns(shorter)) + shorter;
        // Only the clock and the place, cut at the end when even they do not fit.
        const size_t speed = pos.find("  speed");
        std::string least = pos;
        if (speed != std::string::npos) {
            const size_t clock = pos.find("  ", speed + 8);
            least = (clock == std::string::npos ? "" : pos.substr(clock + 2)) + "  " + pos.substr(0, speed);
        }
        while (!least.empty() && least[0] == ' ') least.erase(0, 1);
        return cut_to_columns(least + extra, room);
    }

private:
    std::string label_, song_;
    const SongReport& timeline_;
    std::optional<uint64_t> end_ps_;
    bool terminal_, unicode_;
    bool paused_ = false;
    bool dirty_ = true;
    uint64_t clock_ps_ = 0;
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
    // With four files, slot 3 swaps with one of slots 0 to 3, then slot 2 with one of 0 to 2, then
    // slot 1 with 0 or 1. The plain remainder is used because the standard does not fix the
    // results of its distributions, only those of the generator.
    for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[rng() % i]);
    return order;
}

// Measures a song, or ends the run when a signal comes meanwhile.
SongReport measure(const std::vector<uint8_t>& image) {
    const SongReport r = measure_song(image, 1, pc::Machine::current()->config().speed);
    end_on_signal();
    return r;
}

int play() {
    const bool live = !settings.headless && term::start();
    const std::vector<size_t> order = play_order();
    size_t i = 0;
    bool back = false;  // the previous file was asked for: a bad one is passed over backwards
    size_t unreadable_in_a_row = 0;
    std::vector<uint8_t> image;
    while (i < order.size()) {
        const size_t f = order[i];
        if (!read_entry(f, image)) {
            // A list with nothing playable left ends rather than going round for ever.
            if (++unreadable_in_a_row >= order.size()) break;
            if (back && i > 0) {
                i--;
                continue;
            }
            back = false;
            i++;
            if (i == order.size() && settings.repeat) i = 0;
            continue;
        }
        unreadable_in_a_row = 0;
        const SongReport one = measure(image);
        const std::optional<uint64_t> end = song_end(one);
        SongPlan plan;
        plan.laps = settings.laps;
        plan.silent_ps = end ? *end : one.end_ps;
        plan.end_ps = end ? *end : 0;
        plan.end_by_clock = settings.end_ps.has_value();
        plan.start_ps = settings.start_ps.value_or(0);
        plan.timeline = &one;
        plan_fade(plan.start_ps, end);
        std::string label = terminal_text(entry_name(f));
        if (order.size() > 1) label = std::to_string(i + 1) + "/" + std::to_string(order.size()) + " " + label;
        LivePlay view(label, module_text(image.data(), 24), one, end, live);
        const SongReport r = play_song(image, plan, &view);
        if (r.stop == SongStop::Quit) break;
        back = r.stop == SongStop::Previous;
        if (back) {
            i = i > 0 ? i - 1 : 0;
            continue;
        }
        i++;
        if (i == order.size() && settings.repeat) i = 0;
    }
    return skipped ? exit_skipped : 0;
}

// ---- Render -----------------------------------------------------------------------------------

// The render's progress line on a terminal (nothing otherwise, or with --quiet).
class RenderProgress : public SongObserver {
public:
    RenderProgress(uint64_t from_ps, uint64_t total_ps, std::function<uint64_t()> written)
        : from_ps_(from_ps),
          total_ps_(total_ps),
          written_(std::move(written)),
          line_("amdplay", host::ProgressLine::wanted(settings.quiet)) {}
    void moved(uint64_t song_ps) override { set_song_time(song_ps); }
    SongAction step(const AmdProgress&, uint64_t t) override {
        end_on_signal();
        if (!line_.enabled()) return {};
        std::string files =
            settings.render == "-" ? "standard output" : std::filesystem::path(settings.render).filename().string();
        files = terminal_text(files);
        if (host::file_extension(settings.render) != ".flac") {
            files += " " + host::ProgressLine::size(2 * written_());
        }
        line_.update((t > from_ps_ ? t - from_ps_ : 0) / 1000, total_ps_ / 1000, {files});
        return {};
    }
    void done() { line_.clear(); }

private:
    uint64_t from_ps_, total_ps_;
    std::function<uint64_t()> written_;
    host::ProgressLine line_;
};

int render() {
    pc::Machine& m = *pc::Machine::current();
    std::vector<uint8_t> image;
    if (!read_entry(0, image)) return exit_skipped;
    const SongReport one = measure(image);
    const uint64_t end = *song_end(one);
    const uint64_t from = settings.start_ps.value_or(0);
    if (from >= end) {
        std::fprintf(stderr, "amdplay: --start %s is past the end of the render (%s); nothing written\n",
                     clock_text(from).c_str(), clock_text(end).c_str());
        return 2;
    }
    const uint32_t rate = sample_rate();
    const uint32_t out_rate = settings.rate ? settings.rate : rate;
    const unsigned channels = settings.channels;
    host::SoundFile file;
    StreamWav stream(stdout);
    StreamFlac flac(stdout);
    const bool to_stdout = settings.render == "-", as_flac = settings.format == "flac";
    std::string error;
    tap.out_from = samples_in(from, rate);
    tap.out_to = std::max(tap.out_from, samples_in(end, rate));
    tap.out_written = 0;
    // At the chip's rate the samples go to the file as they are; at another, through the
    // resampler, as many as the span holds at that rate.
    const uint64_t want = tap.out_to - tap.out_from;
    const uint64_t want_out = out_rate == rate ? want : resampled_count(want, rate, out_rate);
    if (to_stdout) {
        if (!(as_flac ? flac.start(out_rate, want_out, channels) : stream.start(out_rate, want_out, channels))) {
            if (as_flac && !flac.failed()) std::fprintf(stderr, "amdplay: the FLAC encoder cannot start\n");
            return 1;  // a failed write: the launcher tells why
        }
    } else if (!file.open(settings.render, out_rate, error, channels)) {
        std::fprintf(stderr, "amdplay: %s\n", terminal_text(error).c_str());
        return 1;
    }
    // However the render ends (a signal, a failed write unwinds it), the tap lets go of what
    // lives here before it goes.
    // A stream cut short is finished too (a file gets its true sizes).
    bool finished = false;
    struct Release {
        std::function<void()> at_end;
        ~Release() {
            tap.out = nullptr;
            at_end();
        }
    } release{[&] {
        if (!to_stdout || finished) return;
        if (as_flac)
            flac.finish();
        else
            stream.finish();
    }};
    render_started = true;
    uint64_t written = 0;
    std::vector<int16_t> frames;  // the chip's one channel on each of the file's
    const auto put = [&](const int16_t* s, size_t n) {
        n = static_cast<size_t>(std::min<uint64_t>(n, want_out - written));
        if (channels > 1) {
            frames.resize(n * channels);
            for (size_t i = 0; i < n; i++)
                std::fill_n(frames.begin() + static_cast<long>(i * channels), channels, s[i]);
            s = frames.data();
        }
        if (!to_stdout)
            file.write(s, n);
        else if (as_flac)
            flac.write(s, n);
        else
            stream.write(s, n);
        written += n;
    };
    Resampler resampler;
    std::vector<int16_t> converted;
    if (out_rate != rate && !resampler.start(rate, out_rate, error)) {
        std::fprintf(stderr, "amdplay: %s\n", error.c_str());
        return 1;
    }
    if (out_rate == rate) {
        tap.out = put;
    } else {
        tap.out = [&](const int16_t* s, size_t n) {
            converted.clear();
            resampler.push(s, n, converted);
            put(converted.data(), converted.size());
        };
    }
    plan_fade(from, end);
    SongPlan plan;
    plan.laps = settings.laps;
    plan.silent_ps = end;
    plan.end_ps = end;
    plan.end_by_clock = settings.end_ps.has_value();
    plan.start_ps = from;
    plan.timeline = &one;
    RenderProgress progress(from, end > from ? end - from : 0, [&] { return written; });
    play_song(image, plan, &progress);
    progress.done();
    if (pc::Opl2* opl = m.opl()) opl->catch_up(m.now_ps());
    // The span's end in silence when the song stopped short of it, the resampler's rest, and
    // silence again for what rounding leaves.
    const std::vector<int16_t> zero(4096, 0);
    while (tap.out_written < want) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(zero.size(), want - tap.out_written));
        tap.out(zero.data(), n);
        tap.out_written += n;
    }
    if (out_rate != rate) {
        converted.clear();
        resampler.finish(converted);
        put(converted.data(), converted.size());
    }
    tap.out = nullptr;
    if (written < want_out) {
        const std::vector<int16_t> silence(static_cast<size_t>(want_out - written), 0);
        put(silence.data(), silence.size());
    }
    if (to_stdout) {
        finished = true;
        return (as_flac ? flac.finish() : stream.finish()) ? 0 : 1;
    }
    if (!file.close(error)) {
        std::fprintf(stderr, "amdplay: %s\n", terminal_text(error).c_str());
        std::error_code ec;
        std::filesystem::remove(settings.render, ec);
        return 1;
    }
    return 0;
}

// ---- Info -------------------------------------------------------------------------------------

// One module at a time: read, measured, written out, let go.
int info() {
    bool first = true;
    if (settings.json) stdout_result(std::fputs("[", stdout) != EOF);
    std::vector<uint8_t> image;
    for (size_t i = 0; i < settings.files.size() && !std::ferror(stdout); i++) {
        const std::string name = settings.files[i] == "-" ? "-" : settings.files[i];
        if (!read_entry(i, image)) {
            if (settings.json) {
                const std::string entry = std::string(first ? "" : ",\n ") + "{\"file\": " + json_text(name) +
                                          (valid_utf8(name) ? "" : ", \"file_bytes\": " + json_bytes(name)) +
                                          ", \"error\": " + json_text(last_error) + "}";
                stdout_result(std::fputs(entry.c_str(), stdout) != EOF);
                first = false;
            }
            continue;
        }
        const ModuleInfo mi = module_info(name, image, pc::Machine::current()->config().speed);
        end_on_signal();
        const std::string text =
            settings.json ? (first ? "" : ",\n ") + info_json(mi) : (first ? "" : "\n") + info_text(mi);
        stdout_result(std::fputs(text.c_str(), stdout) != EOF);
        first = false;
    }
    if (settings.json) stdout_result(std::fputs("]\n", stdout) != EOF);
    flush_stdout();
    return skipped ? exit_skipped : 0;
}

// ---- The write dump ---------------------------------------------------------------------------

// The timer interrupts are delivered by calling the player's interrupt entry with interrupts
// disabled, as IRQ 0 enters it: the writes come out exactly as on the running timer, counted
// without depending on the timer's rate.
int dump_writes() {
    std::vector<uint8_t> image;
    if (!read_entry(0, image)) return exit_skipped;
    // A trace already set (--digest) keeps seeing every access.
    auto previous = pc::Machine::current()->recorder().trace;
    pc::Machine::current()->recorder().trace = [previous](const pc::Access& a) {
        if (previous) previous(a);
        std::string line = dump.feed(a);
        if (!line.empty()) stdout_result(std::fputs(line.c_str(), stdout) != EOF);
    };
    amd_start_sized(image.data(), static_cast<uint16_t>(image.size()), &player_state, 0);
    cpu_cli();
    for (long k = 1; k <= settings.ticks; k++) {
        dump.set_tick(static_cast<uint32_t>(k));
        amd_timer_handler();
        // A closed standard output or a signal ends the dump soon.
        if ((k & 1023) == 0) {
            if (std::ferror(stdout)) break;
            end_on_signal();
        }
    }
    amd_stop();
    pc::Machine::current()->recorder().trace = previous;
    flush_stdout();
    return 0;
}

// ---- The command line -------------------------------------------------------------------------

int entry() {
    term::watch_signals();
    song_interrupted = [] { return term::ending_signal() != 0; };
    for (const std::string& w : settings.warnings) std::fprintf(stderr, "amdplay: %s\n", terminal_text(w).c_str());
    if (!settings.warnings.empty()) skipped = true;
    tap.gain = std::pow(10.0, settings.gain_db / 20.0);
    if (settings.muted) set_muted(settings.muted);
    if (settings.info) return info();
    if (settings.dump) return dump_writes();
    if (!settings.render.empty()) return render();
    return play();
}

bool given(const char* option) {
    return std::find(settings.given.begin(), settings.given.end(), option) != settings.given.end();
}

bool render_format_known(const std::string& name) {
    if (name == "-") return true;
    const std::string ext = host::file_extension(name);
    return ext == ".wav" || ext == ".flac";
}

// The whole command line once it is read, before the machine starts or any output is opened.
bool check_settings(std::string& error) {
    settings.files.insert(settings.files.end(), settings.after_dashes.begin(), settings.after_dashes.end());
    settings.after_dashes.clear();
    if (settings.files.empty() && settings.warnings.empty()) {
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
    if (settings.seed && !settings.shuffle) {
        error = "--seed goes with --shuffle";
        return false;
    }
    // What each way of running takes: an option that would do nothing is refused.
    const char* mode = settings.info              ? "--info"
                       : settings.dump            ? "--dump-writes"
                       : !settings.render.empty() ? "--render"
                                                  : nullptr;
    if (mode) {
        const std::vector<const char*> play_only = {"--shuffle", "--repeat", "--patterns", "--seed"};
        const std::vector<const char*> sound = {"--loops", "--fade", "--start", "--end", "--mute", "--solo", "--gain"};
        if (given("--rate") && mode != std::string("--render")) {
            error = std::string("--rate does nothing with ") + mode;
            return false;
        }
        if (given("--audio-device")) {
            error = std::string("--audio-device does nothing with ") + mode;
            return false;
        }
        for (const char* o : play_only)
            if (given(o)) {
                error = std::string(o) + " does nothing with " + mode;
                return false;
            }
        if (mode != std::string("--render"))
            for (const char* o : sound)
                if (given(o)) {
                    error = std::string(o) + " does nothing with " + mode;
                    return false;
                }
    }
    if (given("--format") && settings.render != "-") {
        error = "--format goes with --render - (a file's name says its kind)";
        return false;
    }
    if (given("--rate") && !mode) {
        error = "--rate goes with --render (the audio device takes the chip's rate)";
        return false;
    }
    if (given("--channels") && settings.render.empty()) {
        error = "--channels goes with --render";
        return false;
    }
    if (given("--mute") && given("--solo")) {
        error = "--mute and --solo go one at a time";
        return false;
    }
    if (settings.start_ps && settings.end_ps && *settings.end_ps <= *settings.start_ps) {
        error = "--end must come after --start";
        return false;
    }
    if ((settings.dump || !settings.render.empty()) && settings.files.size() > 1) {
        error = std::string(settings.dump ? "--dump-writes" : "--render") + " takes one module file, not " +
                std::to_string(settings.files.size());
        return false;
    }
    if (std::count(settings.files.begin(), settings.files.end(), "-") > 0 && settings.render == "-") {
        error = "--render - and a module on standard input both need their own stream";
        return false;
    }
    if (!settings.render.empty()) {
        if (settings.laps == 0 && !settings.end_ps) {
            error = "--render needs an end: --loops 0 plays for ever";
            return false;
        }
        if (!render_format_known(settings.render)) {
            error = "--render " + settings.render + ": amdplay writes .wav or .flac (or - for WAV on standard output)";
            return false;
        }
    }
    return true;
}

// Accepts a number only when strtod used up the whole text, so "3s" fails. strtod also reads "inf"
// and "nan", hence the isfinite test, and errno is cleared first because strtod sets it only on
// failure. On failure out keeps its value.
bool parse_number(const std::string& v, double lo, double hi, double& out) {
    char* end = nullptr;
    errno = 0;
    const double d = std::strtod(v.c_str(), &end);
    if (v.empty() || *end != '\0' || errno || !std::isfinite(d) || d < lo || d > hi) return false;
    out = d;
    return true;
}

// A time of the song: seconds (90, 2.5), M:SS(.s) or H:MM:SS(.s), at most 100 hours.
bool parse_time(const std::string& v, uint64_t& out_ps) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t colon = v.find(':', pos);
        parts.push_back(v.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos));
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    if (parts.size() > 3) return false;
    double seconds = 0;
    if (!host::parse_decimal(parts.back(), seconds)) return false;
    if (parts.size() > 1 && seconds >= 60) return false;
    uint64_t whole = 0;
    for (size_t i = 0; i + 1 < parts.size(); i++) {
        uint64_t n = 0;
        if (!host::parse_whole_number(parts[i], 1000000, n)) return false;
        if (parts.size() == 3 && i == 1 && n >= 60) return false;
        whole = whole * 60 + n;
    }
    const double total = double(whole) * 60 + seconds;
    if (total > 100.0 * 3600) return false;
    out_ps = static_cast<uint64_t>(std::llround(total * 1e12));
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
            settings.given.push_back(f.name);
            return 1;
        }
    }
    if (a.rfind("--", 0) == 0) settings.given.push_back(a);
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
    if (a == "--gain") {
        const std::string* v = value("a gain in dB");
        if (!v) return -1;
        if (!parse_number(*v, -60, 20, settings.gain_db)) {
            error = "--gain needs dB from -60 to 20, not " + host::quoted(*v);
            return -1;
        }
        return 2;
    }
    if (a == "--start" || a == "--end") {
        const std::string* v = value("a time");
        if (!v) return -1;
        uint64_t t = 0;
        if (!parse_time(*v, t)) {
            error = a + " needs a time of the song (90, 1:30, 1:02:03.5; at most 100 hours), not " + host::quoted(*v);
            return -1;
        }
        (a == "--start" ? settings.start_ps : settings.end_ps) = t;
        return 2;
    }
    if (a == "--mute" || a == "--solo") {
        const std::string* v = value("channels");
        if (!v) return -1;
        uint16_t mask = 0;
        if (!parse_channels(*v, a.c_str(), mask, error)) return -1;
        settings.muted = a == "--mute" ? mask : static_cast<uint16_t>(~mask & 0x1FF);
        return 2;
    }
    if (a == "--format") {
        const std::string* v = value("wav or flac");
        if (!v) return -1;
        if (*v != "wav" && *v != "flac") {
            error = "--format needs wav or flac, not " + host::quoted(*v);
            return -1;
        }
        settings.format = *v;
        return 2;
    }
    if (a == "--rate") {
        if (!whole(192000, n)) return -1;
        if (n < 8000) {
            error = "--rate needs a rate from 8000 to 192000 Hz, not " + host::quoted(args[i + 1]);
            return -1;
        }
        settings.rate = static_cast<uint32_t>(n);
        return 2;
    }
    if (a == "--channels") {
        const std::string* v = value("1 or 2");
        if (!v) return -1;
        if (*v != "1" && *v != "2") {
            error = "--channels needs 1 or 2, not " + host::quoted(*v);
            return -1;
        }
        settings.channels = static_cast<unsigned>(std::stoul(*v));
        return 2;
    }
    if (a == "--audio-device") {
        const std::string* v = value("a device name (see --list-audio-devices)");
        if (!v) return -1;
        settings.device = *v;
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
    if (a.rfind("--", 0) == 0) {
        settings.given.pop_back();
        return 0;
    }
    // A name only: the file is read when its turn comes; a playlist is read now.
    if (is_playlist(a)) {
        settings.lists.push_back(a);
        std::string why;
        if (!read_playlist(a, settings.files, why)) settings.warnings.push_back(why);
        return 1;
    }
    settings.files.push_back(a);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe on standard output is a failed write (told once, status 1), not the end.
    std::signal(SIGPIPE, SIG_IGN);
    // The dump, --info and --render always run headless. A headless play needs an end: a song
    // played --loops 0 goes on for ever, and nobody can press Ctrl+C on a run nobody hears.
    std::vector<char*> args;
    args.push_back(argv[0]);
    bool forced = false, headless = false, until = false, forever = false, end = false, repeat = false;
    bool ken = false, mutes = false;
    const char* refused = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i], value;
        if (a == "--list-audio-devices") {
            std::vector<std::string> names;
            std::string error;
            if (!host::AudioOut::device_names(names, error)) {
                std::fprintf(stderr, "amdplay: %s\n", host::one_line(error).c_str());
                return 1;
            }
            for (const std::string& n : names) std::printf("%s\n", terminal_text(n).c_str());
            return flush_stdout() ? 0 : 1;
        }
        if (a == "--") {
            // Everything after it is a module file, whatever its name.
            for (int k = i + 1; k < argc; k++) settings.after_dashes.push_back(argv[k]);
            break;
        }
        args.push_back(argv[i]);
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
        end = end || a == "--end";
        repeat = repeat || a == "--repeat";
        ken = ken || (a == "--opl" && value == "ken");
        mutes = mutes || a == "--mute" || a == "--solo";
        uint64_t n = 1;
        forever = forever || (a == "--loops" && host::parse_whole_number(value, 1000000, n) && n == 0);
        for (const char* o : {"--shot", "--shot-dir", "--video", "--video-scale", "--video-rate", "--keys"})
            if (a == o && !refused) refused = o;
    }
    if (refused) {
        std::fprintf(stderr, "amdplay: %s is not for amdplay: it makes no pictures and reads no keys\n", refused);
        return 2;
    }
    if (ken && mutes) {
        std::fprintf(stderr, "amdplay: --mute and --solo need a second chip, which --opl ken cannot have\n");
        return 2;
    }
    settings.headless = headless || forced;
    if (forced) {
        static char headless_option[] = "--headless";
        args.insert(args.begin() + 1, headless_option);
    } else if (headless && ((forever && !end) || repeat) && !until) {
        std::fprintf(stderr, "amdplay: --headless with --loops 0 or --repeat plays for ever; give --until MS\n");
        return 2;
    }
    args.push_back(nullptr);

    ProgramInfo info;
    info.name = "amdplay";
    info.summary = "plays AMD modules on the emulated PC's OPL2";
    info.entry = entry;
    info.window = false;
    info.needs_sound = true;  // without a device it has nothing to play on
    info.audio_device = [] { return settings.device; };
    info.extra_option = extra_option;
    info.check = check_settings;
    info.inputs = [] {
        std::vector<std::string> in;
        for (const std::string& f : settings.files)
            if (f != "-") in.push_back(f);
        in.insert(in.end(), settings.lists.begin(), settings.lists.end());
        return in;
    };
    // --render is checked with the launcher's outputs (--wav, --digest, ...) and the inputs.
    info.outputs = [] {
        std::vector<host::NamedPath> out;
        if (!settings.render.empty() && settings.render != "-") out.push_back({"--render", settings.render});
        return out;
    };
    info.extra_usage =
        host::usage_item("FILE...",
                         "the modules to play, one after another, each once through (until its sound repeats); "
                         "a FILE may be a playlist (.m3u, .m3u8: one file a line, # comments, relative to the "
                         "list) or - (a module on standard input); a file that cannot be read is told about and "
                         "passed over (exit status 2 at the end); everything after a lone -- is a FILE") +
        host::usage_item("--loops N", "play each N times through (default 1; 0: for ever)") +
        host::usage_item("--start TIME", "begin at TIME of the song (90, 1:30 or 1:02:03.5)") +
        host::usage_item("--end TIME", "stop at TIME of the song (instead of --loops)") +
        host::usage_item("--fade S", "fade out over the last S seconds") +
        host::usage_item("--gain DB", "louder or softer by DB decibels (-60 to 20)") +
        host::usage_item("--mute LIST", "silence these FM channels (1 to 9, comma-separated: 2,5)") +
        host::usage_item("--solo LIST", "silence every channel but these") +
        host::usage_item("--audio-device NAME",
                         "play on this device (its name as --list-audio-devices shows it; default: the system's)") +
        host::usage_item("--list-audio-devices", "print the names of the audio devices and exit") +
        host::usage_item("--shuffle", "play the files in a random order") +
        host::usage_item("--seed N", "with --shuffle: the same order on every run") +
        host::usage_item("--repeat", "start the list again after the last file") +
        host::usage_item("--patterns",
                         "show the rows as they play: note, instrument, effect and its parameter's tens and "
                         "units digit, nine channels") +
        host::usage_item("--info",
                         "print what each module holds and how long it plays, without playing (--json: the same "
                         "as JSON)") +
        host::usage_item("--render OUT",
                         "write one play-through (or --loops N, --start, --end) of FILE to OUT: .wav or .flac, "
                         "or - for WAV on standard output; headless, as fast as it goes") +
        host::usage_item("--rate HZ", "with --render: resample to HZ (8000 to 192000; libsamplerate)") +
        host::usage_item("--format F", "with --render -: wav (default) or flac on standard output") +
        host::usage_item("--channels N",
                         "with --render: 1 (default) or 2; the chip is mono, so 2 gives the same sound on both "
                         "(for stereo-only tools)") +
        host::usage_item("--dump-writes",
                         "print every chip and timer write instead (headless): '<tick> opl <reg> <value>' or "
                         "'<tick> pit <divisor>'") +
        host::usage_item("--ticks N", "with --dump-writes: run N timer interrupts, then stop") + "\n" +
        host::usage_paragraph(
            "Keys on a terminal: space pause, n / p next / previous file, right / left next / "
            "previous order, . / , 5 s on / back, > / < (or up / down) 1 min on / back, 1..9 "
            "mute or unmute a channel, 0 all channels on, + / - 1 dB louder / softer, q quit.") +
        "\n" +
        host::usage_paragraph(
            "--shot, --shot-dir, --video, --video-scale, --video-rate and --keys are refused: "
            "amdplay makes no pictures and reads no keys. Exit status 131: stopped by SIGQUIT.");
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
        // A render cut short is complete up to where it stopped: say so.
        if (ended_by_signal && !settings.render.empty() && render_started) {
            const char* name = ended_by_signal == SIGTERM   ? "SIGTERM"
                               : ended_by_signal == SIGHUP  ? "SIGHUP"
                               : ended_by_signal == SIGQUIT ? "SIGQUIT"
                                                            : "Ctrl+C";
            std::fprintf(stderr, "amdplay: stopped early by %s; %s holds the render up to there\n", name,
                         settings.render == "-" ? "standard output" : terminal_text(settings.render).c_str());
        }
        return ended_by_signal && ended_by_signal != SIGINT ? 128 + ended_by_signal : 0;
    };
    const int status = launcher_main(static_cast<int>(args.size() - 1), args.data(), info);
    term::restore();
    return status;
}
