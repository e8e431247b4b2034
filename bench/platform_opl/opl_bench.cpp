// Cost of the OPL2 synthesis, per emulator: samples made per second of host time with all nine
// melodic channels sounding, and the cost of a register write as the players make them; and
// Nuked built for the OPL2 half against the library's, where the build has it.
#include "opl2.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#if PC_OPL2_ONLY
#include "opl2_only.h"
extern "C" {
#include <adplug/nukedopl.h>
}
#endif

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

#if PC_OPL2_ONLY
// Nuked as the library builds it (both halves of the OPL3) against the same source built for the
// OPL2 half, which the machine runs (platform/opl2_only.patch): the same nine sounding channels
// (and the same samples, tests/platform_opl/opl2_only_test.cpp), items are samples.
template <class Chip>
void nuked_sound(benchmark::State& state, Chip& chip) {
    static const uint8_t op_offset[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};
    chip.write(0x01, 0x20);
    for (int ch = 0; ch < 9; ++ch) {
        for (int op : {op_offset[ch], uint8_t(op_offset[ch] + 3)}) {
            chip.write(uint8_t(0x20 + op), 0x21);
            chip.write(uint8_t(0x40 + op), 0x10);
            chip.write(uint8_t(0x60 + op), 0xF2);
            chip.write(uint8_t(0x80 + op), 0x54);
            chip.write(uint8_t(0xE0 + op), uint8_t(ch & 3));
        }
        chip.write(uint8_t(0xC0 + ch), 0x06);
        chip.write(uint8_t(0xA0 + ch), uint8_t(0x40 + ch * 17));
        chip.write(uint8_t(0xB0 + ch), 0x31);
    }
    std::vector<int16_t> out(1024);
    int64_t sink = 0;
    for (auto _ : state) {
        chip.generate(out.data(), out.size());
        sink += out[512];
    }
    benchmark::DoNotOptimize(sink);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

struct LibraryNuked {
    opl3_chip chip;
    explicit LibraryNuked(uint32_t rate) : native(rate == pc::kOplRate) { OPL3_Reset(&chip, rate); }
    void write(uint8_t r, uint8_t v) { OPL3_WriteReg(&chip, r, v); }
    void generate(int16_t* out, size_t n) {
        int16_t lr[2];
        for (size_t i = 0; i < n; ++i) {
            if (native)
                OPL3_Generate(&chip, lr);
            else
                OPL3_GenerateResampled(&chip, lr);
            out[i] = lr[0];
        }
    }
    bool native;
};

struct Opl2OnlyNuked {
    opl2_only_chip* chip;
    explicit Opl2OnlyNuked(uint32_t rate) : chip(opl2_only_create(rate)) {}
    ~Opl2OnlyNuked() { opl2_only_destroy(chip); }
    void write(uint8_t r, uint8_t v) { opl2_only_write(chip, r, v); }
    void generate(int16_t* out, size_t n) { opl2_only_generate(chip, out, n); }
};

void BM_NukedLibrary(benchmark::State& state) {
    auto chip = std::make_unique<LibraryNuked>(uint32_t(state.range(0)));
    nuked_sound(state, *chip);
}

void BM_NukedOpl2Only(benchmark::State& state) {
    Opl2OnlyNuked chip(uint32_t(state.range(0)));
    nuked_sound(state, chip);
}
#endif

}  // namespace

#if PC_OPL2_ONLY
BENCHMARK(BM_NukedLibrary)->Arg(pc::kOplRate)->Arg(48000);
BENCHMARK(BM_NukedOpl2Only)->Arg(pc::kOplRate)->Arg(48000);
#endif
BENCHMARK_CAPTURE(BM_Synthesis, nuked, "nuked");
BENCHMARK_CAPTURE(BM_Synthesis, woody, "woody");
BENCHMARK_CAPTURE(BM_Synthesis, mame, "mame");
BENCHMARK_CAPTURE(BM_Synthesis, ken, "ken");
BENCHMARK_CAPTURE(BM_TimedWrites, nuked, "nuked");
BENCHMARK_CAPTURE(BM_TimedWrites, mame, "mame");

BENCHMARK_MAIN();
