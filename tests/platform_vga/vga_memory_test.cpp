// Video memory: latches, write modes 0-3 with rotation, logical operation, set/reset and bit
// mask, read modes 0 and 1, and chain-4 / planar / odd-even addressing.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "vga_fixture.h"
#include "case_names.h"

namespace {

using vgatest::Bus;
using Planes = std::array<uint8_t, 4>;

// These tests set up the VGA through its ports, then read and write video memory as the CPU would.
// The helpers put and at go straight to the planes instead, so preparing and checking memory does
// not disturb the latches. Every test starts in planar addressing with all planes writable and
// write and read mode 0, and changes only the registers it is about. Where latches matter, a CPU
// read has to come before the write that uses them.
class VgaMemory : public ::testing::Test {
protected:
    std::unique_ptr<pc::Vga> vga = std::make_unique<pc::Vga>();
    // Refers to the device that vga owns, so it must be declared after it.
    Bus bus{*vga};

    void SetUp() override {
        bus.seq(4, 0x06);      // planar: chain-4 and odd/even off
        bus.seq(2, 0x0F);
        // Zero selects both write mode 0 and read mode 0, since one register holds the two fields.
        bus.gc(5, 0x00);
    }
    // Bypasses the map mask, write mode and bit mask; bytes are given plane 0 first.
    void put(uint16_t offset, Planes bytes) {
        for (int p = 0; p < 4; ++p) vga->plane(p)[offset] = bytes[p];
    }
    Planes at(uint16_t offset) const {
        return {vga->plane(0)[offset], vga->plane(1)[offset], vga->plane(2)[offset], vga->plane(3)[offset]};
    }
};

TEST_F(VgaMemory, EveryReadLoadsAllFourLatchesAndWriteMode1CopiesThem) {
    put(0x1234, {0x11, 0x22, 0x33, 0x44});
    put(0x4000, {0xAA, 0xAA, 0xAA, 0xAA});
    // The returned value is of no interest: the read is made for its side effect on the latches.
    vga->mem_read8(0x1234);
    EXPECT_EQ((Planes{vga->latch(0), vga->latch(1), vga->latch(2), vga->latch(3)}), (Planes{0x11, 0x22, 0x33, 0x44}));

    bus.gc(5, 0x01);
    bus.gc(8, 0x00);           // the bit mask does not apply in write mode 1
    bus.seq(2, 0x0B);          // plane 2 is not written
    // Write mode 1 ignores the CPU's byte, so 0x5A must appear nowhere. Plane 2 keeps its 0xAA
    // because map mask 0x0B is binary 1011.
    vga->mem_write8(0x4000, 0x5A);
    EXPECT_EQ(at(0x4000), (Planes{0x11, 0x22, 0xAA, 0x44}));
}

// One write and the registers that shape it. In rotate, the low three bits are the rotation count
// and bits 3-4 the logical operation: 0x11 means rotate by 1, then OR. The latches and expected
// bytes are listed plane 0 first.
struct WriteCase {
    const char* name;
    uint8_t mode, rotate, set_reset, enable_sr, bit_mask;
    Planes latches;
    uint8_t value;
    Planes expected;
};

// Uses WithParamInterface because VgaMemory already derives from testing::Test; TestWithParam
// would bring in a second copy of that base.
class VgaWriteModes : public VgaMemory, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(VgaWriteModes, CombineValueLatchesAndRegisters) {
    const WriteCase& c = GetParam();
    put(0x0100, c.latches);
    // Loads the latches from one address while the write goes to another. The put that follows
    // does not go through the CPU path, so they keep these values.
    vga->mem_read8(0x0100);
    put(0x0200, {0xEE, 0xEE, 0xEE, 0xEE});   // what is in memory must not matter, only the latches
    bus.gc(5, c.mode);
    bus.gc(3, c.rotate);
    bus.gc(0, c.set_reset);
    bus.gc(1, c.enable_sr);
    bus.gc(8, c.bit_mask);
    vga->mem_write8(0x0200, c.value);
    EXPECT_EQ(at(0x0200), c.expected) << c.name;
}

// In mode 0 the value is rotated, replaced by set/reset where enabled, combined with the latch,
// and then masked, with latch bits filling the masked-out places. XOR under mask 0x0F on plane 0:
// 0xAA ^ 0xFF = 0x55, of which 0x05 is kept and 0xF0 comes from the latch, giving 0xF5. Mode 3
// takes its colour from set/reset even with the enable register at 0, and its mask is 0x3C & 0xF0
// = 0x30, so plane 3 with latch 0xFF and colour bit 0 becomes 0xCF.
INSTANTIATE_TEST_SUITE_P(
    Cases, VgaWriteModes,
    ::testing::Values(
        WriteCase{"replace, full mask", 0, 0x00, 0, 0, 0xFF, {1, 2, 3, 4}, 0x5A, {0x5A, 0x5A, 0x5A, 0x5A}},
        WriteCase{"replace, mask keeps latch bits", 0, 0x00, 0, 0, 0xF0, {0x0F, 0x03, 0xFF, 0x00}, 0xA5,
                  {0xAF, 0xA3, 0xAF, 0xA0}},
        WriteCase{"bit mask 0 writes the latches", 0, 0x00, 0, 0, 0x00, {0x12, 0x34, 0x56, 0x78}, 0xFF,
                  {0x12, 0x34, 0x56, 0x78}},
        WriteCase{"AND", 0, 0x08, 0, 0, 0xFF, {0x3C, 0xF0, 0x0F, 0xFF}, 0x0F, {0x0C, 0x00, 0x0F, 0x0F}},
        WriteCase{"OR", 0, 0x10, 0, 0, 0xFF, {0x30, 0x00, 0x81, 0xFF}, 0x03, {0x33, 0x03, 0x83, 0xFF}},
        WriteCase{"XOR under a mask", 0, 0x18, 0, 0, 0x0F, {0xFF, 0x00, 0xAA, 0x0F}, 0xAA, {0xF5, 0x0A, 0xA0, 0x05}},
        WriteCase{"rotate right 4", 0, 0x04, 0, 0, 0xFF, {0, 0, 0, 0}, 0x12, {0x21, 0x21, 0x21, 0x21}},
        WriteCase{"rotate right 1, then OR", 0, 0x11, 0, 0, 0xFF, {0x40, 0, 0, 0}, 0x03, {0xC1, 0x81, 0x81, 0x81}},
        WriteCase{"set/reset on all planes", 0, 0x00, 0x05, 0x0F, 0xFF, {0x11, 0x22, 0x33, 0x44}, 0x5A,
                  {0xFF, 0x00, 0xFF, 0x00}},
        WriteCase{"set/reset enabled on planes 0-1 only", 0, 0x00, 0x0D, 0x03, 0xFF, {0, 0, 0, 0}, 0x5A,
                  {0xFF, 0x00, 0x5A, 0x5A}},
        WriteCase{"set/reset under a mask", 0, 0x00, 0x0F, 0x0F, 0x3C, {0x81, 0x00, 0xFF, 0x42}, 0x00,
                  {0xBD, 0x3C, 0xFF, 0x7E}},
        WriteCase{"mode 2: value bits give colours", 2, 0x00, 0, 0, 0xFF, {0, 0, 0, 0}, 0x09, {0xFF, 0x00, 0x00, 0xFF}},
        WriteCase{"mode 2 under a mask, XOR", 2, 0x18, 0, 0, 0xF0, {0xFF, 0x0F, 0x00, 0xF0}, 0x03,
                  {0x0F, 0xFF, 0x00, 0xF0}},
        WriteCase{"mode 3: rotated value ANDs the mask", 3, 0x00, 0x06, 0x00, 0xF0, {0x00, 0x00, 0xFF, 0xFF}, 0x3C,
                  {0x00, 0x30, 0xFF, 0xCF}},
        WriteCase{"mode 3 with rotation", 3, 0x02, 0x0F, 0x00, 0xFF, {0, 0, 0, 0}, 0x03, {0xC0, 0xC0, 0xC0, 0xC0}}),
    case_names::readable);

TEST_F(VgaMemory, MapMaskChoosesThePlanesWritten) {
    put(0x10, {0, 0, 0, 0});
    for (uint8_t mask : {0x01, 0x06, 0x08, 0x00}) {
        bus.seq(2, mask);
        // Each value carries its own mask, so the result shows which write reached which plane.
        // The last one, 0x80 under mask 0, must reach none.
        vga->mem_write8(0x10, mask | 0x80);
    }
    EXPECT_EQ(at(0x10), (Planes{0x81, 0x86, 0x86, 0x88}));
}

TEST_F(VgaMemory, ReadMapSelectPicksThePlaneInReadMode0) {
    put(0x7777, {0xA0, 0xA1, 0xA2, 0xA3});
    for (uint8_t p = 0; p < 4; ++p) {
        bus.gc(4, p);
        EXPECT_EQ(vga->mem_read8(0x7777), 0xA0 + p);
    }
}

TEST_F(VgaMemory, ReadMode1ComparesEveryPixelWithTheColour) {
    // Pixels (bit 7 .. bit 0) of the byte, colours 0-15 as plane bits: 0,1,2,3,4,5,15,15.
    put(0x20, {0x57, 0x33, 0x0F, 0x03});
    // Bit 3 selects read mode 1, which returns one bit per pixel, set where the colour matches.
    bus.gc(5, 0x08);
    // A set bit in dont_care means that plane is compared; a clear one leaves it out. With
    // 0x01/0x01 only plane 0 counts, so its byte 0x57 comes back, and with no plane compared every
    // pixel matches. Colour 4 under 0x07 finds only the pixel at bit 3, since 15 has 7 in its low
    // three bits.
    struct { uint8_t colour, dont_care, expected; } cases[] = {
        {0x00, 0x0F, 0x80}, {0x05, 0x0F, 0x04}, {0x0F, 0x0F, 0x03},
        {0x01, 0x01, 0x57}, {0x00, 0x00, 0xFF}, {0x04, 0x07, 0x08},
    };
    for (auto c : cases) {
        bus.gc(2, c.colour);
        bus.gc(7, c.dont_care);
        EXPECT_EQ(vga->mem_read8(0x20), c.expected) << int(c.colour) << "/" << int(c.dont_care);
    }
}

// plane_offset is where the byte lands inside a plane. It can differ from the CPU's offset,
// because some modes use the low address bits to choose the plane.
struct AddressCase {
    uint8_t memory_mode;
    uint16_t offset;
    int plane;
    uint16_t plane_offset;
};

TEST_F(VgaMemory, Chain4AndPlanarAddressing) {
    // Chain-4 (0x0E) takes the plane from the low two bits and clears them in the offset: 0xF9FF
    // goes to plane 3 at 0xF9FC. Odd/even (0x02) does the same with bit 0 alone, so offset 1 lands
    // at 0 in planes 1 and 3. Planar (0x06) passes the offset through unchanged.
    const AddressCase cases[] = {
        {0x0E, 0x0000, 0, 0x0000}, {0x0E, 0x0001, 1, 0x0000}, {0x0E, 0x0006, 2, 0x0004},
        {0x0E, 0xF9FF, 3, 0xF9FC}, {0x06, 0x0001, -1, 0x0001}, {0x06, 0xFFFF, -1, 0xFFFF},
        {0x02, 0x0001, -2, 0x0000}, {0x02, 0x0102, -3, 0x0102},
    };
    for (const AddressCase& c : cases) {
        // Clears what the previous case wrote, so a 0x77 found below belongs to this one.
        vga->fill_planes(0x0F, 0);
        bus.seq(4, c.memory_mode);
        vga->mem_write8(c.offset, 0x77);
        // plane -1: all planes; -2: the odd planes; -3: the even planes.
        for (int p = 0; p < 4; ++p) {
            const bool hit = c.plane == -1 || c.plane == p || (c.plane == -2 && (p & 1)) || (c.plane == -3 && !(p & 1));
            EXPECT_EQ(vga->plane(p)[c.plane_offset], hit ? 0x77 : 0) << "mode " << int(c.memory_mode) << " offset "
                                                                      << c.offset << " plane " << p;
        }
        // The read must apply the same mapping as the write to find the byte again.
        EXPECT_EQ(vga->mem_read8(c.offset), 0x77);
    }
}

TEST_F(VgaMemory, Chain4WritesHonourTheMapMask) {
    bus.seq(4, 0x0E);
    bus.seq(2, 0x0D);          // plane 1 off
    // The four addresses go to planes 0 to 3, all at plane offset 0. The write of 0x11 is dropped
    // by the mask; nothing is put there first, so the expected 0 relies on a new device starting
    // with zeroed memory.
    for (uint16_t a = 0; a < 4; ++a) vga->mem_write8(a, uint8_t(0x10 + a));
    EXPECT_EQ(at(0), (Planes{0x10, 0x00, 0x12, 0x13}));
}

}  // namespace
