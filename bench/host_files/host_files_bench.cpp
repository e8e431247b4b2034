// The check of a run's files before anything is written, for --shot lists of growing length up
// to the most a command line may give: each name is looked up once, so the time per shot stays
// flat (the complexity fit says N).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host_files.h"
#include "launcher.h"
#include "options.h"

namespace {

void BM_CheckOutputs_Shots(benchmark::State& state) {
    const std::string dir = (std::filesystem::temp_directory_path() / "host-files-bench").string();
    std::filesystem::create_directories(dir);
    host::Options opt;
    opt.headless = true;
    opt.shot_dir = dir;
    opt.wav = dir + "/s.wav";
    for (int64_t i = 0; i < state.range(0); ++i) opt.shots_ms.push_back(uint64_t(i) * 14);
    const ProgramInfo info;
    for (auto _ : state) {
        const std::string error = host::check_outputs(opt, info);
        if (!error.empty()) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(error.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CheckOutputs_Shots)->RangeMultiplier(10)->Range(10, host::max_shots)->Complexity();

}  // namespace

BENCHMARK_MAIN();
