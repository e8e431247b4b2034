// Pixels, rectangles, lines and circles: the pixels they leave, the order and masks of their
// writes, and how the combining variants and the write operations meet the latches.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "planar_fixture.h"
#include "case_names.h"

namespace planar_test {
namespace {

using Point = std::pair<int, int>;
using Points = std::set<Point>;

// Address of pixel x's byte column on row y of page 0 in mode 6.
uint16_t at(int x, int y) { return static_cast<uint16_t>(y * 90 + x / 4); }

class Draw : public Planar {
protected:
    void SetUp() override { ASSERT_TRUE(vga_set_mode(6)); }

    // Every non-zero pixel of the active page within a box.
    Points drawn(int x0 = 0, int y0 = 0, int x1 = 359, int y1 = 239) {
        Points out;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (pixel(x, y) != 0) out.insert({x, y});
        return out;
    }
    static Points box(int l, int t, int r, int b) {
        Points out;
        for (int y = t; y <= b; ++y)
            for (int x = l; x <= r; ++x) out.insert({x, y});
        return out;
    }
};

TEST_F(Draw, PlotAndReadPixelMeetInEveryPlane) {
    for (int x = 40; x < 48; ++x) vga_plot(x, 7, static_cast<uint8_t>(100 + x));
    for (int x = 40; x < 48; ++x) {
        EXPECT_EQ(vga_read_pixel(x, 7), 100 + x) << x;
        EXPECT_EQ(vga().gc(4), x & 3) << "Read Map Select after reading x = " << x;
        EXPECT_EQ(pixel(x, 7), 100 + x);
    }
    EXPECT_EQ(drawn(), box(40, 7, 47, 7));
}

TEST_F(Draw, PlotSetsOnePlaneAndWritesOneByte) {
    const auto log = record([] { vga_plot(201, 3, 9); });
    EXPECT_TRUE(same_accesses(log, {out16(0x3C4, 0x0202), wr(at(201, 3), 9)}));
}

TEST_F(Draw, PlotOpReadsTheByteBeforeWritingIt) {
    const auto log = record([] { vga_plot_op(202, 3, 9); });
    EXPECT_TRUE(same_accesses(log, {out16(0x3C4, 0x0402), rd(at(202, 3)), wr(at(202, 3), 9)}));
}

struct Rect {
    int x1, y1, x2, y2;
};
inline void PrintTo(const Rect& v, std::ostream* os) { *os << v.x1 << "," << v.y1 << " - " << v.x2 << "," << v.y2; }


struct RectCase {
    const char* name;
    Rect r;
};
inline void PrintTo(const RectCase& v, std::ostream* os) { PrintTo(v.r, os); }

class FillRect : public Draw, public ::testing::WithParamInterface<RectCase> {};

// Whatever the order of the corners, exactly the rectangle between them is filled.
TEST_P(FillRect, FillsTheRectangleBetweenItsCorners) {
    const Rect r = GetParam().r;
    const Points want = box(std::min(r.x1, r.x2), std::min(r.y1, r.y2), std::max(r.x1, r.x2), std::max(r.y1, r.y2));
    const Rect orders[] = {{r.x1, r.y1, r.x2, r.y2}, {r.x2, r.y2, r.x1, r.y1}, {r.x2, r.y1, r.x1, r.y2}, {r.x1, r.y2, r.x2, r.y1}};
    for (const Rect& o : orders) {
        vga_clear(0);
        vga_fill_rect(o.x1, o.y1, o.x2, o.y2, 42);
        EXPECT_EQ(drawn(), want) << o.x1 << "," << o.y1 << " - " << o.x2 << "," << o.y2;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FillRect,
                         ::testing::Values(RectCase{"one_pixel", {5, 5, 5, 5}},
                                           RectCase{"inside_one_byte_column", {5, 1, 6, 9}},
                                           RectCase{"one_whole_byte_column", {4, 2, 7, 3}},
                                           RectCase{"both_edges_partial", {3, 0, 12, 4}},
                                           RectCase{"one_row_one_column", {0, 0, 3, 0}},
                                           RectCase{"whole_columns_only", {8, 10, 23, 11}},
                                           RectCase{"two_edge_columns_no_interior", {1, 1, 4, 6}},
                                           RectCase{"the_whole_page", {0, 0, 359, 239}},
                                           RectCase{"right_to_left_at_the_corner", {357, 230, 350, 239}}),
                         case_names::readable);

struct MaskOrder {
    const char* name;
    Rect r;
    std::vector<Io> want;  // after selecting the Map Mask index
};
inline void PrintTo(const MaskOrder& v, std::ostream* os) { *os << v.name; }


class FillRectOrder : public Draw, public ::testing::WithParamInterface<MaskOrder> {};

// Edge columns first (left, then right), each top to bottom, then the interior row by row.
TEST_P(FillRectOrder, WritesEdgeColumnsFirstThenTheInterior) {
    const MaskOrder& c = GetParam();
    const auto log = record([&] { vga_fill_rect(c.r.x1, c.r.y1, c.r.x2, c.r.y2, 6); });
    std::vector<Io> want = {out8(0x3C4, 0x02)};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_TRUE(same_accesses(log, want));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillRectOrder,
    ::testing::Values(
        MaskOrder{"both_edges", {1, 0, 14, 1},
                  {out8(0x3C5, 0x0E), wr(at(1, 0), 6), wr(at(1, 1), 6),      // left edge
                   out8(0x3C5, 0x07), wr(at(14, 0), 6), wr(at(14, 1), 6),    // right edge
                   out8(0x3C5, 0x0F), wr(at(4, 0), 6), wr(at(8, 0), 6),      // interior, row 0
                   wr(at(4, 1), 6), wr(at(8, 1), 6)}},                       // row 1
        MaskOrder{"one_column", {5, 0, 6, 2},
                  {out8(0x3C5, 0x06), wr(at(5, 0), 6), wr(at(5, 1), 6), wr(at(5, 2), 6)}},
        MaskOrder{"full_column", {4, 0, 7, 1}, {out8(0x3C5, 0x0F), wr(at(4, 0), 6), wr(at(4, 1), 6)}},
        MaskOrder{"aligned", {0, 3, 7, 3}, {out8(0x3C5, 0x0F), wr(at(0, 3), 6), wr(at(4, 3), 6)}},
        MaskOrder{"edges_only", {2, 0, 5, 0},
                  {out8(0x3C5, 0x0C), wr(at(2, 0), 6), out8(0x3C5, 0x03), wr(at(5, 0), 6)}}),
    case_names::readable);

// The combining variant of each shape writes the same bytes in the same order as the plain one,
// and reads each byte just before writing it.
struct Pairing {
    const char* name;
    std::function<void()> plain, combining;
};
inline void PrintTo(const Pairing& v, std::ostream* os) { *os << v.name; }


class CombiningVariant : public Draw, public ::testing::WithParamInterface<Pairing> {};

TEST_P(CombiningVariant, ReadsEveryByteJustBeforeWritingIt) {
    const Pairing& p = GetParam();
    const auto plain = only(record(p.plain), {pc::Access::MemWrite8, pc::Access::MemRead8, pc::Access::PortOut8,
                                              pc::Access::PortOut16});
    const auto op = only(record(p.combining), {pc::Access::MemWrite8, pc::Access::MemRead8, pc::Access::PortOut8,
                                               pc::Access::PortOut16});
    ASSERT_TRUE(std::none_of(plain.begin(), plain.end(), [](const auto& a) { return a.kind == pc::Access::MemRead8; }));
    size_t j = 0;
    for (size_t i = 0; i < plain.size(); ++i, ++j) {
        ASSERT_LT(j, op.size());
        if (plain[i].kind == pc::Access::MemWrite8) {
            ASSERT_EQ(op[j].kind, pc::Access::MemRead8) << "access " << j << " " << describe(op[j]);
            EXPECT_EQ(op[j].address, plain[i].address);
            ++j;
            ASSERT_LT(j, op.size());
        }
        EXPECT_EQ(describe(op[j]), describe(plain[i])) << "access " << j;
    }
    EXPECT_EQ(j, op.size());
}

const uint8_t sprite[6 * 3] = {1, 2, 3, 4, 5, 6, 0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

INSTANTIATE_TEST_SUITE_P(
    Shapes, CombiningVariant,
    ::testing::Values(
        Pairing{"plot", [] { vga_plot(7, 7, 3); }, [] { vga_plot_op(7, 7, 3); }},
        Pairing{"fill_rect", [] { vga_fill_rect(3, 2, 17, 6, 9); }, [] { vga_fill_rect_op(3, 2, 17, 6, 9); }},
        Pairing{"circle", [] { vga_circle(50, 50, 12, 9); }, [] { vga_circle_op(50, 50, 12, 9); }},
        Pairing{"fill_circle", [] { vga_fill_circle(50, 50, 13, 9); }, [] { vga_fill_circle_op(50, 50, 13, 9); }},
        Pairing{"blit", [] { vga_blit_opaque(sprite, 7, 3, 6, 3); }, [] { vga_blit_op(sprite, 7, 3, 6, 3); }}),
    case_names::readable);

struct Operation {
    const char* name;
    void (*select)();
    uint8_t data_rotate;
    uint8_t (*combine)(uint8_t screen, uint8_t colour);
};
inline void PrintTo(const Operation& v, std::ostream* os) { *os << v.name; }


class WriteOperation : public Draw, public ::testing::WithParamInterface<Operation> {};

TEST_P(WriteOperation, SelectorWritesBitMaskThenDataRotate) {
    const Operation& o = GetParam();
    const auto log = record(o.select);
    EXPECT_TRUE(same_accesses(log, {out16(0x3CE, 0xFF08), out16(0x3CE, static_cast<uint16_t>(o.data_rotate << 8 | 3))}));
}

// The combining variants give screen OP colour on every pixel they touch.
TEST_P(WriteOperation, CombiningFillCombinesWithTheScreen) {
    const Operation& o = GetParam();
    pattern_page();
    const auto before = area(0, 0, 40, 12);
    o.select();
    vga_fill_rect_op(2, 1, 33, 10, 0x5C);
    vga_op_replace();
    const auto after = area(0, 0, 40, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 2 && x <= 33 && y >= 1 && y <= 10;
            const uint8_t old = before[y * 40 + x];
            ASSERT_EQ(after[y * 40 + x], inside ? o.combine(old, 0x5C) : old) << x << "," << y;
        }
}

// A plain plot does not read: under an operation other than replace it combines with whatever
// the latches were last loaded with, not with the pixel it lands on.
TEST_P(WriteOperation, PlainPlotCombinesWithTheLastLatchedByte) {
    const Operation& o = GetParam();
    poke(100, 100, 0x3A);  // plane 0 of the byte the latches will hold
    poke(8, 20, 0xC5);     // the pixel the plot lands on, also plane 0
    (void)vga_read_pixel(100, 100);
    o.select();
    vga_plot(8, 20, 0x66);
    vga_op_replace();
    EXPECT_EQ(pixel(8, 20), o.combine(0x3A, 0x66));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, WriteOperation,
    ::testing::Values(Operation{"replace", vga_op_replace, 0x00, [](uint8_t, uint8_t c) { return c; }},
                      Operation{"and", vga_op_and, 0x08, [](uint8_t s, uint8_t c) -> uint8_t { return s & c; }},
                      Operation{"or", vga_op_or, 0x10, [](uint8_t s, uint8_t c) -> uint8_t { return s | c; }},
                      Operation{"xor", vga_op_xor, 0x18, [](uint8_t s, uint8_t c) -> uint8_t { return s ^ c; }}),
    case_names::readable);

TEST_F(Draw, UnderXorTwoCombiningFillsRestoreTheScreen) {
    pattern_page();
    const auto before = area(0, 0, 64, 20);
    vga_op_xor();
    vga_fill_rect_op(1, 2, 50, 17, 0xA7);
    EXPECT_NE(area(0, 0, 64, 20), before);
    vga_fill_rect_op(50, 17, 1, 2, 0xA7);
    vga_plot_op(60, 5, 0);  // colour 0 under XOR changes nothing
    vga_op_replace();
    EXPECT_EQ(area(0, 0, 64, 20), before);
}

struct LineCase {
    const char* name;
    int x1, y1, x2, y2;
    Points want;
};
inline void PrintTo(const LineCase& v, std::ostream* os) { *os << v.name; }


class Line : public Draw, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Line, DrawsItsPixelsWhicheverEndpointComesFirst) {
    const LineCase& c = GetParam();
    vga_line(c.x1, c.y1, c.x2, c.y2, 14);
    EXPECT_EQ(drawn(), c.want);
    vga_clear(0);
    vga_line(c.x2, c.y2, c.x1, c.y1, 14);
    EXPECT_EQ(drawn(), c.want) << "endpoints swapped";
}

Points diagonal(int x, int y, int n, int sx) {
    Points out;
    for (int k = 0; k <= n; ++k) out.insert({x + sx * k, y + k});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Line,
    ::testing::Values(
        LineCase{"x_major", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        LineCase{"y_major", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        LineCase{"leftwards",
                 10, 0, 0, 3,
                 {{10, 0}, {9, 0}, {8, 1}, {7, 1}, {6, 1}, {5, 1}, {4, 2}, {3, 2}, {2, 2}, {1, 3}, {0, 3}}},
        LineCase{"point", 7, 9, 7, 9, {{7, 9}}},
        LineCase{"vertical", 5, 3, 5, 8, {{5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}}},
        LineCase{"horizontal", 3, 4, 13, 4,
                 {{3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 4}, {11, 4}, {12, 4}, {13, 4}}},
        LineCase{"horizontal_in_one_column", 5, 4, 6, 4, {{5, 4}, {6, 4}}},
        LineCase{"diagonal_right", 2, 1, 40, 39, diagonal(2, 1, 38, 1)},
        LineCase{"diagonal_left", 77, 0, 0, 77, diagonal(77, 0, 77, -1)},
        LineCase{"long_shallow", 0, 0, 359, 1, [] {
                     Points p;
                     for (int x = 0; x <= 359; ++x) p.insert({x, x >= 181 ? 1 : 0});
                     return p;
                 }()}),
    case_names::readable);

// Every pixel of a sloped line lies k steps along its major axis and, rounded, k times the slope
// along the minor one; the far endpoint is always reached.
TEST_F(Draw, SlopedLinesFollowTheFixedPointRun) {
    const int ends[][4] = {{0, 0, 359, 239}, {359, 0, 0, 239}, {17, 200, 18, 3},  {100, 100, 101, 101},
                           {3, 5, 250, 6},   {300, 9, 7, 10},  {50, 0, 40, 239},  {13, 17, 200, 100},
                           {200, 100, 13, 17}, {1, 1, 2, 239}, {120, 230, 121, 0}, {0, 0, 238, 239}};
    for (const auto& e : ends) {
        vga_clear(0);
        vga_line(e[0], e[1], e[2], e[3], 1);
        int xa = e[0], ya = e[1], xb = e[2], yb = e[3];
        if (yb < ya) std::swap(xa, xb), std::swap(ya, yb);
        const int dx = std::abs(xb - xa), dy = yb - ya, sx = xb > xa ? 1 : -1;
        Points want;
        if (dx >= dy) {
            const uint32_t step = dy * 65535u / dx;
            for (int k = 0; k <= dx; ++k) want.insert({xa + sx * k, ya + static_cast<int>((32768 + k * step) >> 16)});
        } else {
            const uint32_t step = dx * 65536u / dy;
            for (int k = 0; k <= dy; ++k) want.insert({xa + sx * static_cast<int>((32768 + k * step) >> 16), ya + k});
        }
        EXPECT_EQ(drawn(), want) << e[0] << "," << e[1] << " - " << e[2] << "," << e[3];
        EXPECT_TRUE(want.count({e[2], e[3]}));
    }
}

// A horizontal line writes its edge columns with their masks even when a mask is 0x0F.
TEST_F(Draw, HorizontalLineWritesBothEdgeColumnsSeparately) {
    const auto log = record([] { vga_line(4, 2, 11, 2, 3); });
    EXPECT_TRUE(same_accesses(log, {out8(0x3C4, 0x02), out8(0x3C5, 0x0F), wr(at(4, 2), 3), out8(0x3C5, 0x0F),
                                    wr(at(8, 2), 3)}));
}

// A vertical line sets its plane once and writes one byte per row, top to bottom.
TEST_F(Draw, VerticalLineSetsItsPlaneOnce) {
    const auto log = record([] { vga_line(6, 3, 6, 1, 3); });
    EXPECT_TRUE(same_accesses(log, {out8(0x3C4, 0x02), out8(0x3C5, 0x04), wr(at(6, 1), 3), wr(at(6, 2), 3),
                                    wr(at(6, 3), 3)}));
}

// The plane mask changes only when the line moves along x.
TEST_F(Draw, SlopedLineRewritesTheMapMaskOnlyWhenItMovesAlongX) {
    const auto log = record([] { vga_line(3, 0, 4, 3, 3); });
    EXPECT_TRUE(same_accesses(log, {out8(0x3C4, 0x02), out8(0x3C5, 0x08), wr(at(3, 0), 3), wr(at(3, 1), 3),
                                    out8(0x3C5, 0x01), wr(at(4, 2), 3), wr(at(4, 3), 3)}));
}

// The eight mirror images of each step (x, y) of the circle walk.
Points circle_points(int xc, int yc, const std::vector<Point>& steps) {
    Points out;
    for (auto [x, y] : steps)
        for (auto [px, py] : std::vector<Point>{{x, y}, {x, -y}, {-x, -y}, {-x, y}, {y, x}, {y, -x}, {-y, -x}, {-y, x}})
            out.insert({xc + px, yc + py});
    return out;
}

struct CircleCase {
    int radius;
    std::vector<Point> steps;
};
inline void PrintTo(const CircleCase& v, std::ostream* os) { *os << "radius " << v.radius; }


class Circle : public Draw, public ::testing::WithParamInterface<CircleCase> {};

TEST_P(Circle, VisitsItsStepsInAllEightOctants) {
    const CircleCase& c = GetParam();
    size_t writes = 0, masks = 0;
    for (const auto& a : record([&] { vga_circle(100, 80, c.radius, 8); })) {
        writes += a.kind == pc::Access::MemWrite8;
        masks += a.kind == pc::Access::PortOut8 && a.address == 0x3C5;
    }
    EXPECT_EQ(drawn(), circle_points(100, 80, c.steps));
    EXPECT_EQ(writes, 8 * c.steps.size());  // coinciding points are written again
    EXPECT_EQ(masks, 4 * c.steps.size());   // one mask per pair of points that share their x
}

TEST_P(Circle, FilledCoversEveryRowWithOneSpan) {
    const CircleCase& c = GetParam();
    vga_fill_circle(100, 80, c.radius, 8);
    std::vector<int> half(c.radius + 1, -1);  // half-width of row yc +- d
    for (auto [x, y] : c.steps) {
        half[y] = std::max(half[y], x);
        half[x] = std::max(half[x], y);
    }
    Points want;
    for (int d = 0; d <= c.radius; ++d) {
        ASSERT_GE(half[d], 0) << "row " << d << " never reached";
        for (int x = 100 - half[d]; x <= 100 + half[d]; ++x) want.insert({x, 80 - d}), want.insert({x, 80 + d});
    }
    EXPECT_EQ(drawn(), want);
}

// Under XOR the points that the outline writes twice cancel out.
TEST_P(Circle, CombiningOutlineUnderXorCancelsDoublyWrittenPoints) {
    const CircleCase& c = GetParam();
    vga_op_xor();
    vga_circle_op(100, 80, c.radius, 8);
    vga_op_replace();
    std::map<Point, int> count;
    for (auto [x, y] : c.steps)
        for (auto [px, py] : std::vector<Point>{{x, y}, {x, -y}, {-x, -y}, {-x, y}, {y, x}, {y, -x}, {-y, -x}, {-y, x}})
            ++count[{100 + px, 80 + py}];
    Points want;
    for (auto [p, n] : count)
        if (n % 2) want.insert(p);
    EXPECT_EQ(drawn(), want);
}

INSTANTIATE_TEST_SUITE_P(Radii, Circle,
                         ::testing::Values(CircleCase{0, {{0, 0}}}, CircleCase{1, {{0, 1}}},
                                           CircleCase{3, {{0, 3}, {1, 3}, {2, 2}}},
                                           CircleCase{10, {{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 9}, {5, 9}, {6, 8}, {7, 7}}}),
    case_names::readable);

TEST_F(Draw, RadiusOneOutlineLeavesTheCentre) {
    vga_circle(30, 30, 1, 2);
    EXPECT_EQ(drawn(), (Points{{29, 30}, {31, 30}, {30, 29}, {30, 31}}));
}

// Each pair of spans: edge column on the upper row then the lower, the full columns pair by pair,
// then the other edge column.
TEST_F(Draw, FilledCircleWritesSpanPairsColumnByColumn) {
    const auto log = record([] { vga_fill_circle(9, 20, 1, 5); });
    const uint16_t up = at(0, 19), mid = at(0, 20), down = at(0, 21);
    EXPECT_TRUE(same_accesses(log, {out8(0x3C4, 0x02),
                                    // x = 0, y = 1: the point column on rows 19 and 21
                                    out8(0x3C5, 0x02), wr(up + 2, 5), wr(down + 2, 5),
                                    // the span 8..10 on row 20, twice (rows yc - 0 and yc + 0)
                                    out8(0x3C5, 0x07), wr(mid + 2, 5), wr(mid + 2, 5)}));
}

// Spans over several byte columns: the left edge column on the upper row then the lower, each
// inner column on both rows, then the right edge column on both. Radius 5 at (10, 30) begins
// with the steps (0, 5) and (1, 5): the spans 10..10 and 9..11 inside byte column 2, and the
// span 5..15 over columns 1, 2 and 3 on rows 30 (twice) and 29 / 31.
TEST_F(Draw, FilledCircleWritesWideSpansEdgeInnerEdge) {
    const auto log = record([] { vga_fill_circle(10, 30, 5, 5); });
    const auto row = [](int y) { return static_cast<uint16_t>(y * 90); };
    const std::vector<Io> want = {
        out8(0x3C4, 0x02),
        // step (0, 5)
        out8(0x3C5, 0x04), wr(row(25) + 2, 5), wr(row(35) + 2, 5),
        out8(0x3C5, 0x0E), wr(row(30) + 1, 5), wr(row(30) + 1, 5), out8(0x3C5, 0x0F), wr(row(30) + 2, 5),
        wr(row(30) + 2, 5), out8(0x3C5, 0x0F), wr(row(30) + 3, 5), wr(row(30) + 3, 5),
        // step (1, 5)
        out8(0x3C5, 0x0E), wr(row(25) + 2, 5), wr(row(35) + 2, 5),
        out8(0x3C5, 0x0E), wr(row(29) + 1, 5), wr(row(31) + 1, 5), out8(0x3C5, 0x0F), wr(row(29) + 2, 5),
        wr(row(31) + 2, 5), out8(0x3C5, 0x0F), wr(row(29) + 3, 5), wr(row(31) + 3, 5)};
    ASSERT_GT(log.size(), want.size());
    EXPECT_TRUE(same_accesses(std::vector<pc::Access>(log.begin(), log.begin() + static_cast<long>(want.size())), want));
}

}  // namespace
}  // namespace planar_test
