// The launcher: options, the machine, the front end (window, audio only, or headless), files.
#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <SDL.h>

#include "audio.h"
#include "digest.h"
#include "host_files.h"
#include "machine.h"
#include "opl2.h"
#include "options.h"
#include "pacer.h"
#include "png_writer.h"
#include "progress.h"
#include "sound_file.h"
#include "video_capture.h"
#include "window.h"

namespace host {

namespace {

// Ctrl+C (SIGINT), SIGTERM and SIGHUP: noted here, acted on by the front end at the next retrace
// (window) or tick of emulated time (otherwise), both safe points of the machine; the run then
// ends as after Ctrl+C in the window, with its files complete, and with status 128 + the signal.
// A second signal finds the default action again and ends the process at once (the sound file's
// header is at most a sixth of a second behind, so the file still plays).
volatile std::sig_atomic_t g_signal = 0;
extern "C" void on_stop_signal(int sig) { g_signal = sig; }

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Installed for the whole run, before anything slow happens.
struct SignalGuard {
    struct sigaction old[std::size(stop_signals)]{};
    SignalGuard() {
        g_signal = 0;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(stop_signals); ++i) sigaction(stop_signals[i], &sa, &old[i]);
    }
    ~SignalGuard() {
        for (size_t i = 0; i < std::size(stop_signals); ++i) sigaction(stop_signals[i], &old[i], nullptr);
    }
};

// The sound file of the run while it is open. A library that ends the process from inside the
// run (Xlib, when the X server goes away) still passes through exit(): the file is completed
// there.
SoundFile* g_open_sound = nullptr;
extern "C" void complete_sound_at_exit() {
    std::string ignored;
    if (g_open_sound) g_open_sound->close(ignored);
}

constexpr int exit_host_failure = 1;
constexpr int exit_bad_option = 2;
constexpr int exit_until = 124;
constexpr int exit_no_more_keys = 125;
constexpr int exit_signal_base = 128;

bool have_display() {
    auto set = [](const char* v) {
        const char* s = std::getenv(v);
        return s && *s;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER");
}

bool stats_wanted() {
    const char* s = std::getenv("DOS_HOST_STATS");
    return s && *s && std::strcmp(s, "0") != 0;
}

// The errno of the first failed write to standard output that was noted (stdout_result).
int first_stdout_errno = 0;

// Standard output once everything is written to it: an empty string, or why it failed.
std::string stdout_failure(int earlier_errno) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int err = earlier_errno ? earlier_errno : first_stdout_errno ? first_stdout_errno : errno;
    if (flushed && !std::ferror(stdout)) return "";
    return std::string("cannot write to standard output: ") + (err ? std::strerror(err) : "write error");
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
        const bool audio = !opt_.headless && opt_.machine.opl;
        std::string error;
        if (window && !have_display()) {
            fail(std::string(
                "no display (DISPLAY and WAYLAND_DISPLAY are not set); use --headless to run without a window"));
            return exit_host_failure;
        }
        const pc::MachineConfig& cfg = opt_.machine;
        rate_ = cfg.sample_rate;

        if (!opt_.headless) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (window) {
            win_ = std::make_unique<Window>();
            if (!win_->open(info_.name, error)) {
                fail(error);
                return exit_host_failure;
            }
            win_->on_command = [this](WindowCommand c) { window_command(c); };
        }
        if (audio) {
            audio_ = std::make_unique<AudioOut>();
            if (!audio_->open(rate_, error)) {
                std::fprintf(stderr, "%s: %s; going on without\n", info_.name, one_line(error).c_str());
                audio_.reset();
            }
        }
        // The outputs are made only now that the run can start.
        if (!prepare_files()) return exit_host_failure;
        if (!prepare_capture(window)) return exit_host_failure;
        if (!opt_.headless) pacer_ = std::make_unique<Pacer>(audio_.get());

        if (!opt_.digest.empty()) {
            parse_digest_parts(opt_.digest_parts, digest_parts_);
            digest_sound_ = digest_parts_.sound;
        }
        pc::Machine m(cfg);
        int status = 0;
        try {
            hook(m);
            if (info_.prepare) info_.prepare(m);
            if (!opt_.digest.empty()) digest_.attach(m, digest_parts_);
            status = m.run_program(info_.entry);
            ended_ = "the program ended with " + std::to_string(status);
        } catch (const pc::PowerOff& off) {
            switch (off.reason) {
            case pc::PowerOff::Until:
                status = exit_until;
                ended_ = "--until";
                break;
            case pc::PowerOff::Closed:
                status = 0;
                ended_ = "window closed";
                break;
            case pc::PowerOff::Interrupted:
                // A signal, Ctrl+C in the window, or an output that failed.
                status = host_failed_ ? exit_host_failure : exit_signal_base + (stop_signal_ ? stop_signal_ : SIGINT);
                if (ended_.empty())
                    ended_ = std::string("stopped by ") + sigabbrev(stop_signal_ ? stop_signal_ : SIGINT);
                break;
            case pc::PowerOff::NoMoreKeys:
                std::fprintf(stderr, "%s: waiting for a key, but no more keys were given (--keys)\n", info_.name);
                status = exit_no_more_keys;
                ended_ = "no more keys";
                break;
            }
        } catch (const std::bad_alloc&) {
            fail("out of memory");
            status = exit_host_failure;
            ended_ = "out of memory";
        } catch (const std::exception& e) {
            fail(std::string("stopped: ") + e.what());
            status = exit_host_failure;
            ended_ = "stopped";
        }
        if (audio_) {
            hand_over_sound();
            audio_->drain();
        }
        const uint64_t end_ns = m.now_ns();
        if (info_.finish) {
            const int s = info_.finish(m);
            if (s != 0) status = s;
        }
        if (progress_) progress_->clear();
        // An output that could not be written makes the run a failure, whatever ended it.
        if (!finish_files(m, end_ns)) status = exit_host_failure;
        if (!capture_->finish(end_ns)) status = exit_host_failure;
        if (!opt_.digest.empty() && !write_digest(m)) status = exit_host_failure;
        if (!stdout_reported_) {
            const std::string out = stdout_failure(stdout_errno_);
            if (!out.empty()) {
                fail(out);
                status = exit_host_failure;
            }
        }
        if (stats_wanted()) report(end_ns);
        return status;
    }

private:
    static const char* sigabbrev(int sig) { return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "Ctrl+C"; }

    // Diagnostics for measuring the front end (DOS_HOST_STATS=1 in the environment).
    void report(uint64_t end_ns) const {
        std::fprintf(stderr, "%s: %.1f s emulated, ended: %s", info_.name, double(end_ns) / 1e9, ended_.c_str());
        if (win_) std::fprintf(stderr, ", %llu frames", static_cast<unsigned long long>(frames_));
        if (pacer_) std::fprintf(stderr, ", slept %.1f s", pacer_->slept_ms() / 1000);
        if (audio_)
            std::fprintf(stderr, ", audio queue at most %.1f ms + device buffer %.1f ms, %u underruns",
                         pacer_ ? pacer_->max_fill_ms() : 0.0,
                         1000.0 * audio_->device_buffer_samples() / audio_->rate(), audio_->underruns());
        std::fprintf(stderr, "\n");
    }

    void fail(const std::string& msg) { std::fprintf(stderr, "%s: %s\n", info_.name, one_line(msg).c_str()); }

    // The run cannot do what was asked: say so once and switch the machine off.
    void host_failure(pc::Machine& m, const std::string& msg) {
        if (host_failed_) return;
        host_failed_ = true;
        fail(msg);
        ended_ = msg;
        m.power_off(pc::PowerOff::Interrupted);
    }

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
        if (!opt_.wav.empty() && !wav_.open(opt_.wav, rate_, error)) {
            fail(error);
            return false;
        }
        if (wav_.is_open()) {
            static const bool registered = std::atexit(complete_sound_at_exit) == 0;
            if (registered) g_open_sound = &wav_;
        }
        return true;
    }

    // The --video file, the window's snapshot and record keys, the progress line.
    bool prepare_capture(bool window) {
        Capture::Settings cs;
        cs.program = info_.name;
        cs.video = opt_.video;
        cs.scale = opt_.video_scale;
        cs.rate = opt_.video_rate;
        cs.shot_dir = opt_.shot_dir;
        cs.sample_rate = rate_;
        cs.chip = opt_.machine.opl;
        cs.window = window;
        capture_ = std::make_unique<Capture>(cs);
        std::string error;
        if (!capture_->start(error)) {
            fail(error);
            return false;
        }
        const bool output = !opt_.shots_ms.empty() || !opt_.wav.empty() || !opt_.video.empty();
        if (opt_.headless && opt_.until_ms && output)
            progress_ = std::make_unique<ProgressLine>(info_.name, ProgressLine::wanted(opt_.quiet));
        return true;
    }

    std::string progress_files() const {
        std::string files;
        auto add = [&files](const std::string& s) { files += (files.empty() ? "" : ", ") + s; };
        if (wav_.is_open())
            add(std::filesystem::path(opt_.wav).filename().string() + " " +
                ProgressLine::size(2 * wav_.samples_written()));
        const std::string video = capture_->progress_text();
        if (!video.empty()) add(video);
        if (!shots_.empty()) {
            const auto done = std::count_if(shots_.begin(), shots_.end(), [](const Shot& s) { return s.done; });
            add(std::to_string(done) + " of " + std::to_string(shots_.size()) + " shots");
        }
        return files;
    }

    void window_command(WindowCommand c) {
        capture_->command(c);
        if (machine_) recording_changed(*machine_);
        win_->set_title(capture_->title());
    }

    // Paused in the window: the machine holds at this retrace (its time does not move) until
    // Pause again, the window is closed or Ctrl+C. The sound fades out and back in around the
    // silence, and the pacer takes the host's time from where it goes on.
    bool hold(pc::Machine& m, bool& interrupted) {
        hand_over_sound();
        const size_t ramp = rate_ / 200;  // 5 ms
        if (audio_) {
            const auto down = sound_ramp(last_sample_, 0, ramp);
            audio_->queue(down.data(), down.size());
            audio_->rest();
        }
        bool open = true;
        while (open && capture_->paused() && !g_signal) {
            SDL_Delay(10);
            open = win_->pump([&m](pc::Key k) { m.push_key(k.ascii, k.scan); }, interrupted);
        }
        if (audio_) {
            const auto up = sound_ramp(0, last_sample_, ramp);
            audio_->queue(up.data(), up.size());
        }
        if (pacer_) pacer_->restart();
        return open;
    }

    void hook(pc::Machine& m) {
        if (opt_.until_ms) m.power_off_at(*opt_.until_ms * 1'000'000);
        for (const ScriptKey& k : opt_.keys) {
            for (uint32_t i = 0; i < k.count; ++i) {
                if (k.timed)
                    m.key_at(k.ms * 1'000'000, k.key.ascii, k.key.scan);
                else
                    m.key_on_wait(k.key.ascii, k.key.scan);
            }
        }
        // What DOS writes to standard output; a failed write ends the run.
        m.on_stdout = [this, &m](uint8_t c) {
            if (stdout_reported_) return;
            if (std::fputc(c, stdout) == EOF || (c == '\n' && std::fflush(stdout) != 0)) stdout_failed(m, errno);
        };
        machine_ = &m;
        listen(m);
        if (win_) {
            m.on_frame = [this, &m](const pc::Frame& f) { frame(m, f); };
        } else {
            // Without a window no picture is needed except for the shots, and the machine builds
            // one only while on_frame is set. A steady tick of emulated time notices a signal and,
            // with sound only, hands the sound over and paces.
            if (!shots_.empty() || capture_->wants_frames())
                m.on_frame = [this, &m](const pc::Frame& f) {
                    take_shots(m, f);
                    capture_->frame(f);
                };
            // With shots only, only the frames that a shot waits for are scanned out.
            if (!shots_.empty() && !capture_->wants_frames())
                m.wants_picture = [this](uint64_t time_ns) {
                    for (const Shot& s : shots_)
                        if (!s.done && time_ns >= s.ms * 1'000'000) return true;
                    return false;
                };
            tick(m);
        }
        // With a person at the keyboard (or Ctrl+C) a key can always still come.
        if (!opt_.headless) m.on_key_wait = [] { return true; };
    }

    // The chip synthesises only for a listener: a WAV file, the audio device, a recording (and
    // the sound's digest, which adds its own).
    void listen(pc::Machine& m) {
        pc::Opl2* opl = m.opl();
        if (!opl) return;
        recording_changed(m);
        if (!(wav_.is_open() || audio_ || capture_->wants_frames())) return;
        opl->on_samples = [this](const int16_t* s, size_t n) {
            if (wav_.is_open()) wav_.write(s, n);
            if (audio_) sound_.insert(sound_.end(), s, s + n);
            capture_->samples(s, n);
            if (n) last_sample_ = s[n - 1];
        };
    }

    // In a window with nothing else to hear the chip, only a recording (Ctrl+F12) does: the chip
    // synthesises while one is made. Between recordings its registers, timers and status go on,
    // but its synthesiser makes nothing, and the next recording's sound goes on from where the
    // synthesiser stopped.
    void recording_changed(pc::Machine& m) {
        pc::Opl2* opl = m.opl();
        if (!opl) return;
        const bool only_recordings = win_ && !audio_ && !wav_.is_open() && !digest_sound_;
        opl->set_listening(!only_recordings || capture_->recording());
    }

    void stdout_failed(pc::Machine& m, int err) {
        stdout_errno_ = err;
        stdout_reported_ = true;
        host_failure(m, stdout_failure(err));
    }

    // What every safe point of the front end looks at: signals, outputs that failed.
    void check(pc::Machine& m) {
        if (g_signal) {
            stop_signal_ = g_signal;
            m.power_off(pc::PowerOff::Interrupted);
        }
        if (wav_.failed()) {
            std::string error;
            wav_.close(error);
            host_failure(m, error);
        }
        if (std::ferror(stdout) && !stdout_reported_) stdout_failed(m, errno);
        std::string error;
        if (capture_->take_failure(error)) {
            recording_changed(m);
            host_failure(m, error);
        }
    }

    static constexpr uint64_t tick_ns_headless = 50'000'000;
    static constexpr uint64_t tick_ns_sound = 10'000'000;

    void tick(pc::Machine& m) {
        const uint64_t now = m.now_ns();
        check(m);
        if (progress_) progress_->update(now, *opt_.until_ms * 1'000'000, progress_files());
        if (pacer_) {
            if (pc::Opl2* opl = m.opl()) opl->catch_up(m.now_ps());
            hand_over_sound();
            pacer_->pace(now);
        }
        m.at(now + (pacer_ ? tick_ns_sound : tick_ns_headless), [this, &m] { tick(m); });
    }

    // Writes every shot that is due at this frame.
    void take_shots(pc::Machine& m, const pc::Frame& f) {
        for (Shot& s : shots_) {
            if (s.done || f.time_ns < s.ms * 1'000'000) continue;
            s.done = true;
            const std::string path =
                (std::filesystem::path(opt_.shot_dir) / ("shot-" + std::to_string(s.ms) + ".png")).string();
            std::string error;
            if (!write_frame_png(path, f, error)) {
                files_ok_ = false;
                host_failure(m, error);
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
        check(m);
        take_shots(m, f);
        capture_->frame(f);
        if (win_) {
            win_->show(f);
            bool interrupted = false;
            bool open = win_->pump([&m](pc::Key k) { m.push_key(k.ascii, k.scan); }, interrupted);
            if (open && capture_->paused()) open = hold(m, interrupted);
            check(m);
            if (!open) m.power_off(interrupted ? pc::PowerOff::Interrupted : pc::PowerOff::Closed);
        }
        // The machine has brought the sound up to this retrace: one frame's worth to play.
        hand_over_sound();
        if (pacer_) pacer_->pace(f.time_ns);
    }

    bool write_digest(pc::Machine& m) {
        const std::string text = digest_.text(m);
        errno = 0;
        FILE* f = std::fopen(opt_.digest.c_str(), "w");
        bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
        int err = errno;
        if (f && std::fclose(f) != 0) {
            if (ok) err = errno;
            ok = false;
        }
        if (!ok) fail("cannot write " + opt_.digest + (err ? std::string(": ") + std::strerror(err) : ""));
        return ok;
    }

    bool finish_files(pc::Machine& m, uint64_t end_ns) {
        for (const Shot& s : shots_)
            if (!s.done && !host_failed_)
                std::fprintf(stderr, "%s: no picture for --shot %llu: the machine stopped at %llu ms\n", info_.name,
                             static_cast<unsigned long long>(s.ms),
                             static_cast<unsigned long long>(end_ns / 1'000'000));
        if (!wav_.is_open()) return files_ok_ && !wav_.failed();
        // No chip: the sound of the whole run is silence.
        if (!m.opl()) wav_.write_silence(pc::Opl2::samples_before(end_ns * 1000, rate_));
        std::string error;
        if (!wav_.close(error)) {
            fail(error);
            return false;
        }
        return files_ok_;
    }

public:
    ~Session() { g_open_sound = nullptr; }

private:
    const ProgramInfo& info_;
    const Options& opt_;
    uint32_t rate_ = 0;
    std::vector<Shot> shots_;
    SoundFile wav_;
    std::unique_ptr<Window> win_;
    std::unique_ptr<AudioOut> audio_;
    std::vector<int16_t> sound_;  // made since the last retrace, for the audio device
    std::unique_ptr<Pacer> pacer_;
    bool files_ok_ = true;
    bool host_failed_ = false;  // an output failed; the run is stopped
    int stop_signal_ = 0;
    int stdout_errno_ = 0;
    bool stdout_reported_ = false;
    std::string ended_;  // why the run ended, for the stats line
    Digest digest_;
    DigestParts digest_parts_;
    bool digest_sound_ = false;  // the digest hashes the sound: it listens to the whole run
    uint64_t frames_ = 0;
    std::unique_ptr<Capture> capture_;
    pc::Machine* machine_ = nullptr;  // the running one, for the window's keys
    std::unique_ptr<ProgressLine> progress_;
    int16_t last_sample_ = 0;  // the last the chip made, where a pause fades from
};

std::vector<NamedPath> outputs_of(const Options& opt) {
    std::vector<NamedPath> out;
    if (!opt.wav.empty()) out.push_back({"--wav", opt.wav});
    if (!opt.digest.empty()) out.push_back({"--digest", opt.digest});
    if (!opt.video.empty()) out.push_back({"--video", opt.video});
    for (uint64_t ms : opt.shots_ms)
        out.push_back(
            {"--shot", (std::filesystem::path(opt.shot_dir) / ("shot-" + std::to_string(ms) + ".png")).string()});
    return out;
}

int launch(int argc, char** argv, const ProgramInfo& info) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    Options opt;
    std::string error;
    auto print = [&](const std::string& text) {
        errno = 0;
        const bool written = std::fputs(text.c_str(), stdout) != EOF;
        const std::string out = stdout_failure(written ? 0 : errno);
        if (out.empty()) return 0;
        std::fprintf(stderr, "%s: %s\n", info.name, out.c_str());
        return exit_host_failure;
    };
    switch (parse_options(args, info, opt, error)) {
    case Parsed::Help: return print(usage(info));
    case Parsed::Version:
        return print(std::string(info.name) + " " + (info.version ? info.version : PROJECT_VERSION_STRING) + "\n");
    case Parsed::Error: std::fprintf(stderr, "%s: %s\n", info.name, one_line(error).c_str()); return exit_bad_option;
    case Parsed::Run: break;
    }
    if (!info.entry) {
        std::fprintf(stderr, "%s: nothing to run\n", info.name);
        return exit_host_failure;
    }
    // The whole command line is checked before any output is opened.
    if (info.check && !info.check(error)) {
        std::fprintf(stderr, "%s: %s\n", info.name, one_line(error).c_str());
        return exit_bad_option;
    }
    error = clash(outputs_of(opt), info.inputs ? info.inputs() : std::vector<std::string>{});
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s; nothing written\n", info.name, error.c_str());
        return exit_bad_option;
    }
    const SignalGuard signals;
    int status = 0;
    {
        // The window, its renderer and the audio device go before SDL itself.
        Session session(info, opt);
        status = session.run();
    }
    if (!opt.headless) SDL_Quit();
    return status;
}

}  // namespace

}  // namespace host

bool stdout_result(bool ok) {
    if (!ok && !host::first_stdout_errno) host::first_stdout_errno = errno;
    return ok;
}

bool flush_stdout() {
    errno = 0;
    return stdout_result(std::fflush(stdout) == 0);
}

int launcher_main(int argc, char** argv, const ProgramInfo& info) {
    // Before anything is opened: a closed standard output must not become the sound file.
    host::reopen_closed_standard_descriptors();
    try {
        return host::launch(argc, argv, info);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", info.name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", info.name, host::one_line(e.what()).c_str());
    }
    return host::exit_host_failure;
}
