// The text interpreter on streams of the tests' own: every control byte, the cursor block, the
// edge cases of the grid, the pacing and the keyboard.
#include <algorithm>

#include "noter_test_support.h"
#include "case_names.h"

using namespace noter_test;

namespace {

constexpr uint8_t cursor = 17;

struct StreamCase {
    const char* name;
    std::vector<uint8_t> stream;
    uint16_t x, y;        // the cursor at the end
    uint8_t colour;
    bool gradient;
    uint8_t delay;
};

std::vector<uint8_t> s(const char* text) {
    return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

const std::vector<StreamCase> stream_cases = {
    {"printable_moves_one_cell", s("A"), 16, 24, 1, false, 4},
    {"lower_case_a_is_printable", s("a"), 16, 24, 1, false, 4},
    {"new_line_returns_to_column_one", s("AB\r"), 8, 32, 1, false, 4},
    {"backspace_moves_left", s("AB\b"), 16, 24, 1, false, 4},
    {"backspace_from_first_column_reaches_x0", s("\b"), 0, 24, 1, false, 4},
    {"backspace_at_x0_stays", s("\b\b"), 0, 24, 1, false, 4},
    {"up_on_top_row_does_nothing", {0xFA}, 8, 24, 1, false, 4},
    {"down_keeps_the_column", s("A") + std::vector<uint8_t>{0xFB}, 16, 32, 1, false, 4},
    {"up_after_down", std::vector<uint8_t>{0xFB, 'A', 0xFA}, 16, 24, 1, false, 4},
    {"left_in_first_column_does_nothing", {0xFC}, 8, 24, 1, false, 4},
    {"left", {0xFD, 0xFD, 0xFC}, 16, 24, 1, false, 4},
    {"right", {0xFD}, 16, 24, 1, false, 4},
    {"right_in_last_column_does_nothing", repeat(0xFD, 43), 344, 24, 1, false, 4},
    {"43rd_character_wraps", repeat('A', 43), 8, 32, 1, false, 4},
    {"44th_character_on_next_row", repeat('A', 44), 16, 32, 1, false, 4},
    {"new_line_on_last_row_stays_there", repeat('\r', 24), 8, 208, 1, false, 4},
    {"down_on_last_row_stays_there", repeat('\r', 23) + std::vector<uint8_t>{0xFB}, 8, 208,
     1, false, 4},
    {"wrap_on_last_row_stays_there", repeat('\r', 23) + repeat('A', 43), 8, 208, 1, false, 4},
    {"wipe_homes_the_cursor", s("A\rB") + std::vector<uint8_t>{0xF8}, 8, 24, 1, false, 4},
    {"gradient", {0xA0}, 8, 24, 20, true, 4},
    {"colour_22", {0xA0, 0xA1}, 8, 24, 22, false, 4},
    {"colour_23", {0xA2}, 8, 24, 23, false, 4},
    {"colour_24", {0xA3}, 8, 24, 24, false, 4},
    {"colour_25", {0xA4}, 8, 24, 25, false, 4},
    {"colour_26", {0xA5}, 8, 24, 26, false, 4},
    {"colour_27", {0xA0, 0xA6}, 8, 24, 27, false, 4},
    {"colour_0", {0xA0, 0xD0}, 8, 24, 0, false, 4},
    {"colour_7", {0xD7}, 8, 24, 7, false, 4},
    {"colour_15", {0xA0, 0xDF}, 8, 24, 15, false, 4},
    {"slow", {0xF3, 0xF1}, 8, 24, 1, false, 4},
    {"medium", {0xF2}, 8, 24, 1, false, 2},
    {"fast", {0xF3}, 8, 24, 1, false, 1},
    {"bytes_without_meaning", {0x00, 0xA7, 0xE0, 0xF9, 0xFE, 0x7F}, 8, 24, 1, false, 4},
    {"nothing_after_the_end_byte", s("A") + std::vector<uint8_t>{0xFF, 'B', 0xF3}, 16, 24, 1,
     false, 4},
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamTable : public NoterScreen, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTable, CursorColourAndSpeedAtTheFinalKeyWait) {
    const StreamCase& c = GetParam();
    std::vector<Picture> waits = run_stream(c.stream);
    ASSERT_EQ(waits.size(), 1u);
    const Picture& p = waits[0];
    EXPECT_EQ(p.state.cursor_x, c.x);
    EXPECT_EQ(p.state.cursor_y, c.y);
    EXPECT_EQ(p.state.text_colour, c.colour);
    EXPECT_EQ(p.gradient, c.gradient);
    EXPECT_EQ(p.state.type_delay, c.delay);
    // The cursor block stands where the cursor is (no glyph pixels in these cells).
    EXPECT_EQ(p.count(c.x, c.y, c.x + 7, c.y + 7, cursor), 64) << "no cursor block";
    // It is the only one.
    EXPECT_EQ(p.count(0, 0, 359, 239, cursor), 64);
}

INSTANTIATE_TEST_SUITE_P(Bytes, StreamTable, ::testing::ValuesIn(stream_cases),
                         case_names::readable);

using Interpreter = NoterScreen;

// The pixels of a typed glyph: its set pixels in the colour, the rest of the cell black.
void expect_glyph(const Picture& p, int x, int y, uint8_t c, uint8_t colour, bool gradient,
                  uint8_t background = 0) {
    auto bits = glyph_bits(c);
    auto cell = p.cell(x, y);
    for (int i = 0; i < 64; ++i) {
        uint8_t want = bits[i] ? static_cast<uint8_t>(colour + (gradient ? i / 8 : 0)) : background;
        ASSERT_EQ(cell[i], want) << "pixel " << i % 8 << "," << i / 8 << " of the cell at " << x
                                 << "," << y;
    }
}

TEST_F(Interpreter, StartPictureHasBarsAndTheCursorOnly) {
    Picture p = run_stream({})[0];
    const uint8_t bar[7] = {11, 12, 15, 1, 15, 12, 11};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(p.count(0, k, 359, k, bar[k]), 360) << "top bar row " << k;
        EXPECT_EQ(p.count(0, 232 + k, 359, 232 + k, bar[k]), 360) << "bottom bar row " << k;
    }
    EXPECT_EQ(p.count(0, 7, 359, 231, 0), 360 * 225 - 64);
    EXPECT_EQ(p.count(0, 239, 359, 239, 0), 360);
    EXPECT_EQ(p.count(8, 24, 15, 31, cursor), 64);
}

TEST_F(Interpreter, GlyphIsDrawnInItsColourWithTheCursorBehindTheNextCell) {
    Picture p = run_stream({0xD5, 'H', 'W'})[0];
    expect_glyph(p, 8, 24, 'H', 5, false);
    expect_glyph(p, 16, 24, 'W', 5, false);
    EXPECT_EQ(p.count(24, 24, 31, 31, cursor), 64);
}

TEST_F(Interpreter, GradientGlyphRowsRunThroughColours20To27) {
    Picture p = run_stream({0xA0, 'H', 0xA3, 'H'})[0];
    expect_glyph(p, 8, 24, 'H', 20, true);
    expect_glyph(p, 16, 24, 'H', 24, false);
}

TEST_F(Interpreter, CursorBlockFillsAroundGlyphPixelsAndHidesColour0) {
    // Typed in colour 1, the glyph shows through the block when the cursor comes back.
    Picture lit = run_stream({'H', 'H', 0xFC})[0];
    expect_glyph(lit, 16, 24, 'H', 1, false, cursor);
    // In colour 0 every pixel of the cell is 0 before the block, so the block covers it all.
    Picture dark = run_stream({0xD0, 'H', 'H', 0xFC})[0];
    EXPECT_EQ(dark.count(16, 24, 23, 31, cursor), 64);
    // And where the cursor has gone, a colour-0 glyph leaves its cell black.
    EXPECT_EQ(dark.count(8, 24, 15, 31, 0), 64);
}

TEST_F(Interpreter, PrintableErasesTheCellBeforeDrawing) {
    Picture p = run_stream({'H', 0xFC, 'I'})[0];
    expect_glyph(p, 8, 24, 'I', 1, false);
}

TEST_F(Interpreter, BackspaceErasesTheCellAndMayReachColumnZero) {
    Picture p = run_stream({'H', 'H', '\b'})[0];
    expect_glyph(p, 8, 24, 'H', 1, false);
    EXPECT_EQ(p.count(16, 24, 23, 31, cursor), 64);   // the erased cell carries the cursor
    EXPECT_EQ(p.count(24, 24, 31, 31, 0), 64);        // the old cursor is gone

    Picture edge = run_stream({'\b', '\b', 'H'})[0];
    expect_glyph(edge, 0, 24, 'H', 1, false);         // typed in the cell at x 0 to 7
    EXPECT_EQ(edge.state.cursor_x, 8);
}

TEST_F(Interpreter, MovesThatDoNothingTouchNeitherTheScreenNorTheCursor) {
    // Each refused move must cost exactly what a byte without meaning costs.
    struct Move {
        const char* name;
        std::vector<uint8_t> before;
        uint8_t move;
    };
    const std::vector<Move> moves = {
        {"up on the top row", {}, 0xFA},
        {"left in the first column", {}, 0xFC},
        {"right in the last column", repeat(0xFD, 42), 0xFD},
    };
    auto writes_of = [&](const std::vector<uint8_t>& stream) {
        machine_.recorder().ports_only = false;
        machine_.recorder().start();
        run_stream(stream);
        machine_.recorder().stop();
        size_t n = 0;
        for (const auto& a : machine_.recorder().log()) n += a.kind == pc::Access::MemWrite8;
        return n;
    };
    for (const Move& m : moves) {
        size_t with_move = writes_of(m.before + std::vector<uint8_t>{m.move});
        size_t with_nothing = writes_of(m.before + std::vector<uint8_t>{0x00});
        EXPECT_EQ(with_move, with_nothing) << m.name;
    }
}

TEST_F(Interpreter, ScrollMovesTheTextAreaUpButNotColumnZero) {
    // H in the cell at x = 0 of the top row, I on the last row, then a new line scrolls.
    std::vector<uint8_t> stream = std::vector<uint8_t>{'\b', 'H'} + repeat('\r', 23) +
                                  std::vector<uint8_t>{'I', '\r'};
    Picture p = run_stream(stream)[0];
    expect_glyph(p, 0, 24, 'H', 1, false);             // x 0 to 7 does not move
    expect_glyph(p, 8, 200, 'I', 1, false);            // one row up
    EXPECT_EQ(p.count(8, 208, 15, 215, cursor), 64);   // the cursor on the new, black, last row
    EXPECT_EQ(p.count(16, 208, 359, 215, 0), 344 * 8);
    EXPECT_EQ(p.count(8, 216, 359, 231, 0), 352 * 16);
}

TEST_F(Interpreter, WrapOnTheLastRowScrollsTheFullRowUp) {
    Picture p = run_stream(repeat('\r', 23) + repeat('H', 43))[0];
    for (int col = 0; col < 43; ++col) expect_glyph(p, 8 + 8 * col, 200, 'H', 1, false);
    EXPECT_EQ(p.count(8, 208, 15, 215, cursor), 64);
    EXPECT_EQ(p.count(16, 208, 359, 215, 0), 344 * 8);
}

TEST_F(Interpreter, WipeBlackensTheTextAreaAndKeepsTheBars) {
    Picture p = run_stream(repeat('H', 60) + std::vector<uint8_t>{0xF8})[0];
    EXPECT_EQ(p.count(0, 24, 359, 224, 0), 360 * 201 - 64);
    EXPECT_EQ(p.count(8, 24, 15, 31, cursor), 64);
    EXPECT_EQ(p.count(0, 3, 359, 3, 1), 360);
    EXPECT_EQ(p.count(0, 235, 359, 235, 1), 360);
}

TEST_F(Interpreter, WipeBlackensOneColumnOfEveryCellPerPassFourRetracesApart) {
    // Two rows of '#', whose glyph fills columns 1 to 6 of every cell. Frame by frame, note
    // when each of these columns of the cells (x mod 8) has gone black over the whole text
    // area: the passes come one column at a time, four retraces apart.
    std::array<int, 8> gone_at;
    gone_at.fill(-1);
    int frame = 0;
    bool armed = false;
    machine_.on_frame = [&](const pc::Frame& f) {
        ++frame;
        std::array<bool, 8> lit{};
        for (int y = 24; y <= 224; ++y)
            for (int x = 0; x < 360; ++x) lit[x % 8] = lit[x % 8] || f.pixels[y * 360 + x] != 0;
        if (!armed) {
            armed = std::all_of(lit.begin() + 1, lit.begin() + 7, [](bool b) { return b; });
            return;
        }
        for (int column = 1; column <= 6; ++column)
            if (gone_at[column] < 0 && !lit[column]) gone_at[column] = frame;
    };
    run_stream(std::vector<uint8_t>{0xF3} + repeat('#', 86) + std::vector<uint8_t>{0xF8});
    for (int column = 1; column <= 6; ++column)
        ASSERT_GE(gone_at[column], 0) << "column " << column << " never went black";
    for (int column = 2; column <= 6; ++column)
        EXPECT_EQ(gone_at[column] - gone_at[column - 1], 4) << "column " << column;
}

TEST_F(Interpreter, FinalWipeClearsTheTextAreaAfterTheLastKey) {
    run_stream(repeat('H', 50));
    Picture after = picture();
    EXPECT_EQ(after.count(0, 24, 359, 224, 0), 360 * 201);
    EXPECT_EQ(after.count(0, 235, 359, 235, 1), 360);
}

TEST_F(Interpreter, PacingCountsRetracesPerByte) {
    struct Pace {
        const char* name;
        std::vector<uint8_t> stream;
        uint64_t retraces;   // from the start to the final key wait
    };
    // Every byte, the end byte included, is followed by type_delay retraces.
    const std::vector<Pace> paces = {
        {"end byte only", {}, 4},
        {"slow bytes", {0x00, 0x00}, 12},
        {"medium", {0xF2, 0x00, 0x00}, 8},
        {"fast", {0xF3, 0x00, 0x00, 0x00}, 5},
        {"pause 100", {0xF3, 0xF4}, 103},
        {"pause 200", {0xF3, 0xF5}, 203},
        {"pause 300", {0xF3, 0xF6}, 303},
        {"wipe of nine passes", {0xF3, 0xF8}, 1 + 36 + 1 + 1},
    };
    for (const Pace& pace : paces) {
        Picture p = run_stream(pace.stream)[0];
        EXPECT_NEAR(static_cast<double>(p.frames), static_cast<double>(pace.retraces), 1.0)
            << pace.name;
    }
    // Relative to each other the counts are exact.
    uint64_t base = run_stream({0xF3})[0].frames;
    EXPECT_EQ(run_stream({0xF3, 0xF4})[0].frames - base, 101u);
    EXPECT_EQ(run_stream({0xF3, 0xF8})[0].frames - base, 37u);
}

TEST_F(Interpreter, KeyWaitShowsThePictureAndConsumesAnyKeyEscIncluded) {
    std::vector<Picture> waits = run_stream({'H', 0xF7, 'I'}, {key_esc});
    ASSERT_EQ(waits.size(), 2u);                        // the 0xF7 wait and the final one
    expect_glyph(waits[0], 8, 24, 'H', 1, false);
    EXPECT_EQ(waits[0].state.cursor_x, 16);
    expect_glyph(waits[1], 16, 24, 'I', 1, false);      // ESC did not end the text
}

TEST_F(Interpreter, EscEndsAfterTheCurrentByteWithoutTheFinalWait) {
    machine_.push_key(key_esc.ascii, key_esc.scan);
    std::vector<Picture> waits = run_stream({'H', 'I'});
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(text_state.cursor_x, 16);                  // H was typed, I was not
    EXPECT_EQ(text_state.last_key, 27);
    EXPECT_EQ(picture().count(0, 24, 359, 224, 0), 360 * 201);  // and the wipe ran
}

TEST_F(Interpreter, SpacePausesUntilTheNextSpaceDiscardingEverythingElse) {
    machine_.push_key(key_space.ascii, key_space.scan);
    std::vector<Picture> waits = run_stream({'H', 'I'}, {key_esc, key_x, key_space});
    ASSERT_EQ(waits.size(), 4u);                        // three in the pause, then the final
    EXPECT_EQ(waits[0].state.cursor_x, 16);             // paused after H
    EXPECT_EQ(waits[3].state.cursor_x, 24);             // I typed after the pause
    EXPECT_EQ(waits[3].state.last_key, 32);
}

TEST_F(Interpreter, OtherKeysAreDiscardedAndTypingGoesOn) {
    machine_.push_key(key_x.ascii, key_x.scan);
    std::vector<Picture> waits = run_stream({'H', 'I'});
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].state.cursor_x, 24);
    EXPECT_EQ(waits[0].state.last_key, 'x');
}

TEST_F(Interpreter, ExtendedKeyCountsAsTwoKeysAtAKeyWait) {
    // Cursor up arrives as 0 and its scan code: the 0xF7 wait takes the first code, the key
    // check after it finds the second and discards it; the final wait needs a key of its own.
    machine_.push_key(0, 0x48);
    std::vector<Picture> waits = run_stream({0xF7, 'H'});
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].state.cursor_x, 16);
    EXPECT_EQ(waits[0].state.last_key, 0x48);
}

}  // namespace
