// The launcher: options, the machine, the front end (window, audio only, or headless), files.
#include "launcher.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "audio.h"
#include "digest.h"
#include "machine.h"
#include "opl2.h"
#include "options.h"
#include "pacer.h"
#include "png_writer.h"
#include "sound_file.h"
#include "window.h"

namespace host {

namespace {

// Ctrl+C in the terminal: noted here, acted on by the front end at the next retrace (window) or
// tick of emulated time (otherwise), both safe points of the machine. A second Ctrl+C finds the
// default action again and ends the process at once.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void on_sigint(int) { g_interrupted = 1; }

// Installed for the whole run, before anything slow happens.
struct SigintGuard {
    struct sigaction old{};
    SigintGuard() {
        g_interrupted = 0;
        struct sigaction sa{};
        sa.sa_handler = on_sigint;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &old);
    }
    ~SigintGuard() { sigaction(SIGINT, &old, nullptr); }
};

constexpr int exit_host_failure = 1;
constexpr int exit_bad_option = 2;
constexpr int exit_until = 124;
constexpr int exit_no_more_keys = 125;
constexpr int exit_interrupted = 130;

bool have_display() {
    auto set = [](const char* v) { const char* s = std::getenv(v); return s && *s; };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

struct Shot {
    uint64_t ms;
    bool done = false;
};

// Everything one run needs; lives on the launcher's stack.
class Session {
public:
    Session(const ProgramInfo& info, const Options& opt) : info_(info), opt_(opt) {}

    int run() {
        const bool window = !opt_.headless && info_.window;
        const bool audio = !opt_.headless && opt_.opl;
        std::string error;
        if (window && !have_display()) {
            fail(std::string("no display (DISPLAY and WAYLAND_DISPLAY are not set); use --headless to run without a window"));
            return exit_host_failure;
        }
        pc::MachineConfig cfg;
        cfg.opl = opt_.opl;
        if (!opt_.opl_emulator.empty()) cfg.opl_emulator = opt_.opl_emulator;
        cfg.mouse = opt_.mouse;
        cfg.memory_kb = opt_.memory_kb;
        cfg.speed = opt_.speed;
        cfg.args = opt_.dos_args;
        rate_ = cfg.sample_rate;
        if (!prepare_files()) return exit_host_failure;

        if (!opt_.headless) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (window) {
            win_ = std::make_unique<Window>();
            if (!win_->open(info_.name, error)) {
                fail(error);
                return exit_host_failure;
            }
        }
        if (audio) {
            audio_ = std::make_unique<AudioOut>();
            if (!audio_->open(rate_, error)) {
                std::fprintf(stderr, "%s: %s; going on without\n", info_.name, error.c_str());
                audio_.reset();
            }
        }
        if (!opt_.headless) pacer_ = std::make_unique<Pacer>(audio_.get());

        pc::Machine m(cfg);
        int status = 0;
        try {
            hook(m);
            if (info_.prepare) info_.prepare(m);
            if (!opt_.digest.empty()) {
                DigestParts parts;
                parse_digest_parts(opt_.digest_parts, parts);
                digest_.attach(m, parts);
            }
            status = m.run_program(info_.entry);
        } catch (const pc::PowerOff& off) {
            switch (off.reason) {
            case pc::PowerOff::Until: status = exit_until; break;
            case pc::PowerOff::Closed: status = 0; break;
            case pc::PowerOff::Interrupted: status = exit_interrupted; break;
            case pc::PowerOff::NoMoreKeys:
                std::fprintf(stderr, "%s: waiting for a key, but no more keys were given (--keys)\n", info_.name);
                status = exit_no_more_keys;
                break;
            }
        } catch (const std::exception& e) {
            fail(std::string("stopped: ") + e.what());
            status = exit_host_failure;
        }
        std::fflush(stdout);
        if (audio_) {
            hand_over_sound();
            audio_->drain();
        }
        const uint64_t end_ns = m.now_ns();
        if (info_.finish) {
            const int s = info_.finish(m);
            if (s != 0) status = s;
        }
        if (!finish_files(m, end_ns)) status = status ? status : exit_host_failure;
        if (!opt_.digest.empty() && !write_digest(m)) status = status ? status : exit_host_failure;
        if (std::getenv("DOS_HOST_STATS")) report(end_ns);
        return status;
    }

private:
    // Diagnostics for measuring the front end (DOS_HOST_STATS=1 in the environment).
    void report(uint64_t end_ns) const {
        std::fprintf(stderr, "%s: %.1f s emulated", info_.name, double(end_ns) / 1e9);
        if (win_) std::fprintf(stderr, ", %llu frames", static_cast<unsigned long long>(frames_));
        if (pacer_) std::fprintf(stderr, ", slept %.1f s", pacer_->slept_ms() / 1000);
        if (audio_)
            std::fprintf(stderr, ", audio queue at most %.1f ms + device buffer %.1f ms, %u underruns",
                         pacer_ ? pacer_->max_fill_ms() : 0.0, 1000.0 * audio_->device_buffer_samples() / audio_->rate(),
                         audio_->underruns());
        std::fprintf(stderr, "\n");
    }

    void fail(const std::string& msg) { std::fprintf(stderr, "%s: %s\n", info_.name, msg.c_str()); }

    bool prepare_files() {
        std::string error;
        if (!opt_.shots_ms.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(opt_.shot_dir, ec);
            if (!std::filesystem::is_directory(opt_.shot_dir)) {
                fail("cannot make the shot directory " + opt_.shot_dir + (ec ? ": " + ec.message() : ""));
                return false;
            }
            for (uint64_t ms : opt_.shots_ms) shots_.push_back({ms});
        }
        if (!opt_.wav.empty() && !wav_.open(opt_.wav, rate_ ? rate_ : 49716, error)) {
            fail(error);
            return false;
        }
        return true;
    }

    void hook(pc::Machine& m) {
        if (opt_.until_ms) m.power_off_at(*opt_.until_ms * 1'000'000);
        for (const ScriptKey& k : opt_.keys) {
            if (k.timed) m.key_at(k.ms * 1'000'000, k.key.ascii, k.key.scan);
            else m.key_on_wait(k.key.ascii, k.key.scan);
        }
        if (pc::Opl2* opl = m.opl()) {
            opl->on_samples = [this](const int16_t* s, size_t n) {
                if (wav_.is_open()) wav_.write(s, n);
                if (audio_) sound_.insert(sound_.end(), s, s + n);
            };
        }
        if (win_) {
            m.on_frame = [this, &m](const pc::Frame& f) { frame(m, f); };
        } else {
            // Without a window no picture is needed except for the shots, and the machine builds
            // one only while on_frame is set. A steady tick of emulated time notices Ctrl+C and,
            // with sound only, hands the sound over and paces.
            if (!shots_.empty()) m.on_frame = [this](const pc::Frame& f) { take_shots(f); };
            tick(m);
        }
        // With a person at the keyboard (or Ctrl+C) a key can always still come.
        if (!opt_.headless) m.on_key_wait = [] { return true; };
    }

    static constexpr uint64_t tick_ns_headless = 50'000'000;
    static constexpr uint64_t tick_ns_sound = 10'000'000;

    void tick(pc::Machine& m) {
        const uint64_t now = m.now_ns();
        if (g_interrupted) m.power_off(pc::PowerOff::Interrupted);
        if (pacer_) {
            if (pc::Opl2* opl = m.opl()) opl->catch_up(m.now_ps());
            hand_over_sound();
            pacer_->pace(now);
        }
        m.at(now + (pacer_ ? tick_ns_sound : tick_ns_headless), [this, &m] { tick(m); });
    }

    // Writes every shot that is due at this frame.
    void take_shots(const pc::Frame& f) {
        for (Shot& s : shots_) {
            if (s.done || f.time_ns < s.ms * 1'000'000) continue;
            s.done = true;
            const std::string path = (std::filesystem::path(opt_.shot_dir) / ("shot-" + std::to_string(s.ms) + ".png")).string();
            std::string error;
            if (!write_frame_png(path, f, error)) {
                fail(error);
                files_ok_ = false;
            }
        }
    }

    void hand_over_sound() {
        if (!audio_) return;
        audio_->queue(sound_.data(), sound_.size());
        sound_.clear();
    }

    void frame(pc::Machine& m, const pc::Frame& f) {
        ++frames_;
        if (g_interrupted) m.power_off(pc::PowerOff::Interrupted);
        take_shots(f);
        if (win_) {
            win_->show(f);
            bool interrupted = false;
            const bool open = win_->pump([&m](pc::Key k) { m.push_key(k.ascii, k.scan); }, interrupted);
            if (!open) m.power_off(interrupted ? pc::PowerOff::Interrupted : pc::PowerOff::Closed);
        }
        // The machine has brought the sound up to this retrace: one frame's worth to play.
        hand_over_sound();
        if (pacer_) pacer_->pace(f.time_ns);
    }

    bool write_digest(pc::Machine& m) {
        const std::string text = digest_.text(m);
        FILE* f = std::fopen(opt_.digest.c_str(), "w");
        bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (f && std::fclose(f) != 0) ok = false;
        if (!ok) fail("cannot write " + opt_.digest);
        return ok;
    }

    bool finish_files(pc::Machine& m, uint64_t end_ns) {
        for (const Shot& s : shots_)
            if (!s.done)
                std::fprintf(stderr, "%s: no picture for --shot %llu: the machine stopped at %llu ms\n", info_.name,
                             static_cast<unsigned long long>(s.ms), static_cast<unsigned long long>(end_ns / 1'000'000));
        if (!wav_.is_open()) return files_ok_;
        if (!m.opl()) {
            // No chip: the sound of the whole run is silence.
            const uint64_t ps = end_ns * 1000;
            const uint64_t n = ps / 1'000'000'000'000ull * rate_ + ((ps % 1'000'000'000'000ull) * rate_ + 999'999'999'999ull) / 1'000'000'000'000ull;
            wav_.write_silence(n);
        }
        std::string error;
        if (!wav_.close(error)) {
            fail(error);
            return false;
        }
        return files_ok_;
    }

    const ProgramInfo& info_;
    const Options& opt_;
    uint32_t rate_ = 49716;
    std::vector<Shot> shots_;
    SoundFile wav_;
    std::unique_ptr<Window> win_;
    std::unique_ptr<AudioOut> audio_;
    std::vector<int16_t> sound_;   // made since the last retrace, for the audio device
    std::unique_ptr<Pacer> pacer_;
    bool files_ok_ = true;
    Digest digest_;
    uint64_t frames_ = 0;
};

}  // namespace

}  // namespace host

int launcher_main(int argc, char** argv, const ProgramInfo& info) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    host::Options opt;
    std::string error;
    switch (host::parse_options(args, info, opt, error)) {
    case host::Parsed::Help:
        std::fputs(host::usage(info).c_str(), stdout);
        return 0;
    case host::Parsed::Version:
        std::printf("%s %s\n", info.name, info.version ? info.version : PROJECT_VERSION_STRING);
        return 0;
    case host::Parsed::Error:
        std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
        return host::exit_bad_option;
    case host::Parsed::Run:
        break;
    }
    if (!info.entry) {
        std::fprintf(stderr, "%s: nothing to run\n", info.name);
        return host::exit_host_failure;
    }
    const host::SigintGuard sigint;
    int status = 0;
    {
        // The window, its renderer and the audio device go before SDL itself.
        host::Session session(info, opt);
        status = session.run();
    }
    if (!opt.headless) SDL_Quit();
    return status;
}
