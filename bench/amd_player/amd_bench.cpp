// Speed of the AMD module player: one amd_tick of the advert's tune on average, the heaviest
// tick (a note keyed on all nine channels, 144 register writes), and amd_start (probe, reset
// of all 256 registers, index of the tracks). Built twice: on the emulated PC with its chip
// (amd_player_bench) and on a bus that does nothing (amd_player_bare_bench); the bare run is
// the player's own work, the difference the cost of the port accesses and the chip emulation.
//
// Counters: items_per_second = ticks (or starts) per second of host time; writes_per_item =
// chip register writes each makes; on the emulated PC also emu_us_per_item, the emulated time
// each takes with the chip's access delays (the share of the timer interrupt the player uses on
// the modelled PC: a tick at 18.2 Hz has 55 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "advert_tune.h"
#include "amd_player.h"

#ifndef AMD_BENCH_BARE
#include "machine.h"
#endif

#ifdef AMD_BENCH_BARE
extern uint32_t bare_chip_writes;
#endif

namespace {

#ifndef AMD_BENCH_BARE
pc::Machine& machine() {
    static pc::Machine m(pc::MachineConfig{});
    static pc::CurrentMachine guard(m);
    return m;
}
void set_up() { (void)machine(); }
uint64_t emulated_ns() { return machine().now_ns(); }
uint64_t counted_writes = 0;
void count_writes(bool on) {
    if (on) {
        machine().recorder().trace = [](const pc::Access& a) {
            counted_writes += a.kind == pc::Access::PortOut8 && a.address == 0x389;
        };
    } else {
        machine().recorder().trace = nullptr;
    }
}
#else
void set_up() {}
uint64_t emulated_ns() { return 0; }
#define counted_writes bare_chip_writes
void count_writes(bool) {}
#endif

// Chip register writes per call of `op`, counted over n calls before the timed loop (so that
// counting costs the timed loop nothing).
template <typename Op>
double writes_per_call(int n, Op op) {
    count_writes(true);
    counted_writes = 0;
    for (int i = 0; i < n; i++) op();
    count_writes(false);
    return double(counted_writes) / n;
}

AmdPlayerState player_state;

// A module whose every row keys a note on all nine channels at speed 1.
std::vector<uint8_t> all_channels_module() {
    std::vector<uint8_t> img(1072, 0);
    const uint8_t regs[11] = {0x21, 0x10, 0xF2, 0x54, 0x00, 0x21, 0x00, 0xF2, 0x54, 0x01, 0x06};
    std::memcpy(&img[48 + 23], regs, sizeof regs);
    img[932] = 1;                                                  // song_length
    img[933] = 0;                                                  // max_pattern
    for (int ch = 0; ch < 9; ch++) img.insert(img.end(), {0, 0});  // every channel: track 0
    img.insert(img.end(), {1, 0, 0, 0});                           // one stored track, number 0
    for (int row = 0; row < 64; row++) {
        // speed 1 (effect 7, parameter 1), instrument 1, octave 4, note 1 + row % 12
        const uint16_t w = static_cast<uint16_t>(7 | 1 << 4 | 4 << 9 | (1 + row % 12) << 12);
        img.insert(img.end(), {1, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)});
    }
    return img;
}

void report(benchmark::State& state, uint64_t t0, uint64_t t1, double writes) {
    const double n = double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["writes_per_item"] = benchmark::Counter(writes);
    if (t1 > t0) state.counters["emu_us_per_item"] = benchmark::Counter(double(t1 - t0) / 1e3 / n);
}

void start_tune() {
    set_up();
    amd_reset_static();
    amd_start(advert_music_area.module, &player_state, 1);
}

// Ticks through the tune, round and round (it loops for ever); the writes are counted over its
// first round, 1030 ticks with the intro.
void BM_TuneTick(benchmark::State& state) {
    start_tune();
    const double writes = writes_per_call(1030, amd_tick);
    start_tune();
    const uint64_t t0 = emulated_ns();
    for (auto _ : state) amd_tick();
    const uint64_t t1 = emulated_ns();
    report(state, t0, t1, writes);
    amd_stop();
}
BENCHMARK(BM_TuneTick);

void BM_NineNotesTick(benchmark::State& state) {
    static const std::vector<uint8_t> img = all_channels_module();
    set_up();
    amd_reset_static();
    amd_start_sized(img.data(), static_cast<uint16_t>(img.size()), &player_state, 1);
    for (int i = 0; i < 6; i++) amd_tick();  // to the first row, which sets speed 1
    const double writes = writes_per_call(64, amd_tick);
    const uint64_t t0 = emulated_ns();
    for (auto _ : state) amd_tick();
    const uint64_t t1 = emulated_ns();
    report(state, t0, t1, writes);
    amd_stop();
}
BENCHMARK(BM_NineNotesTick);

void BM_Start(benchmark::State& state) {
    const double writes = writes_per_call(4, start_tune);
    const uint64_t t0 = emulated_ns();
    for (auto _ : state) start_tune();
    const uint64_t t1 = emulated_ns();
    report(state, t0, t1, writes);
}
BENCHMARK(BM_Start);

}  // namespace

BENCHMARK_MAIN();
