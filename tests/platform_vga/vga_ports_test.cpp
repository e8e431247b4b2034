// Register ports: the DAC's indices and auto-increment, the attribute controller's flip-flop,
// the CRTC write protection and the index/data pairs.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "vga_fixture.h"

namespace {

using vgatest::Bus;
using Rgb = std::array<uint8_t, 3>;

class VgaPorts : public ::testing::Test {
protected:
    std::unique_ptr<pc::Vga> vga = std::make_unique<pc::Vga>();
    Bus bus{*vga};
};

TEST_F(VgaPorts, DacWritesAdvanceAfterThreeComponentsAndKeepSixBits) {
    vga->set_dac(12, 0, 0, 0);
    bus.out(0x3C8, 10);
    for (uint8_t v : {0x01, 0x7F, 0xC5, 0x3F, 0x40, 0xFF, 0x2A}) bus.out(0x3C9, v);
    EXPECT_EQ(vga->dac(10), (Rgb{0x01, 0x3F, 0x05}));
    EXPECT_EQ(vga->dac(11), (Rgb{0x3F, 0x00, 0x3F}));
    EXPECT_EQ(bus.in(0x3C8), 12);                 // one component of entry 12 is pending
    EXPECT_EQ(vga->dac(12), (Rgb{0, 0, 0}));      // and not yet stored

    // A new write index starts a fresh entry.
    bus.out(0x3C8, 12);
    for (uint8_t v : {7, 8, 9}) bus.out(0x3C9, v);
    EXPECT_EQ(vga->dac(12), (Rgb{7, 8, 9}));

    // The index wraps from 255 to 0.
    bus.out(0x3C8, 255);
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) bus.out(0x3C9, v);
    EXPECT_EQ(vga->dac(255), (Rgb{1, 2, 3}));
    EXPECT_EQ(vga->dac(0), (Rgb{4, 5, 6}));
}

TEST_F(VgaPorts, DacReadIndexIsSeparateFromTheWriteIndex) {
    vga->set_dac(40, 1, 2, 3);
    vga->set_dac(41, 4, 5, 6);
    bus.out(0x3C8, 100);
    bus.out(0x3C9, 33);                           // a pending component of entry 100
    bus.out(0x3C7, 40);
    EXPECT_EQ(bus.in(0x3C7), 3);                  // the DAC is in read state
    std::array<uint8_t, 6> got{};
    for (auto& g : got) g = bus.in(0x3C9);
    EXPECT_EQ(got, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bus.in(0x3C9), vga->dac(42)[0]);    // reading goes on with entry 42
    bus.out(0x3C8, 100);
    EXPECT_EQ(bus.in(0x3C7), 0);
    EXPECT_EQ(bus.in(0x3C8), 100);
}

// One address register serves both directions: setting the read index fetches that entry and
// moves the address on at once, so the write index port then reads the index + 1, and it moves
// again with every entry read.
TEST_F(VgaPorts, ReadIndexFetchesAheadOnTheSharedAddress) {
    struct { uint8_t index; int reads; uint8_t address; } cases[] = {
        {40, 0, 41}, {40, 2, 41}, {40, 3, 42}, {40, 7, 43}, {255, 0, 0}, {255, 3, 1},
    };
    for (auto c : cases) {
        bus.out(0x3C7, c.index);
        for (int i = 0; i < c.reads; ++i) bus.in(0x3C9);
        EXPECT_EQ(bus.in(0x3C8), c.address) << "index " << int(c.index) << " after " << c.reads << " reads";
    }
    bus.out(0x3C8, 40);                           // the write index is the address itself
    EXPECT_EQ(bus.in(0x3C8), 40);
}

TEST_F(VgaPorts, PelMaskReadsBack) {
    bus.out(0x3C6, 0x3C);
    EXPECT_EQ(bus.in(0x3C6), 0x3C);
    EXPECT_EQ(vga->dac_mask(), 0x3C);
}

TEST_F(VgaPorts, AttributeFlipFlopAlternatesAndInputStatusResetsIt) {
    bus.in(0x3DA);
    bus.out(0x3C0, 0x33);                         // index 13h, display enabled
    EXPECT_TRUE(vga->attr_flipflop_data());
    bus.out(0x3C0, 0x04);                         // data
    EXPECT_EQ(vga->attr(0x13), 0x04);
    EXPECT_EQ(bus.in(0x3C0), 0x33);               // the index with its bit 5
    EXPECT_EQ(bus.in(0x3C1), 0x04);
    bus.out(0x3C0, 0x30);                         // index again (flip-flop came back)
    bus.out(0x3C0, 0x4F);
    EXPECT_EQ(vga->attr(0x10), 0x4F);

    bus.out(0x3C0, 0x32);                         // index 12h; the next write would be data...
    bus.in(0x3DA);                                // ...but the status read resets the flip-flop
    bus.out(0x3C0, 0x31);                         // so this is an index
    bus.out(0x3C0, 0x07);
    EXPECT_EQ(vga->attr(0x11), 0x07);
    EXPECT_NE(vga->attr(0x12), 0x31);
}

TEST_F(VgaPorts, CrtcWriteProtectionCoversRegisters0To7ButLineCompareBit8) {
    bus.crtc(0x11, uint8_t(bus.crtc_read(0x11) & 0x7F));
    for (uint8_t i = 0; i <= 0x18; ++i) {
        if (i != 0x11) bus.crtc(i, 0x00);
    }
    bus.crtc(0x11, 0x8E);                         // protect
    struct { uint8_t index, value, expected; } cases[] = {
        {0x00, 0x5F, 0x00}, {0x04, 0x54, 0x00}, {0x06, 0xBF, 0x00},
        {0x07, 0xFF, 0x10}, {0x09, 0x41, 0x41}, {0x0C, 0x12, 0x12},
        {0x13, 0x2D, 0x2D}, {0x18, 0xC8, 0xC8},
    };
    for (auto c : cases) {
        bus.crtc(c.index, c.value);
        EXPECT_EQ(bus.crtc_read(c.index), c.expected) << "register " << int(c.index);
    }
    bus.crtc(0x07, 0x00);                         // bit 4 can be cleared again
    EXPECT_EQ(vga->crtc(0x07), 0x00);

    bus.crtc(0x11, 0x0E);                         // unprotect: everything is writable
    bus.crtc(0x00, 0x5F);
    bus.crtc(0x07, 0xFF);
    EXPECT_EQ(vga->crtc(0x00), 0x5F);
    EXPECT_EQ(vga->crtc(0x07), 0xFF);
}

TEST_F(VgaPorts, IndexDataPairsAndMiscReadBack) {
    bus.seq(2, 0x05);
    bus.gc(4, 0x02);
    bus.out(0x3C2, 0xE7);
    EXPECT_EQ(bus.in(0x3C5), 0x05);
    EXPECT_EQ(bus.in(0x3C4), 2);
    EXPECT_EQ(bus.in(0x3CF), 0x02);
    EXPECT_EQ(bus.in(0x3CE), 4);
    EXPECT_EQ(bus.in(0x3CC), 0xE7);
}

// Misc bit 0 moves the CRTC and Input Status 1 between the colour (0x3Dx) and the monochrome
// (0x3Bx) addresses; the other set does not answer.
TEST_F(VgaPorts, MiscBit0ChoosesTheCrtcAddresses) {
    struct { uint8_t misc; uint16_t index_port, data_port, status_port, dead_data, dead_status; } cases[] = {
        {0x67, 0x3D4, 0x3D5, 0x3DA, 0x3B5, 0x3BA},
        {0x66, 0x3B4, 0x3B5, 0x3BA, 0x3D5, 0x3DA},
    };
    for (auto c : cases) {
        bus.out(0x3C2, c.misc);
        bus.out(c.index_port, 0x0C);
        bus.out(c.data_port, 0x9A);
        EXPECT_EQ(vga->crtc(0x0C), 0x9A) << int(c.misc);
        EXPECT_EQ(bus.in(c.data_port), 0x9A) << int(c.misc);
        bus.out(c.dead_data, 0x11);                   // lost
        EXPECT_EQ(vga->crtc(0x0C), 0x9A) << int(c.misc);
        EXPECT_EQ(bus.in(c.dead_data), 0xFF) << int(c.misc);
        EXPECT_EQ(bus.in(c.dead_status), 0xFF) << int(c.misc);
        bus.out(0x3C0, 0x31);                         // the flip-flop is in the data state now
        bus.in(c.dead_status);                        // a dead status port does not reset it
        EXPECT_TRUE(vga->attr_flipflop_data()) << int(c.misc);
        bus.in(c.status_port);
        EXPECT_FALSE(vga->attr_flipflop_data()) << int(c.misc);
        bus.out(0x3D4, 0x0C);                         // for the next case
        bus.out(0x3B4, 0x0C);
        vga->set_crtc(0x0C, 0);
    }
}

}  // namespace
