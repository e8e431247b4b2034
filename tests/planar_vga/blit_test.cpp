// Bitmap transfers and the latch copies of pages and rectangles.
#include <cstring>
#include <numeric>

#include "planar_fixture.h"
#include "case_names.h"

namespace planar_test {
namespace {

// Drives the bitmap writers, the rectangle copy and the page copy in mode 6 and checks them in two
// ways. Tests of the result read pixels before and after a call and derive what each should be
// from the earlier picture; tests of the method record port and memory accesses and compare them
// in order. Page contents and the write operation outlive a single call, so a test lays down its
// pattern first, takes its snapshot next and makes the call last. The parameterized suites run
// tables of alignments, refusals and rectangles on the same fixture.
class Transfer : public Planar {
protected:
    void SetUp() override { ASSERT_TRUE(vga_set_mode(6)); }

    // The values run from 1 to 250, so without holes no pixel is 0. As 7 and 250 share no factor,
    // a value comes back only after 250 pixels, which makes a shifted or swapped pixel visible.
    // With holes, pixels 0, 3, 6 and so on become 0, so the 1 x 1 bitmap is a single transparent
    // pixel.
    static std::vector<uint8_t> bitmap(int w, int h, bool with_holes) {
        std::vector<uint8_t> b(static_cast<size_t>(w) * h);
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 % 250 + 1);
        if (with_holes)
            for (size_t i = 0; i < b.size(); i += 3) b[i] = 0;
        return b;
    }
};

struct Placement {
    int x, y, w, h;
};
inline void PrintTo(const Placement& v, std::ostream* os) { *os << v.w << "x" << v.h << " at " << v.x << "," << v.y; }


class Blit : public Transfer, public ::testing::WithParamInterface<Placement> {};

// The three variants on a patterned screen: opaque writes every pixel, the transparent one all
// but colour 0, the combining one screen XOR bitmap under XOR; nothing outside the bitmap moves.
TEST_P(Blit, PutsTheBitmapOnTheActivePage) {
    const Placement p = GetParam();
    const auto bmp = bitmap(p.w, p.h, true);
    // The compared area takes in a margin around the bitmap, clamped at the left and top edges.
    // For x = 5, w = 1 it spans x 1 to 9, four pixels on either side; for y = 200, h = 39 it spans
    // rows 199 to 239 and so ends on the last row of the page.
    const int x0 = p.x - 4 > 0 ? p.x - 4 : 0, y0 = p.y > 0 ? p.y - 1 : 0;
    const int aw = p.w + 8, ah = p.h + 2;
    enum { Opaque, Transparent, Combining };
    for (int variant : {Opaque, Transparent, Combining}) {
        // Each variant needs a fresh pattern, since the previous one has left its bitmap on the
        // screen.
        pattern_page();
        const auto before = area(x0, y0, aw, ah);
        if (variant == Opaque) vga_blit_opaque(bmp.data(), p.x, p.y, p.w, p.h);
        if (variant == Transparent) vga_blit(bmp.data(), p.x, p.y, p.w, p.h);
        if (variant == Combining) {
            // The write operation stays in force after the call, so replace is selected again
            // before the screen is compared.
            vga_op_xor();
            vga_blit_op(bmp.data(), p.x, p.y, p.w, p.h);
            vga_op_replace();
        }
        const auto after = area(x0, y0, aw, ah);
        for (int y = y0; y < y0 + ah; ++y)
            for (int x = x0; x < x0 + aw; ++x) {
                const uint8_t old = before[(y - y0) * aw + (x - x0)];
                uint8_t want = old;
                if (x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h) {
                    const uint8_t b = bmp[(y - p.y) * p.w + (x - p.x)];
                    // With 5 on the screen and 8 in the bitmap, the opaque and transparent
                    // variants give 8 and XOR gives 13. With 0 in the bitmap the opaque one gives
                    // 0, while the other two both leave 5.
                    want = variant == Opaque ? b : variant == Transparent ? (b ? b : old) : uint8_t(old ^ b);
                }
                ASSERT_EQ(after[(y - y0) * aw + (x - x0)], want) << "variant " << variant << " at " << x << "," << y;
            }
    }
}

// The x values cover the four remainders modulo 4, so a bitmap starts on each plane. Widths of 1
// and 3 leave some planes without a pixel, and 17, 22 and 33 end partway through a byte column.
INSTANTIATE_TEST_SUITE_P(Placements, Blit,
                         ::testing::Values(Placement{0, 0, 1, 1}, Placement{5, 3, 1, 2}, Placement{6, 2, 3, 4},
                                           Placement{7, 1, 5, 3}, Placement{8, 5, 16, 2}, Placement{9, 9, 17, 5},
                                           Placement{10, 0, 22, 3}, Placement{11, 4, 33, 7}, Placement{3, 200, 4, 39}),
    case_names::readable);

// The noter's case: a whole 360 x 8 text line at x = 0, colour 0 transparent.
TEST_F(Transfer, TransparentLineBlitWritesOnlyItsNonZeroPixels) {
    pattern_page();
    const auto before = area(0, 0, 360, 40);
    // Two pixels of every five stay non-zero, 1152 of the 2880. Five and four share no factor, so
    // the remaining pixels still fall on all four planes.
    auto line = bitmap(360, 8, false);
    for (size_t i = 0; i < line.size(); ++i)
        if (i % 5 < 3) line[i] = 0;
    size_t writes = 0;
    // Counting the memory writes shows what the picture can't: a blit that rewrote the old value
    // under a transparent pixel would look the same on the screen but raise the count.
    for (const auto& a : record([&] { vga_blit(line.data(), 0, 16, 360, 8); })) writes += a.kind == pc::Access::MemWrite8;
    EXPECT_EQ(writes, static_cast<size_t>(std::count_if(line.begin(), line.end(), [](uint8_t b) { return b != 0; })));
    const auto after = area(0, 0, 360, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 360; ++x) {
            const bool in = y >= 16 && y < 24;
            // Rows outside 16 to 23 are treated as transparent, so the one comparison below also
            // checks that they kept their pattern.
            const uint8_t b = in ? line[(y - 16) * 360 + x] : 0;
            ASSERT_EQ(after[y * 360 + x], b ? b : before[y * 360 + x]) << x << "," << y;
        }
}

// At x mod 4 = 3 a 5-pixel row: pass 0 writes plane 3 of both byte columns, the other passes
// planes 0, 1, 2 of the second; the Map Mask rotates once per pass.
TEST_F(Transfer, BlitMakesOnePassPerPlane) {
    const uint8_t row[5] = {11, 12, 13, 14, 15};
    // A row takes 90 bytes, 360 pixels at four to a byte address. Pixels 3 and 7 are both on plane
    // 3, one in each byte column, which is why 11 and 15 share the first pass.
    const uint16_t c0 = 2 * 90 + 0, c1 = c0 + 1;  // (3, 2) is in byte column 0
    const auto log = record([&] { vga_blit_opaque(row, 3, 2, 5, 1); });
    // The sequencer index is written once and the passes then change only the data port. The mask
    // goes 8, 1, 2, 4 and is rotated after the last pass too, hence the closing 0x08 with no write
    // behind it.
    EXPECT_TRUE(same_accesses(log, {out8(0x3C4, 2), out8(0x3C5, 0x08), wr(c0, 11), wr(c1, 15), out8(0x3C5, 0x01),
                                    wr(c1, 12), out8(0x3C5, 0x02), wr(c1, 13), out8(0x3C5, 0x04), wr(c1, 14),
                                    out8(0x3C5, 0x08)}));
    EXPECT_EQ(area(3, 2, 5, 1), (std::vector<uint8_t>{11, 12, 13, 14, 15}));
}

TEST_F(Transfer, BlitOfWidthZeroWritesNothing) {
    // The value is not 0, so a stray write would not be hidden by transparency in the second
    // variant.
    const uint8_t none[1] = {9};
    for (auto kind : {0, 1, 2}) {
        const auto log = record([&] {
            if (kind == 0) vga_blit_opaque(none, 5, 5, 0, 4);
            if (kind == 1) vga_blit(none, 5, 5, 0, 4);
            if (kind == 2) vga_blit_op(none, 5, 5, 0, 4);
        });
        // Port writes are left out of the check; a blit of no width may still set up registers,
        // but it must not read or write video memory.
        EXPECT_TRUE(only(log, {pc::Access::MemWrite8, pc::Access::MemRead8}).empty()) << kind;
    }
}

struct CopyRefusal {
    const char* name;
    uint16_t source, x1, dest, dx;
};
inline void PrintTo(const CopyRefusal& v, std::ostream* os) { *os << v.name; }


class CopyRefused : public Transfer, public ::testing::WithParamInterface<CopyRefusal> {};

TEST_P(CopyRefused, ReturnsFalseAndTouchesNothing) {
    const CopyRefusal& c = GetParam();
    // Starting from true, the check for false can pass only if the call really returned false.
    bool ok = true;
    const auto log = record([&] { ok = vga_copy_rect(c.source, c.x1, 0, c.x1 + 20, 10, c.dest, c.dx, 50); });
    EXPECT_FALSE(ok);
    // The message is evaluated only when the assertion fails, so front() is not called on an empty
    // log.
    EXPECT_TRUE(log.empty()) << describe(log.front());
}

// Each case has one reason to be refused. The first two use valid pages but different remainders,
// such as 8 % 4 = 0 against 9 % 4 = 1; the latches hold one byte per plane and can't move a pixel
// to another plane. The rest have matching remainders and a page outside 0 to 2.
INSTANTIATE_TEST_SUITE_P(Cases, CopyRefused,
                         ::testing::Values(CopyRefusal{"planes_differ", 0, 8, 0, 9},
                                           CopyRefusal{"planes_differ_other_page", 1, 2, 2, 1},
                                           CopyRefusal{"source_page_count", 3, 8, 0, 8},
                                           CopyRefusal{"dest_page_count", 0, 8, 3, 8},
                                           CopyRefusal{"dest_far_out", 0, 8, 0xFFFF, 8}),
                         case_names::readable);

struct CopyCase {
    const char* name;
    uint16_t source, x1, y1, x2, y2, dest, dx, dy;
};
inline void PrintTo(const CopyCase& v, std::ostream* os) { *os << "page " << v.source << " " << v.x1 << "," << v.y1 << "-" << v.x2 << "," << v.y2 << " to page " << v.dest << " " << v.dx << "," << v.dy; }


class CopyRect : public Transfer, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyRect, CopiesExactlyTheRectangle) {
    const CopyCase c = GetParam();
    for (int page = 0; page < 3; ++page) pattern_page(page);
    vga_op_xor();  // the copy leaves the write operation alone and ignores it
    std::vector<std::vector<uint8_t>> before(3);
    for (int page = 0; page < 3; ++page)
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 360; ++x) before[page].push_back(pixel_of_page(page, x, y));
    ASSERT_TRUE(vga_copy_rect(c.source, c.x1, c.y1, c.x2, c.y2, c.dest, c.dx, c.dy));
    // The copy has to put the Bit Mask back to 0xFF, or later drawing would still take its bits
    // from the latches. 0x18 in register 3 is the XOR function selected above, unchanged.
    EXPECT_EQ(vga().gc(8), 0xFF);
    EXPECT_EQ(vga().gc(3), 0x18);
    for (int page = 0; page < 3; ++page)
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 360; ++x) {
                uint8_t want = before[page][y * 360 + x];
                // Maps a destination pixel back to its source. Both corners belong to the
                // rectangle: 5,3 to 6,9 copied to 101,50 fills x 101 to 102 and rows 50 to 56. The
                // wanted value comes from the snapshot, so overlapping source and destination are
                // judged by the old contents.
                const int sx = x - c.dx + c.x1, sy = y - c.dy + c.y1;
                if (page == c.dest && sx >= c.x1 && sx <= c.x2 && sy >= c.y1 && sy <= c.y2)
                    want = before[c.source][sy * 360 + sx];
                ASSERT_EQ(pixel_of_page(page, x, y), want) << "page " << page << " at " << x << "," << y;
            }
}

// In every case x1 and dx have the same remainder modulo 4, as the copy requires. The two cases
// that stay on one page move to lower row numbers, which suits a copy working from the top down: a
// source row is read before it is overwritten.
INSTANTIATE_TEST_SUITE_P(Rectangles, CopyRect,
                         ::testing::Values(CopyCase{"inside_one_byte_column", 0, 5, 3, 6, 9, 1, 101, 50},
                                           CopyCase{"one_full_column_one_row", 0, 4, 0, 7, 0, 2, 0, 239},
                                           CopyCase{"both_edges_partial", 0, 1, 2, 30, 40, 1, 201, 100},
                                           CopyCase{"whole_columns", 2, 8, 8, 351, 231, 0, 8, 8},
                                           CopyCase{"two_edge_columns", 1, 3, 0, 4, 5, 0, 355, 10},
                                           CopyCase{"one_row_up_a_page", 0, 0, 100, 359, 100, 0, 0, 0},
                                           CopyCase{"upwards_same_page", 0, 2, 10, 97, 50, 0, 2, 3}),
                         case_names::readable);

// The noter's scroll: the band (8, 32)-(352, 224) of the active page moves up by 8 rows.
TEST_F(Transfer, ScrollWithinOnePageIsCorrect) {
    pattern_page();
    const auto before = area(0, 0, 360, 240);
    ASSERT_TRUE(vga_copy_rect(vga_active_page(), 8, 32, 352, 224, vga_active_page(), 8, 24));
    const auto after = area(0, 0, 360, 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) {
            // Row 24 gets old row 32 and row 216 gets old row 224. Rows 217 to 224 keep their
            // contents, since the copy moves the band without clearing what it leaves behind.
            const bool moved = x >= 8 && x <= 352 && y >= 24 && y <= 216;
            ASSERT_EQ(after[y * 360 + x], before[(moved ? y + 8 : y) * 360 + x]) << x << "," << y;
        }
}

// Edge columns first, each over all rows from the top, then the interior row by row; each byte
// read (latches loaded) before it is written, all under Bit Mask 0x00.
TEST_F(Transfer, CopyRectOrder) {
    const auto log = record([] { ASSERT_TRUE(vga_copy_rect(0, 1, 0, 14, 1, 1, 5, 2)); });
    // Page 1 starts at 21600 (90 bytes times 240 rows); row 2 adds 180 and x = 5 lies in byte
    // column 1.
    const uint16_t s = 0, d = 21600 + 2 * 90 + 1;
    // Pixels 1 to 3 give the left mask 0x0E and pixels 12 to 14 the right mask 0x07. The written
    // value 0 does not matter: under Bit Mask 0x00 the latches supply every bit.
    EXPECT_TRUE(same_accesses(
        log, {out8(0x3C4, 2), out16(0x3CE, 0x0008),
              out8(0x3C5, 0x0E), rd(s), wr(d, 0), rd(s + 90), wr(d + 90, 0),                  // left edge
              out8(0x3C5, 0x07), rd(s + 3), wr(d + 3, 0), rd(s + 93), wr(d + 93, 0),          // right edge
              out8(0x3C5, 0x0F), rd(s + 1), wr(d + 1, 0), rd(s + 2), wr(d + 2, 0),            // row 0
              rd(s + 91), wr(d + 91, 0), rd(s + 92), wr(d + 92, 0),                           // row 1
              out16(0x3CE, 0xFF08)}));
}

TEST_F(Transfer, CopyPageCopiesAllFourPlanes) {
    pattern_page(0);
    pattern_page(2);
    std::vector<uint8_t> page0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) page0.push_back(pixel_of_page(0, x, y));
    // Page 2 ends at offset 64799, so this byte at 64800 catches a copy that runs one too far.
    const uint8_t next = vga().plane(1)[3 * 21600];  // first byte after the last page
    vga_copy_page(0, 2);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 360; ++x) ASSERT_EQ(pixel_of_page(2, x, y), page0[y * 360 + x]) << x << "," << y;
    EXPECT_EQ(vga().plane(1)[3 * 21600], next);
    EXPECT_EQ(vga().gc(8), 0xFF);
}

TEST_F(Transfer, CopyPageIgnoresEqualOrBadPages) {
    // Page 1 onto itself is a valid pair with nothing to do; the others name a page outside 0 to
    // 2, once as the source, once as the destination and once far out of range.
    const std::pair<uint16_t, uint16_t> cases[] = {{1, 1}, {3, 0}, {0, 3}, {0xFFFF, 1}};
    for (const auto& c : cases) {
        const auto log = record([&] { vga_copy_page(c.first, c.second); });
        EXPECT_TRUE(log.empty()) << c.first << " -> " << c.second;
    }
}

}  // namespace
}  // namespace planar_test
