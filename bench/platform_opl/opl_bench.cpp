// Cost of the OPL2 synthesis, per emulator: samples made per second of host time with all nine
// melodic channels sounding, and the cost of a register write as the players make them.
#include "opl2.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr uint64_t ps_per_sample = 1'000'000'000'000ull / pc::kOplRate;

void key_all_channels(pc::Opl2& opl) {
    static const uint8_t op_offset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    auto w = [&](uint8_t r, uint8_t v) {
        opl.port_out8(0x388, r, 0);
        opl.port_out8(0x389, v, 0);
    };
    w(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
        for (int op : {op_offset[ch], uint8_t(op_offset[ch] + 3)}) {
            w(uint8_t(0x20 + op), 0x21);
            w(uint8_t(0x40 + op), 0x10);
            w(uint8_t(0x60 + op), 0xF2);
            w(uint8_t(0x80 + op), 0x54);
            w(uint8_t(0xE0 + op), uint8_t(ch & 3));
        }
        w(uint8_t(0xC0 + ch), 0x06);
        w(uint8_t(0xA0 + ch), uint8_t(0x40 + ch * 17));
        w(uint8_t(0xB0 + ch), 0x31);
    }
}

void BM_Synthesis(benchmark::State& state, const char* emulator) {
    pc::Opl2 opl(emulator, pc::kOplRate);
    int64_t sink = 0;
    opl.on_samples = [&](const int16_t* s, size_t n) { sink += s[n / 2]; };
    key_all_channels(opl);
    uint64_t t = 0;
    const uint64_t block = 4096;
    for (auto _ : state) {
        t += block * ps_per_sample;
        opl.catch_up(t);
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(block));
    state.counters["x_real_time"] =
        benchmark::Counter(double(state.iterations()) * block / double(pc::kOplRate), benchmark::Counter::kIsRate);
}

// One register write every 28 us (the delay reads of a player), each catching the sound up.
void BM_TimedWrites(benchmark::State& state, const char* emulator) {
    pc::Opl2 opl(emulator, pc::kOplRate);
    key_all_channels(opl);
    uint64_t t = 0;
    uint8_t v = 0;
    for (auto _ : state) {
        t += 28'000'000;
        opl.port_out8(0x388, 0xA0, t);
        opl.port_out8(0x389, v++, t);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Synthesis, nuked, "nuked");
BENCHMARK_CAPTURE(BM_Synthesis, woody, "woody");
BENCHMARK_CAPTURE(BM_Synthesis, mame, "mame");
BENCHMARK_CAPTURE(BM_Synthesis, ken, "ken");
BENCHMARK_CAPTURE(BM_TimedWrites, nuked, "nuked");
BENCHMARK_CAPTURE(BM_TimedWrites, mame, "mame");

BENCHMARK_MAIN();
