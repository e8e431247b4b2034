// Characters and strings in the ROM font and in a font of the caller's.
#include <array>
#include <set>

#include "planar_fixture.h"
#include "case_names.h"

namespace planar_test {
namespace {

class Font : public Planar {
protected:
    void SetUp() override { ASSERT_TRUE(vga_set_mode(6)); }

    // Row r of the glyph of `code` as the BIOS gives it.
    static uint8_t rom_row(uint8_t code, int r) {
        const FarAddr t = bios_font_address(code >= 128 ? 4 : 3);
        return far_read8(FarAddr{t.seg, static_cast<uint16_t>(t.off + (code & 0x7F) * 8 + r)});
    }
    using Cell = std::array<uint8_t, 8>;
    static Cell rom_glyph(uint8_t code) {
        Cell c{};
        for (int r = 0; r < 8; ++r) c[r] = rom_row(code, r);
        return c;
    }
    // The 8 x 8 cell at (x, y), with the 4 pixels either side and the row below, checked against
    // what fg/bg give for each glyph bit; everything around the cell must stay as `before`.
    void expect_cell(int x, int y, const Cell& glyph, const std::vector<uint8_t>& before,
                     uint8_t (*want)(uint8_t old, bool set)) {
        const auto after = area(x - 4, y, 16, 9);
        for (int r = 0; r < 9; ++r)
            for (int c = -4; c < 12; ++c) {
                const size_t i = static_cast<size_t>(r * 16 + c + 4);
                const bool inside = r < 8 && c >= 0 && c < 8;
                const uint8_t expect = inside ? want(before[i], (glyph[r] >> (7 - c)) & 1) : before[i];
                ASSERT_EQ(after[i], expect) << "cell pixel " << c << "," << r;
            }
    }
};

struct CharCase {
    uint8_t code;
    int x;
};
inline void PrintTo(const CharCase& v, std::ostream* os) { *os << "code " << int(v.code) << " at x " << v.x; }


class Char : public Font, public ::testing::WithParamInterface<CharCase> {};

TEST_P(Char, OpaqueDrawsForegroundAndBackground) {
    const CharCase c = GetParam();
    pattern_page();
    const auto before = area(c.x - 4, 20, 16, 9);
    vga_draw_char_opaque(c.code, c.x, 20, 0xF1, 0xB2);
    expect_cell(c.x, 20, rom_glyph(c.code), before, [](uint8_t, bool set) -> uint8_t { return set ? 0xF1 : 0xB2; });
}

TEST_P(Char, TransparentDrawsOnlyTheGlyph) {
    const CharCase c = GetParam();
    pattern_page();
    const auto before = area(c.x - 4, 20, 16, 9);
    vga_draw_char(c.code, c.x, 20, 0xF1);
    expect_cell(c.x, 20, rom_glyph(c.code), before, [](uint8_t old, bool set) -> uint8_t { return set ? 0xF1 : old; });
}

// Under XOR the glyph's pixels become screen XOR colour and the rest of the cell stays.
TEST_P(Char, CombiningUnderXorAndAnd) {
    const CharCase c = GetParam();
    pattern_page();
    auto before = area(c.x - 4, 20, 16, 9);
    vga_op_xor();
    vga_draw_char_op(c.code, c.x, 20, 0x5A);
    expect_cell(c.x, 20, rom_glyph(c.code), before, [](uint8_t old, bool set) -> uint8_t { return set ? old ^ 0x5A : old; });
    before = area(c.x - 4, 20, 16, 9);
    vga_op_and();
    vga_draw_char_op(c.code, c.x, 20, 0x0F);
    vga_op_replace();
    expect_cell(c.x, 20, rom_glyph(c.code), before, [](uint8_t old, bool set) -> uint8_t { return set ? old & 0x0F : 0; });
}

// Per glyph row: a byte write per non-empty mask, two byte columns at x mod 4 = 0, three else.
TEST_P(Char, WritesAtMostTwoBytesPerColumnAndRow) {
    const CharCase c = GetParam();
    std::set<uint16_t> columns;
    size_t writes = 0;
    for (const auto& a : record([&] { vga_draw_char_opaque(c.code, c.x, 20, 1, 2); })) {
        if (a.kind != pc::Access::MemWrite8) continue;
        ++writes;
        columns.insert(static_cast<uint16_t>(a.address % 90));
        EXPECT_LT(a.address / 90 - 20, 8u);
    }
    const size_t n = c.x % 4 == 0 ? 2 : 3;
    EXPECT_EQ(columns.size(), n);
    EXPECT_LE(writes, 2 * n * 8);
    EXPECT_EQ(*columns.begin(), c.x / 4);
}

INSTANTIATE_TEST_SUITE_P(Cells, Char,
                         ::testing::Values(CharCase{'A', 8}, CharCase{'A', 11}, CharCase{'g', 13}, CharCase{'@', 14},
                                           CharCase{0xC1, 16}, CharCase{0xDB, 19}, CharCase{0xB1, 5},
                                           CharCase{0x03, 350}, CharCase{'W', 4}),
    case_names::readable);

// Per glyph row and byte column, left to right: the foreground planes with the foreground
// colour, then the rest of the column's planes with the background, one Map Mask each, under one
// selection of the Map Mask index. At x mod 4 = 1 the row 0x81 puts pixel 0 in plane 1 of the
// first column and pixel 7 in plane 0 of the third.
TEST_F(Font, OpaqueCharacterWritesForegroundThenBackgroundPerColumn) {
    static uint8_t table[1024];
    table['!' * 8] = 0x81;
    vga_set_font(table, 0);
    const auto log = record([] { vga_draw_char_opaque('!', 5, 2, 0xF1, 0xB2); });
    std::vector<Io> want = {out8(0x3C4, 0x02),
                            out8(0x3C5, 0x02), wr(181, 0xF1), out8(0x3C5, 0x0C), wr(181, 0xB2),
                            out8(0x3C5, 0x0F), wr(182, 0xB2),
                            out8(0x3C5, 0x01), wr(183, 0xF1)};
    for (uint16_t r = 1; r < 8; ++r) {
        const uint16_t row = static_cast<uint16_t>(181 + r * 90);
        for (const Io& io : {out8(0x3C5, 0x0E), wr(row, 0xB2), out8(0x3C5, 0x0F), wr(row + 1, 0xB2),
                             out8(0x3C5, 0x01), wr(row + 2, 0xB2)})
            want.push_back(io);
    }
    EXPECT_TRUE(same_accesses(log, want));
}

TEST_F(Font, BlankGlyphTransparentWritesNothingOpaqueOnlyBackground) {
    ASSERT_EQ(rom_glyph(' '), Cell{});
    const auto none = record([] { vga_draw_char(' ', 9, 9, 7); });
    EXPECT_TRUE(only(none, {pc::Access::MemWrite8}).empty());
    vga_draw_char_opaque(' ', 9, 9, 7, 3);
    for (auto p : area(9, 9, 8, 8)) EXPECT_EQ(p, 3);
}

TEST_F(Font, HighCodesComeFromTheSecondTable) {
    Cell table_glyph{};
    const FarAddr high = bios_font_address(4);
    for (int r = 0; r < 8; ++r) table_glyph[r] = far_read8(FarAddr{high.seg, static_cast<uint16_t>(high.off + 0x41 * 8 + r)});
    const auto before = area(4, 0, 16, 9);
    vga_draw_char(0xC1, 8, 0, 9);
    expect_cell(8, 0, table_glyph, before, [](uint8_t old, bool set) -> uint8_t { return set ? 9 : old; });
}

TEST_F(Font, StringStopsAtItsLengthOrAtCodeZero) {
    const uint8_t text[] = {5, 'A', 'B', 0, 'C', 'D'};
    vga_draw_string_opaque(text, 40, 30, 15, 1);
    EXPECT_NE(area(40, 30, 16, 8), std::vector<uint8_t>(128, 0));
    for (int x = 40; x < 56; ++x)
        for (int y = 30; y < 38; ++y) {
            const bool set = (rom_row(x < 48 ? 'A' : 'B', y - 30) >> (7 - (x - 40) % 8)) & 1;
            ASSERT_EQ(pixel(x, y), set ? 15 : 1) << x << "," << y;
        }
    for (auto p : area(56, 30, 40, 8)) ASSERT_EQ(p, 0);

    const uint8_t two[] = {2, 'x', 'y', 'z'};
    vga_draw_string(two, 100, 50, 4);
    for (auto p : area(116, 50, 8, 8)) ASSERT_EQ(p, 0) << "drew past the length";
    EXPECT_NE(area(108, 50, 8, 8), std::vector<uint8_t>(64, 0));
}

TEST_F(Font, EmptyStringDrawsNothing) {
    const uint8_t text[] = {0, 'A'};
    for (int kind = 0; kind < 3; ++kind) {
        const auto log = record([&] {
            if (kind == 0) vga_draw_string_opaque(text, 0, 0, 1, 2);
            if (kind == 1) vga_draw_string(text, 0, 0, 1);
            if (kind == 2) vga_draw_string_op(text, 0, 0, 1);
        });
        EXPECT_TRUE(log.empty()) << kind;
    }
}

TEST_F(Font, StringVariantsMatchTheirCharacters) {
    const uint8_t text[] = {3, 'P', 0xC7, '9'};
    pattern_page();
    vga_op_xor();
    vga_draw_string_op(text, 21, 40, 0x33);
    const auto by_string = area(0, 40, 80, 8);
    pattern_page();
    for (int i = 0; i < 3; ++i) vga_draw_char_op(text[1 + i], 21 + 8 * i, 40, 0x33);
    vga_op_replace();
    EXPECT_EQ(area(0, 40, 80, 8), by_string);
}

TEST_F(Font, SetFontReplacesOneHalfUntilTheNextModeSetting) {
    static uint8_t table[1024];
    for (int i = 0; i < 1024; ++i) table[i] = static_cast<uint8_t>(i * 29 + 3);
    const auto custom = [](uint8_t code) {
        Cell c{};
        for (int r = 0; r < 8; ++r) c[r] = table[(code & 0x7F) * 8 + r];
        return c;
    };
    const auto draw_and_check = [&](uint8_t code, const Cell& glyph) {
        vga_clear(0);
        const auto before = area(12, 60, 16, 9);
        vga_draw_char_opaque(code, 16, 60, 8, 6);
        expect_cell(16, 60, glyph, before, [](uint8_t, bool set) -> uint8_t { return set ? 8 : 6; });
    };
    vga_set_font(table, 1);
    draw_and_check(0xC1, custom(0xC1));
    draw_and_check(0x41, rom_glyph(0x41));
    vga_set_font(table, 2);  // only bit 0 counts: the low half
    draw_and_check(0x41, custom(0x41));
    draw_and_check(0xF0, custom(0xF0));
    ASSERT_TRUE(vga_set_mode(6));
    draw_and_check(0x41, rom_glyph(0x41));
    draw_and_check(0xC1, rom_glyph(0xC1));
}

}  // namespace
}  // namespace planar_test
