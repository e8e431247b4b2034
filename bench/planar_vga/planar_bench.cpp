// Speed of the library's bulk primitives: fills, lines, blits and latch copies on a 360 x 240
// page. Built twice: on the emulated PC (planar_vga_bench) and on a bus that does nothing
// (planar_vga_bare_bench). The difference between the two is the time spent in the model's
// port and video memory accesses; the bare run is the library's own work.
//
// Counters: items_per_second = pixels per second of host time (one pixel is one byte of video
// memory); on the emulated PC also emu_px_per_s, pixels per second of emulated time, the pace a
// program sees on the modelled PC.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "planar_vga.h"

#ifndef PLANAR_BENCH_BARE
#include "machine.h"
#endif

namespace {

#ifndef PLANAR_BENCH_BARE
pc::MachineConfig quiet() {
    pc::MachineConfig c;
    c.opl = false;
    c.mouse = false;
    return c;
}
pc::Machine& machine() {
    static pc::Machine m(quiet());
    static pc::CurrentMachine guard(m);
    return m;
}
uint64_t emulated_ns() { return machine().now_ns(); }
#else
uint64_t emulated_ns() { return 0; }
#endif

void set_up() {
#ifndef PLANAR_BENCH_BARE
    (void)machine();
#endif
    static bool done = false;
    if (!done) vga_set_mode(6);
    done = true;
}

// Runs `op` (which touches `pixels` pixels) and reports host and emulated throughput.
template <typename Op>
void run(benchmark::State& state, int64_t pixels, Op op) {
    set_up();
    const uint64_t t0 = emulated_ns();
    for (auto _ : state) op();
    const uint64_t t1 = emulated_ns();
    state.SetItemsProcessed(state.iterations() * pixels);
    if (t1 > t0)
        state.counters["emu_px_per_s"] =
            benchmark::Counter(double(state.iterations()) * double(pixels) * 1e9 / double(t1 - t0));
}

void BM_FillRect(benchmark::State& state) {
    const uint16_t w = static_cast<uint16_t>(state.range(0)), h = static_cast<uint16_t>(state.range(1));
    // Starts at x = 1 so both edge columns are partial.
    run(state, int64_t(w) * h, [&] { vga_fill_rect(1, 1, static_cast<uint16_t>(w), static_cast<uint16_t>(h), 7); });
}
BENCHMARK(BM_FillRect)->Args({16, 16})->Args({100, 60})->Args({358, 238});

void BM_Clear(benchmark::State& state) {
    run(state, 360 * 240, [] { vga_clear(3); });
}
BENCHMARK(BM_Clear);

struct Segment {
    uint16_t x1, y1, x2, y2;
};

// 64 lines in every direction through the centre of the page.
std::vector<Segment> star(int64_t* pixels) {
    std::vector<Segment> s;
    *pixels = 0;
    for (int i = 0; i < 64; ++i) {
        const int x = i < 32 ? i * 11 : 359 - (i - 32) * 11;
        const int y = i < 16 || i >= 48 ? 0 : 239;
        s.push_back({180, 120, static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
        *pixels += std::max(std::abs(x - 180), std::abs(y - 120)) + 1;
    }
    return s;
}

void BM_Line(benchmark::State& state) {
    int64_t pixels = 0;
    const auto lines = star(&pixels);
    run(state, pixels, [&] {
        for (const auto& l : lines) vga_line(l.x1, l.y1, l.x2, l.y2, 9);
    });
}
BENCHMARK(BM_Line);

void BM_LineHorizontal(benchmark::State& state) {
    run(state, 359 * 16, [] {
        for (uint16_t y = 0; y < 16; ++y) vga_line(1, y, 359, y, 9);
    });
}
BENCHMARK(BM_LineHorizontal);

std::vector<uint8_t> bitmap(int w, int h) {
    std::vector<uint8_t> b(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i * 7);
    return b;
}

// The noter's text line: 360 x 8, colour 0 transparent.
void BM_BlitTransparentLine(benchmark::State& state) {
    const auto b = bitmap(360, 8);
    run(state, 360 * 8, [&] { vga_blit(b.data(), 0, 40, 360, 8); });
}
BENCHMARK(BM_BlitTransparentLine);

void BM_BlitOpaque(benchmark::State& state) {
    const auto b = bitmap(32, 32);
    run(state, 32 * 32, [&] { vga_blit_opaque(b.data(), 3, 50, 32, 32); });
}
BENCHMARK(BM_BlitOpaque);

// The noter's scroll: (8, 32)-(352, 224) up by 8 rows within the page, through the latches.
void BM_CopyRectScroll(benchmark::State& state) {
    run(state, 345 * 193, [] { vga_copy_rect(0, 8, 32, 352, 224, 0, 8, 24); });
}
BENCHMARK(BM_CopyRectScroll);

void BM_CopyPage(benchmark::State& state) {
    run(state, 360 * 240, [] { vga_copy_page(0, 1); });
}
BENCHMARK(BM_CopyPage);

void BM_FillCircle(benchmark::State& state) {
    run(state, 3 * 100 * 100, [] { vga_fill_circle(180, 120, 100, 4); });  // about pi r^2
}
BENCHMARK(BM_FillCircle);

void BM_DrawString(benchmark::State& state) {
    static const uint8_t text[] = {40,  'T', 'h', 'e', ' ', 'q', 'u', 'i', 'c', 'k', ' ', 'b', 'r', 'o',
                                   'w', 'n', ' ', 'f', 'o', 'x', ' ', 'j', 'u', 'm', 'p', 's', ' ', 'o',
                                   'v', 'e', 'r', ' ', 't', 'h', 'e', ' ', 'l', 'a', 'z', 'y', ' ', '.'};
    run(state, 40 * 64, [] { vga_draw_string_opaque(text, 1, 100, 15, 1); });
}
BENCHMARK(BM_DrawString);

}  // namespace

BENCHMARK_MAIN();
