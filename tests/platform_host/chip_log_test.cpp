// The chip's register log: read back as a player reads it, a VGM and a DRO hold the writes the
// bus saw, in order, each at the wait unit of its emulated time; its header is true also when
// the run is killed.
#include "chip_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "chip_log_reader.h"
#include "machine.h"
#include "opl2.h"
#include "pc.h"
#include "test_files.h"

namespace {

void opl(uint8_t r, uint8_t v) {
    outp(0x388, r);
    outp(0x389, v);
}

// Writes at awkward moments: two in one wait unit, short and odd gaps, a gap longer than one
// VGM wait (65535 samples) and than 256 of the DRO's long delays (65536 ms), a write right
// after it. Idle time and port accesses keep every time a whole number of nanoseconds, so the
// bus record's times are the chip's.
int chip_program() {
    pc::Machine& m = *pc::Machine::current();
    opl(0x01, 0x20);
    opl(0x01, 0x00);
    for (int i = 0; i < 300; ++i) {
        opl(uint8_t(0x20 + i % 22), uint8_t(i));
        if (i % 7 == 0) m.run_for_ns(uint64_t(i) * 123'457);
        if (i % 50 == 0) m.run_for_ns(300'000'000);
    }
    m.run_for_ns(70'000'000'000);
    opl(0xB0, 0x31);
    m.run_for_ns(1'500'000);
    opl(0xB0, 0x11);
    m.run_for_ns(2'000'000);
    return 0;
}

// The register writes the bus recorder saw, each with its wait unit.
std::vector<test_files::ChipWrite> bus_writes(const pc::Recorder& rec, uint32_t rate) {
    std::vector<test_files::ChipWrite> out;
    uint8_t index = 0;
    for (const pc::Access& a : rec.port_writes()) {
        if (a.address == 0x388) index = uint8_t(a.value);
        if (a.address == 0x389) out.push_back({index, uint8_t(a.value), host::ChipLog::unit_of(a.time_ns * 1000, rate)});
    }
    return out;
}

struct LogCase {
    const char* file;
    uint32_t rate;
};

TEST(ChipLog, ReadBackGivesTheBusWritesInOrderAtTheirQuantisedTimes) {
    for (const LogCase& c : {LogCase{"run.vgm", host::ChipLog::vgm_rate}, LogCase{"RUN.DRO", host::ChipLog::dro_rate}}) {
        SCOPED_TRACE(c.file);
        test_files::TempDir dir;
        const std::string path = dir.path(c.file);
        pc::Machine m;
        pc::CurrentMachine current(m);
        m.recorder().ports_only = true;
        m.recorder().start();
        host::ChipLog log;
        std::string error;
        ASSERT_TRUE(log.open(path, error)) << error;
        m.opl()->on_write = [&log](uint8_t r, uint8_t v, uint64_t t) { log.write(r, v, t); };
        m.run_program(chip_program);
        const uint64_t end_ps = m.now_ps();
        ASSERT_TRUE(log.close(end_ps, error)) << error;

        std::vector<test_files::ChipWrite> want = bus_writes(m.recorder(), c.rate);
        ASSERT_EQ(want.size(), 304u);
        EXPECT_EQ(want[0].unit, want[1].unit);  // the case of two writes in one unit is there
        // A DRO holds only the registers the chip has (0x26, 0x27, 0x2E, 0x2F are none).
        if (c.rate == host::ChipLog::dro_rate)
            std::erase_if(want, [](const test_files::ChipWrite& w) { return !host::ChipLog::opl2_has_register(w.reg); });
        const std::vector<uint8_t> bytes = test_files::read_bytes(path);
        const test_files::ChipLogRead r =
            c.rate == host::ChipLog::vgm_rate ? test_files::read_vgm(bytes) : test_files::read_dro(bytes);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.writes, want);
        EXPECT_EQ(r.end_unit, host::ChipLog::unit_of(end_ps, c.rate));
        EXPECT_EQ(r.header_units, r.end_unit);
        if (c.rate == host::ChipLog::vgm_rate) {
            EXPECT_EQ(r.version, 0x151u);
            EXPECT_EQ(r.clock, 3579545u);
            EXPECT_TRUE(r.ended);
            EXPECT_EQ(r.header_count, bytes.size());
        } else {
            EXPECT_EQ(r.version, 2u);
        }
    }
}

TEST(ChipLog, UnitOfLongTimesDoesNotOverflow) {
    // 10 hours: the product with the rate passes 2^64 picoseconds.
    const uint64_t t = 36'000'000'000'000'000;
    EXPECT_EQ(host::ChipLog::unit_of(t, 44100), 36000ull * 44100);
    EXPECT_EQ(host::ChipLog::unit_of(t + 22'675'737, 44100), 36000ull * 44100 + 1);  // just past 1/44100 s
    EXPECT_EQ(host::ChipLog::unit_of(t + 22'675'736, 44100), 36000ull * 44100);
    EXPECT_EQ(host::ChipLog::unit_of(999'999'999, 1000), 0u);
}

// Logs `writes` register writes a microsecond apart and is killed before closing the log.
[[noreturn]] void log_and_get_killed(const std::string& path, int writes) {
    host::ChipLog log;
    std::string error;
    if (!log.open(path, error)) std::_Exit(1);
    for (int i = 0; i < writes; ++i) log.write(uint8_t(0xA0 + i % 9), uint8_t(i), uint64_t(i) * 1'000'000 * 250);
    std::raise(SIGKILL);
    std::_Exit(2);
}

TEST(ChipLogDeathTest, KilledRunLeavesAHeaderTrueToWhatIsInTheFile) {
    for (const char* name : {"k.vgm", "k.dro"}) {
        SCOPED_TRACE(name);
        test_files::TempDir dir;
        const std::string path = dir.path(name);
        const int writes = 20000;
        EXPECT_EXIT(log_and_get_killed(path, writes), testing::KilledBySignal(SIGKILL), "");
        const std::vector<uint8_t> bytes = test_files::read_bytes(path);
        const bool vgm = std::string(name) == "k.vgm";
        const test_files::ChipLogRead r = vgm ? test_files::read_vgm(bytes) : test_files::read_dro(bytes);
        ASSERT_TRUE(r.ok) << r.error;
        // All but the last block: a VGM write with its wait is 4 bytes, a DRO one 4 too.
        EXPECT_GE(r.writes.size(), size_t(writes) - host::ChipLog::block_bytes / 4);
        EXPECT_EQ(r.header_units, r.end_unit);
        if (vgm) {
            EXPECT_EQ(r.header_count, bytes.size());
        }
        for (size_t i = 0; i < r.writes.size(); ++i)
            ASSERT_EQ(r.writes[i], (test_files::ChipWrite{uint8_t(0xA0 + i % 9), uint8_t(i),
                                                          host::ChipLog::unit_of(uint64_t(i) * 250'000'000,
                                                                                 vgm ? 44100 : 1000)}));
    }
}

TEST(ChipLog, DroNamesTheChipsRegistersAndLeavesOutTheRest) {
    // The registers of an OPL2, as its data sheet lists them.
    std::vector<uint8_t> chip = {0x01, 0x02, 0x03, 0x04, 0x08, 0xBD};
    for (uint8_t base : {0x20, 0x40, 0x60, 0x80, 0xE0})
        for (uint8_t slot : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19, 20, 21})
            chip.push_back(uint8_t(base + slot));
    for (uint8_t base : {0xA0, 0xB0, 0xC0})
        for (uint8_t ch = 0; ch < 9; ++ch) chip.push_back(uint8_t(base + ch));
    std::sort(chip.begin(), chip.end());
    ASSERT_EQ(chip.size(), host::ChipLog::dro_registers);
    for (int r = 0; r < 256; ++r)
        EXPECT_EQ(host::ChipLog::opl2_has_register(uint8_t(r)), std::binary_search(chip.begin(), chip.end(), uint8_t(r)))
            << r;

    test_files::TempDir dir;
    for (const char* name : {"all.dro", "all.vgm"}) {
        SCOPED_TRACE(name);
        host::ChipLog log;
        std::string error;
        ASSERT_TRUE(log.open(dir.path(name), error)) << error;
        for (int r = 255; r >= 0; --r) log.write(uint8_t(r), uint8_t(r ^ 0x5A), 0);
        ASSERT_TRUE(log.close(1'000'000'000'000, error)) << error;
        const std::vector<uint8_t> bytes = test_files::read_bytes(dir.path(name));
        const bool dro = std::string(name) == "all.dro";
        const test_files::ChipLogRead r = dro ? test_files::read_dro(bytes) : test_files::read_vgm(bytes);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<test_files::ChipWrite> want;
        for (int reg = 255; reg >= 0; --reg)
            if (!dro || std::binary_search(chip.begin(), chip.end(), uint8_t(reg)))
                want.push_back({uint8_t(reg), uint8_t(reg ^ 0x5A), 0});
        EXPECT_EQ(r.writes, want);
        EXPECT_EQ(r.end_unit, dro ? 1000u : 44100u);
    }
}

TEST(ChipLog, CannotOpenIsOneLineWithTheReason) {
    host::ChipLog log;
    std::string error;
    EXPECT_FALSE(log.open("/nonexistent-dir/x.vgm", error));
    EXPECT_EQ(error, "cannot write /nonexistent-dir/x.vgm: No such file or directory");
    EXPECT_FALSE(log.open("/dev/full", error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
}

}  // namespace
