// How fast amdplay finds where a song ends: measure_song on the advert's tune (its whole first
// play-through and the row that begins the next, on a machine of its own with a cheap chip).
//
// Counter: x_real_time = seconds of song measured per second of host time (a ratio: how many
// times faster than the song plays).
#include <benchmark/benchmark.h>

#include <vector>

#include "advert_tune.h"
#include "song_run.h"

namespace {

void BM_MeasureTune(benchmark::State& state) {
    const std::vector<uint8_t> tune(advert_music_area.module, advert_music_area.module + advert_tune_size);
    double song_s = 0;
    for (auto _ : state) {
        const SongReport r = measure_song(tune, 1, 1.0);
        song_s += double(r.end_ps) / 1e12;
        benchmark::DoNotOptimize(r.rows);
    }
    state.counters["x_real_time"] = benchmark::Counter(song_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeasureTune)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
