// Speed of advert's frame: the blur pass (with and without its screen writes), the lattice and
// grid, the whole frame, each against a memcpy of one 64000-byte picture measured in the same
// run; and whole headless runs: frames per emulated second and per host second.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>
#include <vector>

#include "advert.h"
#include "amd_player.h"
#include "console.h"
#include "machine.h"

namespace {

// The thread's CPU time in nanoseconds: on a shared machine a wait for a core is not counted.
double cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// CPU nanoseconds of one memcpy of a picture, the memory bandwidth limit of moving a frame.
double memcpy_ns() {
    static double ns = [] {
        std::vector<uint8_t> a(64000, 7), b(64000);
        for (int i = 0; i < 200; i++) std::memcpy(b.data(), a.data(), a.size());
        const int n = 20000;
        double t0 = cpu_ns();
        for (int i = 0; i < n; i++) {
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
            a[i % 64000]++;
        }
        return (cpu_ns() - t0) / n;
    }();
    return ns;
}

// Runs `body` for the benchmark's iterations and reports its time against the memcpy's.
template <class Body>
void timed(benchmark::State& state, Body body) {
    double base = memcpy_ns();
    double t0 = cpu_ns();
    int64_t n = 0;
    for (auto _ : state) {
        body();
        n++;
    }
    double per = (cpu_ns() - t0) / double(n);
    state.counters["memcpy_ns"] = base;
    state.counters["x_memcpy"] = per / base;
}

// A machine in mode 13h with the program's state as after its start-up and some frames.
struct Scene {
    pc::Machine m{[] {
        pc::MachineConfig c;
        c.opl = false;
        return c;
    }()};
    pc::CurrentMachine guard{m};
    std::vector<uint8_t> buffer = std::vector<uint8_t>(frame_bytes, 0);

    Scene() {
        font_capture();
        frame_buffer = buffer.data();
        scene_reset();
        lattice_build();
        beat_reset();
        text_build();
        palette_init();
        static volatile uint8_t row = 0;
        beat_row_source = &row;
        for (int i = 0; i < 50; i++) frame();
    }
    ~Scene() { frame_buffer = nullptr; }
    void frame() {
        beat_poll();
        scene_animate();
        overlay_draw();
        blur_show();
    }
};

void BM_Memcpy64000(benchmark::State& state) {
    std::vector<uint8_t> a(64000, 7), b(64000);
    timed(state, [&] {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    });
    state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_Memcpy64000);

// The buffer arithmetic of one pass alone, with the given row: 200 rows blurred and stored,
// no screen.
template <typename Row>
void blur_arithmetic(benchmark::State& state, Row blur) {
    Scene s;
    uint8_t row[frame_width];
    timed(state, [&] {
        for (uint16_t y = 1; y <= picture_rows; y++) {
            blur(frame_buffer, y, row);
            std::memcpy(frame_buffer + (y - 1) * frame_width, row, frame_width);
        }
        benchmark::ClobberMemory();
    });
}

void BM_BlurArithmetic(benchmark::State& state) { blur_arithmetic(state, blur_row); }
BENCHMARK(BM_BlurArithmetic);

// The same with the vector row that blur_show uses.
void BM_BlurArithmeticWide(benchmark::State& state) { blur_arithmetic(state, blur_row_wide); }
BENCHMARK(BM_BlurArithmeticWide);

// The pass as the program runs it: with its 64000 screen writes on the emulated bus.
void BM_BlurShow(benchmark::State& state) {
    Scene s;
    timed(state, [&] { blur_show(); });
}
BENCHMARK(BM_BlurShow);

void BM_LatticeAndGrid(benchmark::State& state) {
    Scene s;
    timed(state, [&] {
        scene_animate();
        overlay_draw();
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_LatticeAndGrid);

void BM_Frame(benchmark::State& state) {
    Scene s;
    timed(state, [&] { s.frame(); });
}
BENCHMARK(BM_Frame);

// The whole program headless for 10 emulated seconds of the main part, ESC, the closing flight.
void BM_HeadlessRun(benchmark::State& state) {
    const bool opl = state.range(0) != 0;
    double emulated_fps = 0, host_fps = 0, emulated_per_cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pc::MachineConfig c;
        c.opl = opl;
        pc::Machine m(c);
        pc::CurrentMachine guard(m);
        amd_static.opl_present = 0;
        const uint64_t esc_ns = 10'000'000'000ull;
        m.at(esc_ns, [&m] { m.console().push(pc::Key{27, 1}); });
        uint64_t frames = 0, passes = 0;  // main-part frames; all blur passes
        float last = -1.0f;
        m.recorder().trace = [&](const pc::Access& a) {
            if (a.kind != pc::Access::MemWrite8 || a.address != 0) return;
            passes++;
            if (scene_time != last) {
                last = scene_time;
                frames++;
            }
        };
        state.ResumeTiming();
        double t0 = cpu_ns();
        advert_main();
        double host_s = (cpu_ns() - t0) / 1e9;
        emulated_per_cpu = double(m.now_ns()) / 1e9 / host_s;
        state.PauseTiming();
        m.recorder().trace = nullptr;
        emulated_fps = double(frames) / (double(esc_ns) / 1e9);
        host_fps = double(passes) / host_s;
        state.ResumeTiming();
    }
    state.counters["frames_per_emulated_s"] = emulated_fps;
    state.counters["frames_per_host_s"] = host_fps;
    state.counters["emulated_s_per_cpu_s"] = emulated_per_cpu;
}
BENCHMARK(BM_HeadlessRun)->Arg(0)->Arg(1)->ArgNames({"opl"})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
