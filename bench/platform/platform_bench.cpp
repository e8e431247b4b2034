// Host speed of the machine's hot paths through pc.h: port accesses, video memory writes, and
// idle emulated time. Each reports accesses (or emulated seconds) per host second; the ratio to
// the emulated rate is how much faster than real time a headless run can go.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine.h"
#include "pc.h"

namespace {

pc::MachineConfig quiet() {
    pc::MachineConfig c;
    c.opl = false;
    c.mouse = false;
    return c;
}

void BM_PortOut_Unclaimed(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    for (auto _ : state) outp(0x80, 0);
    state.SetItemsProcessed(state.iterations());
    // Emulated: one access per microsecond.
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PortOut_Unclaimed);

void BM_PortOut_DacData(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    for (auto _ : state) outp(0x3C9, 0x20);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortOut_DacData);

void BM_PortIn_InputStatus(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    for (auto _ : state) benchmark::DoNotOptimize(inp(0x3DA));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortIn_InputStatus);

void BM_PortOut16_Sequencer(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    for (auto _ : state) outpw(0x3C4, 0x0F02);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortOut16_Sequencer);

// One register write of an AdLib player: index, the chip's index delay (6 status reads), data,
// its data delay (22 reads), on a chip that nobody listens to (no synthesis); the delays as
// single reads and with the poll.
void BM_ChipRegisterWrite(benchmark::State& state) {
    const bool poll = state.range(0) != 0;
    pc::MachineConfig c = quiet();
    c.opl = true;
    pc::Machine m(c);
    pc::CurrentMachine g(m);
    auto delay = [poll](uint32_t reads) {
        if (poll)
            inp_repeat(0x388, reads);
        else
            for (uint32_t i = 0; i < reads; ++i) benchmark::DoNotOptimize(inp(0x388));
    };
    uint8_t v = 0;
    for (auto _ : state) {
        outp(0x388, 0xA0);
        delay(6);
        outp(0x389, v++);
        delay(22);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["x_real_time"] = benchmark::Counter(double(m.now_ns()) * 1e-9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChipRegisterWrite)->Arg(0)->Arg(1)->ArgNames({"poll"});

// A whole mode 13h screen per iteration, as an unpaced frame loop writes it.
void BM_VideoWrite_Mode13Frame(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    bios_set_mode(0x13);
    uint8_t c = 0;
    for (auto _ : state) {
        for (uint16_t off = 0; off < 64000; ++off) vmem_write8(off, c);
        ++c;
    }
    state.SetItemsProcessed(state.iterations() * 64000);
    // Emulated frames per second of this loop, from the emulated clock.
    state.counters["emulated_fps"] = double(state.iterations()) / (double(m.now_ns()) * 1e-9);
    state.counters["x_real_time"] = benchmark::Counter(double(m.now_ns()) * 1e-9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoWrite_Mode13Frame)->Unit(benchmark::kMillisecond);

// memcpy of 64000 bytes, the yardstick for the screen-sized runs below.
void BM_Memcpy64000(benchmark::State& state) {
    std::vector<uint8_t> from(64000, 1), to(64000);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 64000);
}
BENCHMARK(BM_Memcpy64000)->Unit(benchmark::kMicrosecond);

// A mode 13h screen of 64000 bytes written as `rows` block operations (rep movsb) of equal size.
void write_mode13_screen(benchmark::State& state, uint16_t rows) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    bios_set_mode(0x13);
    std::vector<uint8_t> screen(64000);
    const uint16_t row_bytes = uint16_t(64000 / rows);
    uint8_t c = 0;
    for (auto _ : state) {
        std::fill(screen.begin(), screen.end(), c++);
        for (uint16_t row = 0; row < rows; ++row)
            vmem_write_block(uint16_t(row * row_bytes), &screen[size_t(row) * row_bytes], row_bytes);
    }
    state.SetItemsProcessed(state.iterations() * 64000);
    state.counters["x_real_time"] = benchmark::Counter(double(m.now_ns()) * 1e-9, benchmark::Counter::kIsRate);
}

// The same screen in one block operation: what the advert's blur pass does.
void BM_VideoWrite_Mode13Block(benchmark::State& state) { write_mode13_screen(state, 1); }
BENCHMARK(BM_VideoWrite_Mode13Block)->Unit(benchmark::kMicrosecond);

// The same screen as 200 rows of 320 bytes, one block operation each (a row copy loop): what a
// call costs against its bytes.
void BM_VideoWrite_Mode13Rows(benchmark::State& state) { write_mode13_screen(state, 200); }
BENCHMARK(BM_VideoWrite_Mode13Rows)->Unit(benchmark::kMicrosecond);

// Conventional memory byte by byte, a 4 KB table read and written back (a program's data
// through far pointers, the ROM font): pc.h's inline operations (inline:1) against the
// machine's whole operations that they fall back to (inline:0), in the same run.
void BM_FarMemory_ReadWrite4K(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    uint16_t seg = 0;
    dos_alloc_paragraphs(256, &seg);
    for (auto _ : state) {
        if (state.range(0)) {
            for (uint16_t off = 0; off < 4096; ++off)
                far_write8(FarAddr{seg, off}, uint8_t(far_read8(FarAddr{seg, off}) + 1));
        } else {
            for (uint16_t off = 0; off < 4096; ++off)
                pc::fast::far_write8_slow(FarAddr{seg, off}, uint8_t(pc::fast::far_read8_slow(FarAddr{seg, off}) + 1));
        }
    }
    state.SetItemsProcessed(state.iterations() * 4096 * 2);
    state.counters["x_real_time"] = benchmark::Counter(double(m.now_ns()) * 1e-9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FarMemory_ReadWrite4K)->ArgName("inline")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Waiting for the vertical retrace, once a frame: the single-read loop against the poll.
void BM_RetraceWait(benchmark::State& state) {
    const bool poll = state.range(0) != 0;
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    bios_set_mode(0x13);
    for (auto _ : state) {
        if (poll) {
            inp_until(0x3DA, 0x08, 0x00);
            inp_until(0x3DA, 0x08, 0x08);
        } else {
            while (inp(0x3DA) & 0x08) {}
            while (!(inp(0x3DA) & 0x08)) {}
        }
    }
    state.counters["x_real_time"] = benchmark::Counter(double(m.now_ns()) * 1e-9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RetraceWait)->Arg(0)->Arg(1)->ArgNames({"poll"})->Unit(benchmark::kMicrosecond);

// Emulated time with the main flow idle: the BIOS timer runs, retraces come, no frame is built.
void BM_Idle_OneEmulatedSecond(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    for (auto _ : state) m.run_for_ms(1000);
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Idle_OneEmulatedSecond)->Unit(benchmark::kMicrosecond);

// The same with a frame handed to the host at every retrace (what a headless run with shots or
// a window does).
void BM_Idle_OneEmulatedSecondWithFrames(benchmark::State& state) {
    pc::Machine m(quiet());
    pc::CurrentMachine g(m);
    bios_set_mode(0x13);
    size_t frames = 0;
    m.on_frame = [&](const pc::Frame&) { ++frames; };
    for (auto _ : state) m.run_for_ms(1000);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Idle_OneEmulatedSecondWithFrames)->Unit(benchmark::kMillisecond);

}  // namespace
