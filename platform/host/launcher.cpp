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
#include "chip_log_sink.h"
#include "digest.h"
#include "front_end.h"
#include "host_files.h"
#include "host_machine.h"
#include "key_log.h"
#include "options.h"
#include "pacer.h"
#include "png_writer.h"
#include "program_run.h"
#include "progress_sink.h"
#include "shot_sink.h"
#include "sound_file_sink.h"
#include "video_capture.h"
#include "window.h"
#include "window_sink.h"

namespace host {

namespace {

// Ctrl+C (SIGINT), SIGTERM and SIGHUP: noted here, acted on by the front end at the next retrace
// (window) or tick of emulated time (otherwise), both safe points of the machine; the run then
// ends as after Ctrl+C in the window, with its files complete, and with status 128 + the signal.
// A second signal ends the process at once by the default action (the sound file's header is
// at most a sixth of a second behind, so the file still plays; a recording being made is left
// as its partial file, named in one line).
volatile std::sig_atomic_t g_signal = 0;
const char* g_program = "";  // for the line of a second signal
extern "C" void on_stop_signal(int sig) {
    if (g_signal) {  // the second: the process ends at once, naming a recording left unfinished
        tell_unfinished_videos(g_program);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_signal = sig;
}

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Installed for the whole run, before anything slow happens.
struct SignalGuard {
    struct sigaction old[std::size(stop_signals)]{};
    SignalGuard() {
        g_signal = 0;
        struct sigaction sa {};
        sa.sa_handler = on_stop_signal;
        sa.sa_flags = 0;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(stop_signals); ++i) sigaction(stop_signals[i], &sa, &old[i]);
    }
    ~SignalGuard() {
        for (size_t i = 0; i < std::size(stop_signals); ++i) sigaction(stop_signals[i], &old[i], nullptr);
    }
};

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
        }
        if (audio) {
            audio_ = std::make_unique<AudioOut>();
            if (!audio_->open(rate_, error, info_.audio_device ? info_.audio_device() : std::string())) {
                if (info_.needs_sound && opt_.wav.empty() && opt_.video.empty()) {
                    fail(error + "; nothing to play on (--headless with --wav FILE writes the sound instead)");
                    return exit_host_failure;
                }
                std::fprintf(stderr, "%s: %s; going on without\n", info_.name, one_line(error).c_str());
                audio_.reset();
            }
        }
        // The outputs are made only now that the run can start.
        if (!prepare_sinks(window)) return exit_host_failure;
        if (!opt_.headless) pacer_ = std::make_unique<Pacer>(audio_.get());
        make_front_end();

        pc::Machine m(cfg);
        RunOutcome run = run_program(
            m, info_, [this](pc::Machine& m) { hook(m); }, [this](pc::Machine& m) { sinks_.attach_after_program(m); },
            [this](const std::string& e) { fail(e); });
        int status = run.status;
        if (!run.interrupted) ended_ = run.ended;
        if (run.interrupted) {
            // A signal, Ctrl+C in the window, or an output that failed. A program that switched
            // the machine off on a signal itself (amdplay) did so before a safe point saw it.
            if (!stop_signal_ && g_signal) stop_signal_ = g_signal;
            const int sig = stop_signal_ ? stop_signal_ : SIGINT;
            status = host_failed_ ? exit_host_failure : exit_signal_base + sig;
            if (ended_.empty()) ended_ = std::string("stopped by ") + sigabbrev(sig);
        }
        front_->end();
        const uint64_t end_ns = m.now_ns();
        if (info_.finish) {
            const int s = info_.finish(m);
            if (s != 0) status = s;
        }
        // An output that could not be written makes the run a failure, whatever ended it.
        if (!sinks_.finish(m, RunEnd{end_ns, host_failed_}, [this](const std::string& e) { fail(e); }))
            status = exit_host_failure;
        if (keys_ && keys_->failed()) status = exit_host_failure;  // told when it failed
        if (!stdout_reported_) {
            const std::string out = stdout_failure(stdout_errno_);
            if (!out.empty()) {
                fail(out);
                status = exit_host_failure;
            }
        }
        // Stopped by a signal or Ctrl+C with every file complete: say what they hold.
        if (run.interrupted && status == exit_signal_base + (stop_signal_ ? stop_signal_ : SIGINT) && !host_failed_) {
            const std::string line = stopped_early(sigabbrev(stop_signal_ ? stop_signal_ : SIGINT), end_ns, written());
            if (!line.empty()) fail(line);
        }
        if (stats_wanted()) report(end_ns);
        return status;
    }

private:
    static const char* sigabbrev(int sig) { return sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "Ctrl+C"; }

    // Diagnostics for measuring the front end (DOS_HOST_STATS=1 in the environment).
    void report(uint64_t end_ns) const {
        std::fprintf(stderr, "%s: %.1f s emulated, ended: %s", info_.name, double(end_ns) / 1e9, ended_.c_str());
        if (win_) std::fprintf(stderr, ", %llu frames", static_cast<unsigned long long>(front_->frames()));
        if (pacer_) std::fprintf(stderr, ", slept %.1f s", pacer_->slept_ms() / 1000);
        if (audio_)
            std::fprintf(stderr, ", audio queue at most %.1f ms + device buffer %.1f ms, %u underruns",
                         pacer_ ? pacer_->max_fill_ms() : 0.0,
                         1000.0 * audio_->device_buffer_samples() / audio_->rate(), audio_->underruns());
        std::fprintf(stderr, "\n");
    }

    // The run's files, for the line of a run stopped early.
    std::vector<std::string> written() const {
        constexpr size_t most = 1024;
        std::vector<std::string> files;
        for (const std::string* f : {&opt_.wav, &opt_.opl_log, &opt_.record_keys, &opt_.video, &opt_.digest})
            if (!f->empty()) files.push_back(escaped(*f, most));
        if (shots_ && !shots_->progress_text().empty()) files.push_back(shots_->progress_text());
        return files;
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

    // The outputs of the run as sinks, in the order of their texts on the progress line.
    bool prepare_sinks(bool window) {
        // A run that cannot start leaves nothing behind: not an empty sound file, nor a directory.
        MadeFiles made;
        if (make_sinks(window, made)) return true;
        made.remove_all();
        return false;
    }

    bool make_sinks(bool window, MadeFiles& made) {
        std::string error;
        if (!opt_.shots_ms.empty()) {
            std::error_code ec;
            made.directory(opt_.shot_dir);
            std::filesystem::create_directories(opt_.shot_dir, ec);
            std::error_code is_dir_ec;  // the reason above is the one to tell
            if (!std::filesystem::is_directory(opt_.shot_dir, is_dir_ec)) {
                fail("cannot make the shot directory " + opt_.shot_dir + (ec ? ": " + ec.message() : ""));
                return false;
            }
        }
        if (!opt_.wav.empty() && !wav_.open(opt_.wav, rate_, error)) {
            fail(error);
            return false;
        }
        if (!opt_.wav.empty()) made.file(opt_.wav);
        if (!opt_.opl_log.empty() && !opl_log_.open(opt_.opl_log, error)) {
            fail(error);
            return false;
        }
        if (!opt_.opl_log.empty()) made.file(opt_.opl_log);
        if (!opt_.record_keys.empty() && win_) {
            if (!key_log_.open(opt_.record_keys, error)) {
                fail(error);
                return false;
            }
            made.file(opt_.record_keys);
            sinks_.add(key_log_);
        }
        VideoSink::Settings vs;
        vs.program = info_.name;
        vs.video = opt_.video;
        vs.scale = opt_.video_scale;
        vs.rate = opt_.video_rate;
        vs.recorder.crf = opt_.video_crf;
        vs.recorder.preset = opt_.video_preset;
        vs.recorder.square = opt_.video_square;
        vs.recorder.from_ns = opt_.video_from_ms * 1'000'000;
        if (opt_.video_until_ms) vs.recorder.until_ns = *opt_.video_until_ms * 1'000'000;
        for (const NamedPath& out : outputs_of(opt_, info_))
            if (out.path != opt_.video) vs.recorder.avoid.push_back(out.path);
        for (std::string& in : inputs_of(opt_, info_)) vs.recorder.avoid.push_back(std::move(in));
        vs.shot_dir = opt_.shot_dir;
        vs.sample_rate = rate_;
        vs.chip = opt_.machine.opl;
        vs.window = window;
        video_ = std::make_unique<VideoSink>(vs);
        if (!video_->start(error)) {
            fail(error);
            return false;
        }
        const bool output = !opt_.shots_ms.empty() || !opt_.wav.empty() || !opt_.video.empty() || !opt_.opl_log.empty();
        if (opt_.headless && opt_.until_ms && output) {
            progress_ = std::make_unique<ProgressSink>(
                std::make_unique<ProgressLine>(info_.name, ProgressLine::wanted(opt_.quiet)),
                *opt_.until_ms * 1'000'000, sinks_);
            sinks_.add(*progress_);
        }
        sinks_.add(wav_);
        sinks_.add(opl_log_);
        sinks_.add(*video_);
        shots_ = std::make_unique<ShotSink>(
            info_.name, opt_.shots_ms, [dir = opt_.shot_dir](uint64_t ms, const pc::Frame& f, std::string& e) {
                return write_frame_png((std::filesystem::path(dir) / ("shot-" + std::to_string(ms) + ".png")).string(),
                                       f, e);
            });
        sinks_.add(*shots_);
        if (!opt_.digest.empty()) {
            digest_ = std::make_unique<Digest>(opt_.digest_parts, digest_file(opt_.digest));
            sinks_.add(*digest_);
        }
        if (audio_) {
            audio_sink_ = std::make_unique<AudioSink>(*audio_);
            sinks_.add(*audio_sink_);
        }
        if (win_) {
            window_sink_ = std::make_unique<WindowSink>(*win_);
            sinks_.add(*window_sink_);
            keys_ = std::make_unique<WindowKeys>(info_.name, opt_.shot_dir, *video_);
        }
        return true;
    }

    void make_front_end() {
        FrontEndParts parts{
            sinks_, pacer_.get(), audio_sink_.get(), [this](pc::Machine& m) { check(m); }, [] { return g_signal != 0; },
            {}};
        if (key_log_.is_open()) parts.on_key = [this](uint64_t ms, pc::Key k) { key_log_.add(ms, k); };
        front_ = win_ ? make_window_front_end(std::move(parts), *win_, *keys_, rate_)
                      : make_tick_front_end(std::move(parts));
    }

    void hook(pc::Machine& m) {
        schedule_options(m, opt_);
        // What DOS writes to standard output; a failed write ends the run.
        m.on_stdout = [this, &m](uint8_t c) {
            if (stdout_reported_) return;
            if (std::fputc(c, stdout) == EOF || (c == '\n' && std::fflush(stdout) != 0)) stdout_failed(m, errno);
        };
        // An output that fails during a frame stops the run at that frame.
        sinks_.on_failure = [this, &m](const std::string& error) { output_failed(m, error); };
        front_->attach(m);
        // With a person at the keyboard (or Ctrl+C) a key can always still come.
        if (!opt_.headless) m.on_key_wait = [] { return true; };
    }

    void output_failed(pc::Machine& m, const std::string& error) {
        sinks_.update_listening(m);  // a recording that ended no longer listens
        host_failure(m, error);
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
        std::string error;
        if (sinks_.take_failure(error)) output_failed(m, error);
        if (std::ferror(stdout) && !stdout_reported_) stdout_failed(m, errno);
    }

    const ProgramInfo& info_;
    const Options& opt_;
    uint32_t rate_ = 0;
    std::unique_ptr<Window> win_;
    std::unique_ptr<AudioOut> audio_;
    std::unique_ptr<Pacer> pacer_;
    // The sinks, in the order they see each picture and each piece of sound.
    Sinks sinks_;
    std::unique_ptr<ProgressSink> progress_;
    SoundFileSink wav_;
    ChipLogSink opl_log_;
    KeyLog key_log_;
    std::unique_ptr<VideoSink> video_;
    std::unique_ptr<ShotSink> shots_;
    std::unique_ptr<Digest> digest_;
    std::unique_ptr<AudioSink> audio_sink_;
    std::unique_ptr<WindowSink> window_sink_;
    std::unique_ptr<WindowKeys> keys_;
    std::unique_ptr<FrontEnd> front_;
    bool host_failed_ = false;  // an output failed; the run is stopped
    int stop_signal_ = 0;
    int stdout_errno_ = 0;
    bool stdout_reported_ = false;
    std::string ended_;  // why the run ended, for the stats line
};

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
    if (!opt.record_keys.empty() && (opt.headless || !info.window)) {
        std::fprintf(stderr, "%s: --record-keys records the window's keys: not without the window\n", info.name);
        return exit_bad_option;
    }
    error = check_outputs(opt, info);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", info.name, error.c_str());
        return exit_bad_option;
    }
    g_program = info.name;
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
    host::guard_standard_descriptors();
    try {
        return host::launch(argc, argv, info);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", info.name);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", info.name, host::one_line(e.what()).c_str());
    }
    return host::exit_host_failure;
}
