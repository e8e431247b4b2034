// Speed of --video: the encoders alone on the advert's own pictures and sound (how much faster
// than real time each kind of file is written), whole headless runs of the advert with and
// without a recording, with the encoder's share of the run's host time, and what the start of a
// program costs with and without loading the recorder's module (FFmpeg).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "advert.h"
#include "machine.h"
#include "opl2.h"
#include "video_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t run_ns = 10'000'000'000;  // 10 s of the advert

const char* const files[] = {"", "bench.mkv", "bench.mp4", "bench.gif"};  // by the kind argument

std::string out_path(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

// Every kind at 320 x 200 (.mp4's own scale is 2), as these benchmarks always measured them.
const host::VideoRecorder::Settings scale_1 = [] {
    host::VideoRecorder::Settings s;
    s.scale = 1;
    return s;
}();

// One headless run of the advert (`length` of emulated time); every picture and sample go to
// `rec` when it is open.
double advert_run_s(host::VideoRecorder* rec, std::vector<pc::Frame>* keep = nullptr,
                    std::vector<int16_t>* sound = nullptr, uint64_t length = run_ns) {
    pc::Machine m;
    if (rec || keep)
        m.on_frame = [&](const pc::Frame& f) {
            if (rec) rec->add_frame(f);
            if (keep) keep->push_back(f);
        };
    if (pc::Opl2* opl = m.opl())
        opl->on_samples = [&](const int16_t* s, size_t n) {
            if (rec) rec->add_samples(s, n);
            if (sound) sound->insert(sound->end(), s, s + n);
        };
    m.power_off_at(length);
    const auto t0 = Clock::now();
    try {
        m.run_program(advert_main);
    } catch (const pc::PowerOff&) {}
    if (rec) {
        std::string error;
        rec->close(m.now_ns(), error);
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Recorded {
    std::vector<pc::Frame> frames;
    std::vector<int16_t> sound;
};

const Recorded& recorded() {
    static const Recorded r = [] {
        Recorded x;
        advert_run_s(nullptr, &x.frames, &x.sound);
        return x;
    }();
    return r;
}

// The encoder alone: the pictures and sound of 10 s of the advert, given as the machine gives
// them (sound of a frame, then its picture).
void BM_Encode(benchmark::State& state) {
    const Recorded& r = recorded();
    const std::string path = out_path(files[state.range(0)]);
    const size_t per_frame = r.sound.size() / std::max<size_t>(1, r.frames.size());
    double host_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string error;
        const auto rec = host::make_video_recorder(error);
        if (!rec || !rec->open(path, scale_1, 0, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        size_t given = 0;
        for (const pc::Frame& f : r.frames) {
            const size_t n = std::min(per_frame, r.sound.size() - given);
            rec->add_samples(r.sound.data() + given, n);
            given += n;
            rec->add_frame(f);
        }
        rec->add_samples(r.sound.data() + given, r.sound.size() - given);
        rec->close(run_ns, error);
        host_s += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    std::filesystem::remove(path);
    state.counters["x_real_time"] = double(state.iterations()) * double(run_ns) / 1e9 / host_s;
    state.counters["frames_per_s"] = double(state.iterations()) * double(r.frames.size()) / host_s;
}
BENCHMARK(BM_Encode)->DenseRange(1, 3)->ArgName("kind_mkv1_mp42_gif3")->Unit(benchmark::kMillisecond);

// Whole headless runs with a recording of each kind, each after a run without one on the same
// machine moment: the encoder's share is the part of the host time that the recording adds.
void BM_AdvertHeadless(benchmark::State& state) {
    const std::string path = out_path(files[state.range(0)]);
    double with_s = 0, plain_s = 0;
    for (auto _ : state) {
        plain_s += advert_run_s(nullptr);
        std::string error;
        const auto rec = host::make_video_recorder(error);
        if (!rec || !rec->open(path, scale_1, 0, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        with_s += advert_run_s(rec.get());
    }
    std::filesystem::remove(path);
    const double n = double(state.iterations());
    state.counters["x_real_time"] = n * double(run_ns) / 1e9 / with_s;
    state.counters["x_real_time_plain"] = n * double(run_ns) / 1e9 / plain_s;
    state.counters["encoder_share"] = std::max(0.0, 1 - plain_s / with_s);
}
BENCHMARK(BM_AdvertHeadless)
    ->DenseRange(1, 3)
    ->ArgName("kind_mkv1_mp42_gif3")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// 60 s of the advert recorded as .mp4 at each --video-scale (and with the encoder's threads
// given, 0: its own choice), whole runs by the wall clock: the goal is 10x real time or more.
void BM_Mp4Scale(benchmark::State& state) {
    constexpr uint64_t length = 60'000'000'000;
    const std::string path = out_path("scale.mp4");
    host::VideoRecorder::Settings settings;
    settings.scale = int(state.range(0));
    settings.threads = uint32_t(state.range(1));
    double wall_s = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::string error;
        const auto rec = host::make_video_recorder(error);
        if (!rec || !rec->open(path, settings, 0, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        advert_run_s(rec.get(), nullptr, nullptr, length);
        wall_s += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    std::filesystem::remove(path);
    state.counters["x_real_time"] = double(state.iterations()) * double(length) / 1e9 / wall_s;
}
BENCHMARK(BM_Mp4Scale)
    ->ArgsProduct({{1, 2, 3, 4}, {0}})
    ->ArgNames({"scale", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();

// The host CPU time (user + system) of one process, from its start to its exit.
double process_cpu_s(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int err = posix_spawn(&pid, args[0], &io, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (err != 0) return -1;
    int status = 0;
    rusage ru{};
    if (wait4(pid, &status, 0, &ru) != pid) return -1;
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(ru.ru_utime) + s(ru.ru_stime);
}

// noter --version, a headless run of 1 ms, and the same with a --video recording (which loads
// the module): the process's CPU time, and that time as a multiple of /bin/true's, each
// iteration one run of both.
void BM_ProgramStart(benchmark::State& state) {
    const std::string video = out_path("start.mkv");
    std::vector<std::string> argv = {NOTER_EXE, "--version"};
    if (state.range(0) >= 1) argv = {NOTER_EXE, "--headless", "--until", "1"};
    if (state.range(0) == 2) argv.insert(argv.end(), {"--video", video});
    double program_s = 0, true_s = 0;
    for (auto _ : state) {
        const double p = process_cpu_s(argv), t = process_cpu_s({TRUE_EXE});
        if (p < 0 || t < 0) {
            state.SkipWithError("cannot start the program");
            return;
        }
        program_s += p;
        true_s += t;
    }
    std::filesystem::remove(video);
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = 1000 * program_s / n;
    state.counters["x_true"] = program_s / std::max(true_s, 1e-6);
}
BENCHMARK(BM_ProgramStart)->DenseRange(0, 2)->ArgName("version0_until1_video2")->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
