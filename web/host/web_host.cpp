// The browser host: the second front end beside platform/host, for the page in web/. It reads
// the same launcher options (the page builds them from its URL), builds the machine, and runs
// noter, advert or the module player on it. The picture goes to the page's canvas, the sound to
// Web Audio, the keys come from the page; the page's JavaScript (web/page.js) is reached only
// through the calls declared at the top of this file.
//
// The programs are blocking loops. The host yields to the browser at the machine's own pacing
// points (a steady tick of emulated time, and the frames), through Asyncify: what the programs
// compute does not change, only when the host lets the browser run.
//
// Two modes, as native: live (paced to the browser's clock, with sound and keyboard), and
// --headless, the deterministic mode: the clock runs as fast as the browser allows, the shots are
// handed to the page, and the same options give the same frames as the native headless run.
#include <emscripten.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "advert_program.h"
#include "digest.h"
#include "host_machine.h"
#include "key_names.h"
#include "launcher.h"
#include "module_program.h"
#include "noter_program.h"
#include "options.h"
#include "program_run.h"
#include "shot_sink.h"
#include "web_player.h"

// ---- the page (web/page.js supplies Module.host) ------------------------------------------------

// clang-format off
// A finished frame: width * height RGBA bytes, the emulated time of its retrace and the host
// time (page_clock_ms) at which the pacer means emulated time 0 to be, so that the page can show
// it when its time has come.
EM_JS(void, page_picture, (const uint8_t* rgba, int width, int height, double ms, double base_ms), {
    Module.host.picture(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, ms, base_ms);
});
// A shot of the deterministic mode: palette indices and the 256 palette entries as 8-bit RGB.
EM_JS(void, page_shot, (double ms, const uint8_t* pixels, int width, int height, const uint8_t* rgb), {
    Module.host.shot(ms, HEAPU8.slice(pixels, pixels + width * height), width, height,
                     HEAPU8.slice(rgb, rgb + 768));
});
// Sound made since the last call: 16-bit mono samples at the chip's rate, the last of them
// ending at emulated time end_ms.
EM_JS(void, page_sound, (const int16_t* samples, int count, double end_ms), {
    Module.host.sound(HEAP16.subarray(samples >> 1, (samples >> 1) + count), end_ms);
});
// The host's clock that the live mode is paced to, in ms: the browser's, nudged by the page so
// that the sound queued for the speakers stays at its target.
EM_JS(double, page_clock_ms, (), { return Module.host.clockMs(); });
// True while the visitor holds the machine (Pause).
EM_JS(int, page_paused, (), { return Module.host.paused() ? 1 : 0; });
// Once when the visitor asked for a snapshot: the emulated time (ms) of the frame on the screen;
// else -1.
EM_JS(double, page_snapshot_wanted, (), { return Module.host.snapshotWanted(); });
// A snapshot for the visitor, as the window's F12 writes it: the file name, palette indices and
// the 256 palette entries as 8-bit RGB; the page makes the PNG.
EM_JS(void, page_snapshot, (const char* name, const uint8_t* pixels, int width, int height, const uint8_t* rgb), {
    Module.host.snapshot(UTF8ToString(name), HEAPU8.slice(pixels, pixels + width * height), width, height,
                         HEAPU8.slice(rgb, rgb + 768));
});
// The next key the visitor typed, by its launcher name ("esc", "space", "a", ...), written into
// buf; 0 when none waits.
EM_JS(int, page_take_key, (char* buf, int size), {
    const name = Module.host.takeKey();
    if (!name) return 0;
    stringToUTF8(name, buf, size);
    return 1;
});
// True when the page wants this run to end (another program was chosen).
EM_JS(int, page_stop_requested, (), { return Module.host.stopRequested() ? 1 : 0; });
// Host time spent computing per emulated frame and the frames per second, over the last second.
EM_JS(void, page_stats, (double ms_per_frame, double fps, double emulated_s), {
    Module.host.stats(ms_per_frame, fps, emulated_s);
});
// The digest of the run (--digest), as the lines of the native digest file.
EM_JS(void, page_digest, (const char* text), { Module.host.digest(UTF8ToString(text)); });
// The run ended with this exit status.
EM_JS(void, page_done, (int status), { Module.host.done(status); });
// Lets the browser run (events, painting, the audio callback) for at least ms milliseconds.
EM_ASYNC_JS(void, page_wait, (double ms), {
    await Module.host.wait(ms);
});
// clang-format on

namespace {

using host::exit_bad_option;

// The programs the page offers, by the name the page passes first, and what the page's host
// does for each at its ticks.
struct PageProgram {
    ProgramInfo info;
    void (*tick)();
};

const PageProgram* find_program(const std::string& name) {
    static const PageProgram programs[] = {
        {noter_program(), nullptr}, {advert_program(), nullptr}, {module_player_program(), web_player_report}};
    for (const PageProgram& p : programs)
        if (name == p.info.name) return &p;
    return nullptr;
}

// The sound for Web Audio: what the chip made since the last hand-over, with the emulated time
// it ends at (the chip's samples from time 0 on, sample n at n / rate).
class PageSound : public host::Sink {
public:
    explicit PageSound(uint32_t rate) : rate_(rate) {}
    Sound sound() const override { return Sound::Always; }
    void samples(const int16_t* s, size_t n) override {
        made_.insert(made_.end(), s, s + n);
        total_ += n;
    }
    void hand_over() {
        if (made_.empty()) return;
        page_sound(made_.data(), static_cast<int>(made_.size()), double(total_) * 1000 / rate_);
        made_.clear();
    }

private:
    uint32_t rate_;
    std::vector<int16_t> made_;
    uint64_t total_ = 0;
};

class Session {
public:
    Session(const PageProgram& program, const host::Options& opt)
        : info_(program.info), tick_(program.tick), opt_(opt) {}

    int run() {
        const pc::MachineConfig& cfg = opt_.machine;
        live_ = !opt_.headless;
        sinks_.add(shots_);
        if (live_) sinks_.add(sound_);
        // The page keeps the digest; there is no file to write.
        if (!opt_.digest.empty()) {
            digest_ = std::make_unique<host::Digest>(opt_.digest_parts, [](const std::string& text, std::string&) {
                page_digest(text.c_str());
                return true;
            });
            sinks_.add(*digest_);
        }

        pc::Machine m(cfg);
        const host::RunOutcome run = host::run_program(
            m, info_, [this](pc::Machine& m) { hook(m); }, [this](pc::Machine& m) { sinks_.attach_after_program(m); },
            [this](const std::string& e) { std::fprintf(stderr, "%s: %s\n", info_.name, e.c_str()); });
        const int status = run.interrupted ? host::exit_signal_base + 2 : run.status;  // as after Ctrl+C
        hand_over_sound();
        sinks_.finish(m, host::RunEnd{m.now_ns()},
                      [this](const std::string& e) { std::fprintf(stderr, "%s: %s\n", info_.name, e.c_str()); });
        return status;
    }

private:
    void hook(pc::Machine& m) {
        host::schedule_options(m, opt_);
        // The machine builds a picture only while on_frame is set: the module player has none
        // to show, and the deterministic mode needs one only for the shots and a glance now and
        // then.
        if (info_.window)
            sinks_.attach(m, [this](const pc::Frame& f) { frame(f); });
        else
            sinks_.attach(m);
        if (live_)
            m.on_key_wait = [this, &m] {
                take_keys(m);
                return true;
            };
        host_base_ms_ = page_clock_ms();
        last_yield_ms_ = last_stats_ms_ = busy_from_ms_ = emscripten_get_now();
        tick(m);
    }

    static constexpr uint64_t tick_ns_live = 10'000'000;
    static constexpr double headless_slice_ms = 25;     // computing between two yields
    static constexpr double behind_limit_ms = 250;      // later than this: start afresh
    static constexpr double picture_interval_ms = 100;  // deterministic mode: a glance

    void tick(pc::Machine& m) {
        const uint64_t now = m.now_ns();
        if (page_stop_requested()) m.power_off(pc::PowerOff::Closed);
        if (tick_) tick_();
        if (live_) {
            if (page_paused()) hold(m);
            snapshot(page_snapshot_wanted());
            take_keys(m);
            if (pc::Opl2* opl = m.opl()) opl->catch_up(m.now_ps());
            hand_over_sound();
            pace(now);
        } else if (emscripten_get_now() - last_yield_ms_ >= headless_slice_ms) {
            page_wait(0);
            last_yield_ms_ = emscripten_get_now();
        }
        m.at(now + (live_ ? tick_ns_live : host::headless_tick_ns), [this, &m] { tick(m); });
    }

    // Paused: the machine holds at this tick (its time does not move) until the page lets it go
    // on or switches it off; the pacer takes the host's time from where it goes on. The sound
    // queued before plays out (the page's sound fades it at its end).
    void hold(pc::Machine& m) {
        hand_over_sound();
        while (page_paused() && !page_stop_requested()) {
            snapshot(page_snapshot_wanted());
            page_wait(20);
        }
        host_base_ms_ = page_clock_ms() - double(m.now_ns()) / 1e6;
        last_yield_ms_ = busy_from_ms_ = last_stats_ms_ = emscripten_get_now();
        frames_ = 0;
    }

    // The frame of that time (the one on the page's screen; the page shows a frame a little
    // after it is made), named as the window's F12 names it: program-MS.png.
    void snapshot(double ms) {
        if (ms < 0) return;
        const pc::Frame* pick = nullptr;
        for (const pc::Frame& f : recent_)
            if (double(f.time_ns) / 1e6 <= ms + 0.001 && (!pick || f.time_ns > pick->time_ns)) pick = &f;
        if (!pick) return;
        const std::string name = std::string(info_.name) + "-" + std::to_string(pick->time_ns / 1'000'000) + ".png";
        hand_over_picture(*pick, [&name](const uint8_t* pixels, int w, int h, const uint8_t* rgb) {
            page_snapshot(name.c_str(), pixels, w, h, rgb);
        });
    }

    // Keeps emulated time level with the page's clock: sleeps while it is ahead, and lets the
    // browser run at least once a frame's time even when it is behind.
    void pace(uint64_t now_ns) {
        const double emulated_ms = double(now_ns) / 1e6;
        double host_now = page_clock_ms();
        if (host_now - host_base_ms_ - emulated_ms > behind_limit_ms) host_base_ms_ = host_now - emulated_ms;
        const double ahead = emulated_ms - (host_now - host_base_ms_);
        const double real_now = emscripten_get_now();
        if (ahead > 0 || real_now - last_yield_ms_ >= 16) {
            busy_ms_ += real_now - busy_from_ms_;
            page_wait(ahead > 0 ? ahead : 0);
            last_yield_ms_ = busy_from_ms_ = emscripten_get_now();
        }
        host_now = emscripten_get_now();
        if (host_now - last_stats_ms_ >= 1000) {
            busy_ms_ += host_now - busy_from_ms_;
            busy_from_ms_ = host_now;
            const double span_s = (host_now - last_stats_ms_) / 1000;
            page_stats(frames_ ? busy_ms_ / double(frames_) : 0, double(frames_) / span_s, emulated_ms / 1000);
            busy_ms_ = 0;
            frames_ = 0;
            last_stats_ms_ = host_now;
        }
    }

    void take_keys(pc::Machine& m) {
        char name[16];
        while (page_take_key(name, sizeof name))
            if (auto key = host::key_from_name(name)) m.push_key(key->ascii, key->scan);
    }

    void hand_over_sound() { sound_.hand_over(); }

    void frame(const pc::Frame& f) {
        ++frames_;
        if (live_) recent_[recent_next_++ % recent_.size()] = f;
        const double now = emscripten_get_now();
        if (!live_ && now - last_picture_ms_ < picture_interval_ms) return;
        last_picture_ms_ = now;
        show(f);
    }

    // A frame's palette indices and 8-bit palette as a PNG of it holds them (still_picture).
    template <class Give>
    static void hand_over_picture(const pc::Frame& f, Give give) {
        const host::StillPicture still = host::still_picture(f);
        give(still.pixels, still.width, still.height, still.palette[0].data());
    }

    // A shot of the deterministic mode, for the page.
    static bool page_shot_of(uint64_t ms, const pc::Frame& f, std::string&) {
        hand_over_picture(f, [ms](const uint8_t* pixels, int w, int h, const uint8_t* rgb) {
            page_shot(double(ms), pixels, w, h, rgb);
        });
        return true;
    }

    void show(const pc::Frame& f) {
        const host::StillPicture still = host::still_picture(f);
        uint32_t lut[256];
        for (size_t i = 0; i < 256; ++i) {
            const auto& c = still.palette[i];
            lut[i] = uint32_t(c[0]) | uint32_t(c[1]) << 8 | uint32_t(c[2]) << 16 | 0xFF000000u;
        }
        const size_t n = size_t(still.width) * size_t(still.height);
        rgba_.resize(n * 4);
        uint8_t* out = rgba_.data();
        for (size_t i = 0; i < n; ++i) std::memcpy(out + 4 * i, &lut[still.pixels[i]], 4);
        page_picture(rgba_.data(), still.width, still.height, double(f.time_ns) / 1e6, host_base_ms_);
    }

    const ProgramInfo& info_;
    void (*tick_)();
    const host::Options& opt_;
    bool live_ = true;
    host::Sinks sinks_;
    host::ShotSink shots_{info_.name, opt_.shots_ms, page_shot_of};
    PageSound sound_{opt_.machine.sample_rate};
    std::vector<uint8_t> rgba_;
    std::unique_ptr<host::Digest> digest_;
    double host_base_ms_ = 0, last_yield_ms_ = 0, last_stats_ms_ = 0, busy_from_ms_ = 0, busy_ms_ = 0;
    double last_picture_ms_ = -1e9;
    std::array<pc::Frame, 16> recent_{};  // the newest frames, for a snapshot of the one shown
    size_t recent_next_ = 0;
    uint64_t frames_ = 0;
};

int run(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "web: no program named (noter, advert or amdplay)\n");
        return exit_bad_option;
    }
    const PageProgram* program = find_program(argv[1]);
    if (!program) {
        std::fprintf(stderr, "web: no program called '%s' (noter, advert or amdplay)\n", argv[1]);
        return exit_bad_option;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    const ProgramInfo& info = program->info;
    host::Options opt;
    std::string error;
    if (host::parse_options(args, info, opt, error) != host::Parsed::Run) {
        std::fprintf(stderr, "%s: %s\n", info.name, error.empty() ? "the page runs programs only" : error.c_str());
        return exit_bad_option;
    }
    Session session(*program, opt);
    return session.run();
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    std::fflush(stdout);
    std::fflush(stderr);
    page_done(status);
    return status;
}
