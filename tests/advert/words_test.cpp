// The advertisement text and its word table, the beat detector and the overlay (dot grid, words).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "advert.h"

namespace {

// Gives entry k of the word table as a string. word_start is the word's first character and
// word_end the space that closes it, so the range leaves the space out and an empty word has both
// equal. text_build or word_table_build has to run first.
std::string word(int k)
{
    return std::string(ad_text + word_start[k], ad_text + word_end[k]);
}

TEST(AdText, PiecesHaveTheirLengthsAndCharacterSet)
{
    // The lengths add up to 462, the total expected of the joined text here and in the word table
    // test, so a longer or shorter piece changes those numbers too.
    const size_t lengths[text_piece_count] = {99, 104, 20, 29, 49, 42, 66, 53};
    const std::string allowed = "abcdefghijklmnopqrstuvwxyz0123456789 !'()+-./:=\xFA";
    std::string all;
    for (int i = 0; i < text_piece_count; i++) {
        EXPECT_EQ(std::strlen(text_pieces[i]), lengths[i]) << "piece " << i;
        all += text_pieces[i];
    }
    ASSERT_EQ(all.size(), 462u);
    for (char c : all)
        EXPECT_NE(allowed.find(c), std::string::npos) << "code " << int(uint8_t(c));
    // Every punctuation character of the set and the centred dot are in use, and some digits.
    for (char c : std::string("!'()+-./:=\xFA"))
        EXPECT_NE(all.find(c), std::string::npos) << "code " << int(uint8_t(c)) << " unused";
    EXPECT_NE(all.find_first_of("0123456789"), std::string::npos);
    EXPECT_EQ(all.front(), ' ');
    EXPECT_EQ(all.back(), ' ');
    // Runs of one to five spaces, also where two pieces meet.
    size_t run = 0;
    // The count runs over the joined text, so spaces at the end of one piece and the start of the
    // next form one run. Each space past the first in a run makes an empty word, which costs a
    // beat and shows nothing.
    for (char c : all) {
        run = c == ' ' ? run + 1 : 0;
        EXPECT_LE(run, 5u);
    }
}

TEST(AdText, WordTableOfTheProgramsText)
{
    text_build();
    ASSERT_EQ(std::strlen(ad_text), 462u);
    std::string joined;
    for (int i = 0; i < text_piece_count; i++)
        joined += text_pieces[i];
    EXPECT_EQ(std::string(ad_text), joined);

    EXPECT_EQ(last_word, 124);
    EXPECT_EQ(current_word, 0);
    int empty = 0;
    size_t longest = 0;
    std::string rebuilt;
    for (int k = 0; k <= last_word; k++) {
        ASSERT_LE(word_start[k], word_end[k]);
        // The last word is closed the same way, which is why the text has to end in a space.
        EXPECT_EQ(ad_text[word_end[k]], ' ');
        if (k > 0) {
            EXPECT_EQ(word_start[k], word_end[k - 1] + 1);
        }
        std::string w = word(k);
        EXPECT_EQ(w.find(' '), std::string::npos);
        empty += w.empty();
        longest = std::max(longest, w.size());
        // Each word owns exactly one closing space, so putting one back per word must give the
        // text again. The 125 entries (0 to 124) stand for 125 spaces and 337 other characters; 50
        // are empty, which leaves 75 visible words.
        rebuilt += w + " ";
    }
    EXPECT_EQ(empty, 50);
    // At 16 pixels a character, 14 characters are 224 wide, so no word of the program's own text
    // reaches the edges of the picture.
    EXPECT_EQ(longest, 14u);
    EXPECT_EQ(rebuilt, joined);
    EXPECT_EQ(word(0), "");                 // the text begins with a space
    EXPECT_NE(word(1), "");                 // so the first visible word comes with the 2nd beat
}

TEST(StrAppend, Cases)
{
    struct Case {
        const char* dest;
        const char* src;
        const char* want;
    } cases[] = {{"", "abc", "abc"}, {"abc", "", "abc"}, {"ab", "cd", "abcd"}, {"", "", ""}};
    for (const Case& c : cases) {
        char buf[16];
        // The fill makes a stray write visible: for "ab" and "cd" the terminator lands in buf[4],
        // and buf[5] must still be 'x'.
        std::memset(buf, 'x', sizeof buf);
        std::strcpy(buf, c.dest);
        str_append(buf, c.src);
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[std::strlen(c.want) + 1], 'x') << "wrote past the terminator";
    }
}

// A beat is a poll that finds the row equal to beat_next_row; the target then moves on by 4, and
// from 60 to 0. The test is for equality, not for having passed the target: with target 4, rows 5,
// 9 and 63 give no beat until 4 comes round again.
TEST(BeatPoll, Sequences)
{
    struct Case {
        const char* name;
        uint8_t next_before;
        std::vector<uint8_t> rows;
        std::vector<uint8_t> flags;
        uint8_t next_after;
    } cases[] = {
        {"first frame is a beat, never two in a row", 0, {0, 0, 0, 1, 2, 3}, {1, 0, 0, 0, 0, 0}, 4},
        {"a beat frame is never followed by another", 0, {0, 4, 4, 8, 8}, {1, 0, 1, 0, 1}, 12},
        {"every fourth row", 0, {0, 1, 4, 4, 5, 8, 9, 12}, {1, 0, 1, 0, 0, 1, 0, 1}, 16},
        {"a missed row holds until it comes again", 0, {0, 3, 5, 9, 63, 0, 4}, {1, 0, 0, 0, 0, 0, 1}, 8},
        {"row 60 is the last beat, then 0", 60, {59, 60, 61, 63, 0}, {0, 1, 0, 0, 1}, 4},
        {"row that never moves", 0, {0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        beat_reset();
        volatile uint8_t row = 0;
        // Source and target are set after the reset, so the first poll sees the values of the
        // case.
        beat_row_source = &row;
        beat_next_row = c.next_before;
        std::vector<uint8_t> flags;
        for (uint8_t r : c.rows) {
            row = r;
            beat_poll();
            flags.push_back(beat_flag);
            EXPECT_LE(beat_next_row, 60);
        }
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(beat_next_row, c.next_after);
        // row ends with this pass of the loop, and the pointer must not outlive it.
        beat_row_source = nullptr;
    }
}

class OverlayTest : public testing::Test {
protected:
    void SetUp() override
    {
        buffer.assign(frame_bytes, 0);
        frame_buffer = buffer.data();
        std::memset(glyph_table, 0, sizeof glyph_table);
        // The values 7 and 15 only mark pixels as set: words come out in colour 49 whatever
        // non-zero value the glyph holds.
        std::memset(glyph_table[uint8_t('a')], 7, 64);           // a full 8 x 8 block
        glyph_table[uint8_t('b')][8 * 2 + 3] = 15;               // one pixel at row 2, column 3
        beat_flag = 0;
        // The spacing is about 5 + 5 / 0.0005 = 10005 here, so the position after -50 is already
        // far off the picture. A time of 0 would make the sine, and so the divisor, zero.
        scene_time = 0.001f;                            // the grid is almost empty
    }
    void TearDown() override { frame_buffer = nullptr; }

    // Words of the given text, as text_build splits it.
    void use_text(const char* text)
    {
        std::strcpy(ad_text, text);
        // The table holds positions in ad_text, so it has to be rebuilt after each change of the
        // text.
        word_table_build();
    }
    int count(uint8_t colour) const
    {
        int n = 0;
        for (uint8_t b : buffer)
            n += b == colour;
        return n;
    }
    uint8_t at(int x, int y) const { return buffer[y * 320 + x]; }

    std::vector<uint8_t> buffer;
};

TEST_F(OverlayTest, GridAtItsClosestSpacing)
{
    scene_time = static_cast<float>(std::numbers::pi);  // |sin(t / 2)| = 1: spacing 10
    overlay_draw();
    // Of the positions -50, -40 and so on, columns 0 to 310 and rows 0 to 190 are inside the
    // picture: 32 by 20 single pixels.
    EXPECT_EQ(count(25), 32 * 20);
    for (int i = 64000; i < frame_bytes; i++)
        ASSERT_EQ(buffer[i], 0);                        // the margin rows stay 0
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++)
            ASSERT_EQ(at(x, y), (x % 10 == 0 && y % 10 == 0) ? 25 : 0) << x << "," << y;
}

// At t = 0.3 the sine is about 0.149 and the spacing 38.46, so the positions run -50, -11.54,
// 26.92. The first visible dot is at 26, truncated and not rounded; eight columns (up to 296) and
// five rows (up to 180) fit.
TEST_F(OverlayTest, GridSpacingFollowsTheSceneClock)
{
    // spacing 5 + 5 / |sin(t / 2)|, positions from -50 as single-precision running sums
    struct Case {
        float t;
        int visible;
        int first;          // first visible column and row
    } cases[] = {{0.001f, 0, -1}, {0.3f, 8 * 5, 26}, {1.0f, 20 * 13, 11}, {2.0f, 29 * 18, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        std::fill(buffer.begin(), buffer.end(), 0);
        scene_time = c.t;
        overlay_draw();
        EXPECT_EQ(count(25), c.visible);
        if (c.first >= 0) {
            EXPECT_EQ(at(c.first, c.first), 25);
            EXPECT_EQ(at(c.first - 1, c.first), 0);
        }
    }
}

TEST_F(OverlayTest, WordOnABeatIsCentredAtDoubleSize)
{
    use_text(" ab ");
    current_word = 1;
    beat_flag = 1;
    overlay_draw();
    // "ab": x0 = 160 - 16; 'a' fills 144..159 x 180..195, 'b' has one 2 x 2 dot.
    EXPECT_EQ(count(49), 256 + 4);
    for (int y = 180; y < 196; y++)
        for (int x = 144; x < 160; x++)
            ASSERT_EQ(at(x, y), 49);
    // Row 2 and column 3 of the glyph double to 4 and 6: y = 180 + 4, and x = 144 + 16 for the 'a'
    // before it + 6.
    for (int y : {184, 185})
        for (int x : {166, 167})
            EXPECT_EQ(at(x, y), 49);
    EXPECT_EQ(current_word, 0);                         // after the last word comes word 0
}

TEST_F(OverlayTest, NoBeatNoWord)
{
    use_text(" a ");
    current_word = 1;
    overlay_draw();
    EXPECT_EQ(count(49), 0);
    EXPECT_EQ(current_word, 1);
}

TEST_F(OverlayTest, EmptyWordUsesUpItsBeat)
{
    // The two leading spaces make words 0 and 1 empty and 'a' word 2. current_word is not set
    // here, so the test relies on use_text leaving it at 0.
    use_text("  a ");
    // Set once for three draws: overlay_draw leaves the flag as it is, so each call counts as a
    // beat.
    beat_flag = 1;
    overlay_draw();
    overlay_draw();
    EXPECT_EQ(count(49), 0);
    EXPECT_EQ(current_word, 2);
    overlay_draw();
    EXPECT_EQ(count(49), 256);
    EXPECT_EQ(current_word, 0);
}

TEST_F(OverlayTest, WideWordsAreClippedAtBothEdges)
{
    struct Case {
        int len;
        int lit;
    } cases[] = {{20, 320 * 16}, {21, 320 * 16}, {22, 320 * 16}, {30, 320 * 16}};
    // 20 characters fill the row exactly, from x0 = 160 - 160 = 0. With 30, x0 is -80 and the word
    // runs to 400. Unclipped pixels would land in the neighbouring rows of the linear buffer and
    // push the count above 320 x 16.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.len);
        std::fill(buffer.begin(), buffer.end(), 0);
        std::string text(size_t(c.len) + 2, 'a');
        text.front() = text.back() = ' ';
        use_text(text.c_str());
        current_word = 1;
        beat_flag = 1;
        overlay_draw();
        EXPECT_EQ(count(49), c.lit);
        for (int y = 180; y < 196; y++)
            EXPECT_EQ(at(0, y), 49);
    }
}

TEST_F(OverlayTest, CodesWithoutAGlyphDrawNothing)
{
    // The word is not empty, but its codes have no shape to draw; it still uses up its beat and
    // the index moves on.
    use_text(" \xFF\xFF ");
    current_word = 1;
    beat_flag = 1;
    overlay_draw();
    EXPECT_EQ(count(49), 0);
    EXPECT_EQ(current_word, 0);
}

}  // namespace
