// The block operations against the loops of single accesses they stand for: the same planes and
// latches, the same end time, the interrupts between the same two bytes (a handler that moves
// the Map Mask shows where they fall), and with the recorder on the same accesses.
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "recorder.h"
#include "vga.h"

namespace {

enum class Op { Write, Fill, LatchCopy };

struct BlockCase {
    std::string name;
    uint8_t mode;                     // BIOS mode
    bool unchain;                     // planar (chain-4 and odd/even off)
    uint8_t write_mode;               // GC 5
    uint8_t bit_mask;                 // GC 8
    Op op;
    uint16_t to, from;
    uint32_t count;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Every interrupt turns one more plane off (and all on again after the last).
uint8_t mask = 0x0F;
void map_mask_walker() {
    mask = mask == 0x01 ? 0x0F : uint8_t(mask >> 1);
    outpw(0x3C4, uint16_t(mask << 8 | 0x02));
    outp(0x20, 0x20);
}

struct Outcome {
    std::vector<uint8_t> planes;
    std::array<uint8_t, 4> latches{};
    uint64_t end_ps = 0;
    std::vector<pc::Access> log;
};

Outcome run(const BlockCase& c, bool block, bool record) {
    pc::Machine m(core_test::quiet());
    pc::CurrentMachine guard(m);
    bios_set_mode(c.mode);
    mask = 0x0F;
    if (c.unchain) {
        outpw(0x3C4, 0x0604);         // memory mode: planar
    }
    outpw(0x3C4, 0x0F02);
    for (int p = 0; p < 4; ++p)       // something to copy and to keep
        for (int a = 0; a < 65536; ++a) m.vga().plane(p)[a] = uint8_t(a * 7 + p * 61);
    outpw(0x3CE, uint16_t(c.write_mode << 8 | 0x05));
    outpw(0x3CE, uint16_t(c.bit_mask << 8 | 0x08));
    dos_set_vector(8, isr_address(map_mask_walker));
    outp(0x43, 0x36);                 // about every 50 us: many cuts in a run
    outp(0x40, 60);
    outp(0x40, 0);
    std::vector<uint8_t> bytes(c.count);
    for (uint32_t i = 0; i < c.count; ++i) bytes[i] = uint8_t(i * 13 + 5);
    if (record) m.recorder().start();
    switch (c.op) {
    case Op::Write:
        if (block) vmem_write_block(c.to, bytes.data(), c.count);
        else
            for (uint32_t i = 0; i < c.count; ++i) vmem_write8(uint16_t(c.to + i), bytes[i]);
        break;
    case Op::Fill:
        if (block) vmem_fill(c.to, 0xA5, c.count);
        else
            for (uint32_t i = 0; i < c.count; ++i) vmem_write8(uint16_t(c.to + i), 0xA5);
        break;
    case Op::LatchCopy:
        if (block) vmem_latch_copy(c.to, c.from, c.count);
        else
            for (uint32_t i = 0; i < c.count; ++i) {
                (void)vmem_read8(uint16_t(c.from + i));
                vmem_write8(uint16_t(c.to + i), 0);
            }
        break;
    }
    Outcome o;
    for (int p = 0; p < 4; ++p) {
        o.planes.resize(size_t(p + 1) * 65536);
        m.vga().read_plane(p, &o.planes[size_t(p) * 65536]);
    }
    for (int p = 0; p < 4; ++p) o.latches[p] = m.vga().latch(p);
    o.end_ps = m.now_ps();
    o.log = m.recorder().log();
    return o;
}

class Block : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Block, IsTheLoopOfSingleAccesses) {
    const BlockCase& c = GetParam();
    const Outcome loop = run(c, false, true);
    const Outcome fast = run(c, true, false);
    EXPECT_TRUE(fast.planes == loop.planes);
    EXPECT_EQ(fast.latches, loop.latches);
    EXPECT_EQ(fast.end_ps, loop.end_ps);
    const Outcome recorded = run(c, true, true);
    ASSERT_EQ(recorded.log.size(), loop.log.size());
    for (size_t i = 0; i < loop.log.size(); ++i) {
        EXPECT_EQ(recorded.log[i].time_ns, loop.log[i].time_ns) << i;
        EXPECT_EQ(recorded.log[i].address, loop.log[i].address) << i;
        EXPECT_EQ(recorded.log[i].value, loop.log[i].value) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Block,
    ::testing::Values(
        BlockCase{"Chain4Write", 0x13, false, 0, 0xFF, Op::Write, 3, 0, 64000},
        BlockCase{"Chain4WriteWrapsAt64K", 0x13, false, 0, 0xFF, Op::Write, 0xFFF1, 0, 70000},
        BlockCase{"Chain4Fill", 0x13, false, 0, 0xFF, Op::Fill, 0, 0, 20000},
        BlockCase{"PlanarWrite", 0x13, true, 0, 0xFF, Op::Write, 100, 0, 30000},
        BlockCase{"PlanarFillWraps", 0x13, true, 0, 0xFF, Op::Fill, 0xF000, 0, 9000},
        BlockCase{"PlanarWriteMode2", 0x13, true, 2, 0x3C, Op::Write, 0, 0, 5000},
        BlockCase{"OddEvenTextWrite", 0x03, false, 0, 0xFF, Op::Write, 0, 0, 4000},
        BlockCase{"LatchCopyOverlappingForward", 0x13, true, 0, 0x00, Op::LatchCopy, 1000, 990, 20000},
        BlockCase{"LatchCopyWriteMode1", 0x13, true, 1, 0xFF, Op::LatchCopy, 0, 40000, 20000},
        BlockCase{"LatchCopyBitMaskKept", 0x13, true, 0, 0x0F, Op::LatchCopy, 0, 40000, 3000}),
    [](const ::testing::TestParamInfo<BlockCase>& i) { return i.param.name; });

}  // namespace
