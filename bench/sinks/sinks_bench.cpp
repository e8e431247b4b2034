// What the host's sinks cost per picture of a run, before any output is written: in a window
// with nothing recording (the recordings' sink and the window's keys wait for Ctrl+F12, and no
// picture is copied for them), and headless with one shot or the most shots still to come (the
// pictures they do not want are never scanned out; here, the cost of asking).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "options.h"
#include "shot_sink.h"
#include "sink.h"
#include "video_capture.h"

namespace {

pc::Frame noter_picture() {
    pc::Frame f;
    f.width = 360;
    f.height = 240;
    f.pixels.assign(size_t(f.width) * size_t(f.height), 7);
    return f;
}

void BM_WindowSinksNothingRecording(benchmark::State& state) {
    host::VideoSink::Settings vs;
    vs.window = true;
    host::VideoSink video(vs);
    host::Sinks sinks;
    sinks.add(video);
    pc::Machine m;
    sinks.attach(m, [](const pc::Frame&) {});
    pc::Frame f = noter_picture();
    for (auto _ : state) {
        f.time_ns += 14'268'000;
        m.on_frame(f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WindowSinksNothingRecording);

void BM_HeadlessShotWaiting(benchmark::State& state) {
    host::ShotSink shots("bench", {UINT64_MAX / 2'000'000},
                         [](uint64_t, const pc::Frame&, std::string&) { return true; });
    host::Sinks sinks;
    sinks.add(shots);
    pc::Machine m;
    sinks.attach(m);
    uint64_t t = 0;
    for (auto _ : state) {
        t += 14'268'000;
        benchmark::DoNotOptimize(m.wants_picture(t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadlessShotWaiting);

// The most shots a command line may give, none of them due yet: what asking about each picture
// costs with all of them waiting.
void BM_HeadlessManyShotsWaiting(benchmark::State& state) {
    std::vector<uint64_t> ms;
    for (int64_t i = 0; i < state.range(0); ++i) ms.push_back(UINT64_MAX / 2'000'000 - uint64_t(i) * 14);
    host::ShotSink shots("bench", ms, [](uint64_t, const pc::Frame&, std::string&) { return true; });
    host::Sinks sinks;
    sinks.add(shots);
    pc::Machine m;
    sinks.attach(m);
    uint64_t t = 0;
    for (auto _ : state) {
        t += 14'268'000;
        benchmark::DoNotOptimize(m.wants_picture(t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeadlessManyShotsWaiting)->Arg(10)->Arg(int64_t(host::max_shots));

}  // namespace

BENCHMARK_MAIN();
