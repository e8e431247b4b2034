// Every way a program writes the screen shows in the next picture. The machine hands the last
// picture on again while the VGA counts no change, so a write path that forgot to count one
// would leave the window showing a stale picture (and a digest hashing it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"
#include "clock.h"
#include "machine.h"
#include "pc.h"
#include "vga.h"

namespace {

struct WritePath {
    std::string name;
    bool planar;                   // chain-4 off, byte addressing (the planar library's modes)
    void (*set_up)(pc::Machine&);  // registers and source bytes, before the first picture
    void (*write)(pc::Machine&);   // the write under test, between two pictures
};

void nothing(pc::Machine&) {}
void gc(uint8_t index, uint8_t value) { outpw(0x3CE, uint16_t(value << 8 | index)); }
// Source bytes for the copies through the latches, far below the visible rows.
void source_at_40000(pc::Machine& m) { m.vga().fill_planes(0x0F, 0x5A, 40000, 4000); }

const WritePath kPaths[] = {
    {"chain4_write8", false, nothing, [](pc::Machine&) { vmem_write8(100, 9); }},
    {"chain4_write16", false, nothing, [](pc::Machine&) { vmem_write16(100, 0x0909); }},
    {"chain4_far_write", false, nothing,
     [](pc::Machine&) {
         far_write8(FarAddr{0xA000, 100}, 9);
     }},
    {"chain4_block", false, nothing,
     [](pc::Machine&) {
         const std::vector<uint8_t> bytes(3000, 9);
         vmem_write_block(0, bytes.data(), uint32_t(bytes.size()));
     }},
    {"chain4_fill", false, nothing, [](pc::Machine&) { vmem_fill(0, 9, 3000); }},
    {"chain4_fill_map_mask", false, [](pc::Machine&) { outpw(0x3C4, 0x0502); },
     [](pc::Machine&) { vmem_fill(0, 9, 3000); }},
    {"planar_write8", true, nothing, [](pc::Machine&) { vmem_write8(100, 0xFF); }},
    {"planar_write_mode0_bit_mask", true, [](pc::Machine&) { gc(8, 0x0F); },
     [](pc::Machine&) { vmem_write8(100, 0xFF); }},
    {"planar_write_mode0_set_reset", true,
     [](pc::Machine&) {
         gc(0, 0x03);
         gc(1, 0x0F);
     },
     [](pc::Machine&) { vmem_write8(100, 0); }},
    {"planar_write_mode1", true,
     [](pc::Machine& m) {
         source_at_40000(m);
         gc(5, 1);
     },
     [](pc::Machine&) {
         (void)vmem_read8(40000);
         vmem_write8(100, 0);
     }},
    {"planar_write_mode2", true, [](pc::Machine&) { gc(5, 2); }, [](pc::Machine&) { vmem_write8(100, 5); }},
    {"planar_write_mode3", true,
     [](pc::Machine&) {
         gc(5, 3);
         gc(0, 0x06);
     },
     [](pc::Machine&) { vmem_write8(100, 0xFF); }},
    {"planar_block", true, nothing,
     [](pc::Machine&) {
         const std::vector<uint8_t> bytes(3000, 0x3C);
         vmem_write_block(0, bytes.data(), uint32_t(bytes.size()));
     }},
    {"planar_block_mode2", true, [](pc::Machine&) { gc(5, 2); },
     [](pc::Machine&) {
         const std::vector<uint8_t> bytes(3000, 6);
         vmem_write_block(0, bytes.data(), uint32_t(bytes.size()));
     }},
    {"planar_fill", true, nothing, [](pc::Machine&) { vmem_fill(0, 0x3C, 3000); }},
    {"planar_fill_map_mask", true, [](pc::Machine&) { outpw(0x3C4, 0x0302); },
     [](pc::Machine&) { vmem_fill(0, 0x3C, 3000); }},
    {"planar_fill_mode3", true,
     [](pc::Machine&) {
         gc(5, 3);
         gc(0, 0x0C);
     },
     [](pc::Machine&) { vmem_fill(0, 0xFF, 3000); }},
    {"planar_latch_copy_mode1", true,
     [](pc::Machine& m) {
         source_at_40000(m);
         gc(5, 1);
     },
     [](pc::Machine&) { vmem_latch_copy(0, 40000, 3000); }},
    {"planar_latch_copy_bit_mask_0", true,
     [](pc::Machine& m) {
         source_at_40000(m);
         gc(8, 0);
     },
     [](pc::Machine&) { vmem_latch_copy(0, 40000, 3000); }},
    {"plane_view", true, nothing, [](pc::Machine& m) { m.vga().plane(2)[100] = 0xFF; }},
    {"fill_planes", true, nothing, [](pc::Machine& m) { m.vga().fill_planes(0x05, 0xFF, 0, 3000); }},
    {"dac", false, [](pc::Machine&) { vmem_fill(0, 9, 3000); },
     [](pc::Machine&) {
         outp(0x3C8, 9);
         for (uint8_t c : {63, 0, 0}) outp(0x3C9, c);
     }},
};

class ScreenWrites : public ::testing::TestWithParam<WritePath> {};

TEST_P(ScreenWrites, ShowInTheNextPicture) {
    const WritePath& path = GetParam();
    pc::MachineConfig config;
    config.opl = false;
    config.mouse = false;
    pc::Machine m(config);
    pc::CurrentMachine guard(m);
    bios_set_mode(0x13);
    if (path.planar) {
        outpw(0x3C4, 0x0604);  // chain-4 off
        outpw(0x3D4, 0x0014);  // no doubleword addressing
        outpw(0x3D4, 0xE317);  // byte mode
    }
    path.set_up(m);
    std::vector<pc::Frame> frames;
    m.on_frame = [&](const pc::Frame& f) { frames.push_back(f); };
    m.run_for_ms(20);  // more than a frame: a picture of the screen before the write
    ASSERT_FALSE(frames.empty());
    const size_t before = frames.size();
    path.write(m);
    m.run_for_ms(20);
    ASSERT_GT(frames.size(), before);
    const pc::Frame& next = frames[before];
    const pc::Frame fresh = m.vga().scan_out(next.time_ns * pc::kPsPerNs);
    ASSERT_TRUE(fresh.pixels != frames[before - 1].pixels || fresh.palette != frames[before - 1].palette)
        << "the write shows nowhere on the screen";
    EXPECT_TRUE(next.pixels == fresh.pixels) << "the picture after the write is a stale one";
    EXPECT_TRUE(next.palette == fresh.palette) << "the picture after the write has a stale palette";
}

INSTANTIATE_TEST_SUITE_P(Paths, ScreenWrites, ::testing::ValuesIn(kPaths), case_names::readable);

}  // namespace
