// The VGA device's hot paths: CPU writes into video memory in the common write states, and the
// scan-out of a whole picture.
#include <benchmark/benchmark.h>

#include <memory>

#include "vga.h"
#include "vga_modes.h"

namespace {

std::unique_ptr<pc::Vga> make(uint8_t memory_mode) {
    auto v = std::make_unique<pc::Vga>();
    v->load_registers(*pc::vga_standard_registers(0x13));
    v->set_seq(4, memory_mode);
    return v;
}

// Mode 13h: chained, replace, full bit mask (the advert's screen copy).
void BM_WriteChained(benchmark::State& state) {
    auto v = make(0x0E);
    uint16_t a = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64000; ++i) v->mem_write8(a++, uint8_t(i));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 64000);
}
BENCHMARK(BM_WriteChained);

// Unchained, all planes (a clear of the planar library).
void BM_WritePlanarAllPlanes(benchmark::State& state) {
    auto v = make(0x06);
    v->set_seq(2, 0x0F);
    uint16_t a = 0;
    for (auto _ : state) {
        for (int i = 0; i < 65536; ++i) v->mem_write8(a++, uint8_t(i));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_WritePlanarAllPlanes);

// Latch copy: a read then a write in write mode 1 (the library's region copy).
void BM_LatchCopy(benchmark::State& state) {
    auto v = make(0x06);
    v->set_seq(2, 0x0F);
    v->set_gc(5, 0x01);
    uint16_t a = 0;
    for (auto _ : state) {
        for (int i = 0; i < 32768; ++i, ++a) {
            v->mem_read8(uint16_t(a + 0x8000));
            v->mem_write8(a, 0);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 32768);
}
BENCHMARK(BM_LatchCopy);

// Write mode 0 with bit mask and logical operation (the slow path).
void BM_WriteMaskedXor(benchmark::State& state) {
    auto v = make(0x06);
    v->set_seq(2, 0x0F);
    v->set_gc(3, 0x18);
    v->set_gc(8, 0x3C);
    uint16_t a = 0;
    for (auto _ : state) {
        for (int i = 0; i < 65536; ++i) v->mem_write8(a++, uint8_t(i));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 65536);
}
BENCHMARK(BM_WriteMaskedXor);

void BM_ScanOutMode13h(benchmark::State& state) {
    auto v = make(0x0E);
    for (int i = 0; i < 64000; ++i) v->mem_write8(uint16_t(i), uint8_t(i * 7));
    for (auto _ : state) {
        pc::Frame f = v->scan_out();
        benchmark::DoNotOptimize(f.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("items = frames");
}
BENCHMARK(BM_ScanOutMode13h);

// 360 x 240 unchained with the 480-line timing and double scan (the noter's mode).
void BM_ScanOutPlanar360x240(benchmark::State& state) {
    auto v = make(0x06);
    v->set_misc(0xE7);
    v->set_crtc(0x11, 0x0C);
    const uint8_t regs[][2] = {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A},
                               {0x06, 0x0D}, {0x07, 0x3E}, {0x10, 0xEA}, {0x11, 0x8C}, {0x12, 0xDF}, {0x15, 0xE7},
                               {0x16, 0x06}, {0x09, 0x41}, {0x14, 0x00}, {0x17, 0xE3}, {0x13, 45}};
    for (auto& r : regs) v->set_crtc(r[0], r[1]);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 65536; ++i) v->plane(p)[i] = uint8_t(i + p);
    for (auto _ : state) {
        pc::Frame f = v->scan_out();
        benchmark::DoNotOptimize(f.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel("items = frames");
}
BENCHMARK(BM_ScanOutPlanar360x240);

}  // namespace

BENCHMARK_MAIN();
