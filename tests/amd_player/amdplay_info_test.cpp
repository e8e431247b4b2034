// amdplay's text: the module's own text fields made safe, --info of whole and damaged modules,
// and the cells of the tracker view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "advert_tune.h"
#include "module_builder.h"
#include "module_info.h"
#include "tracker.h"

using namespace amdtest;

namespace {

// Nothing but printable ASCII and newlines: safe for any terminal.
bool printable(const std::string& s) {
    // Tab, carriage return and DEL fail as well, and so does each byte from 0x80 up, which rules
    // out UTF-8 text.
    for (unsigned char c : s) {
        if (c != '\n' && (c < 0x20 || c >= 0x7F)) return false;
    }
    return true;
}

// The length stops at the first zero and leaves the terminator out, so the cases with a zero byte
// in the field are written as byte lists instead.
std::vector<uint8_t> bytes(const char* s) { return std::vector<uint8_t>(s, s + std::char_traits<char>::length(s)); }

}  // namespace

// Zeros, 0xFF bytes and spaces are dropped only at the end of a field. A zero with text after it
// is escaped, and a closing 0x7F is no padding, so it is escaped too.
TEST(ModuleText, EscapesWhatATerminalWouldActOnAndLeavesThePaddingOff) {
    const struct {
        std::vector<uint8_t> in;
        const char* out;
    } cases[] = {
        {bytes("smoke rising"), "smoke rising"},
        {{'a', 'b', 0, 0, 0}, "ab"},
        {{'u', 'n', 0xFF, 0xFF}, "un"},
        {{'a', ' ', ' '}, "a"},
        {{0x1B, '[', '2', 'J'}, "\\x1b[2J"},  // a terminal's clear screen, shown, not done
        {{'a', 0, 'b'}, "a\\x00b"},           // a byte inside the field stays visible
        {{'c', 0x82, 't', 0x7F}, "c\\x82t\\x7f"},
        {{'a', '\\', 'x', '4', '1'}, "a\\\\x41"},  // a backslash cannot fake an escape
        {{}, ""},
    };
    for (const auto& c : cases) {
        // data() of the empty vector may be null, so a length of 0 has to be handled without
        // reading the pointer.
        EXPECT_EQ(module_text(c.in.data(), c.in.size()), c.out);
    }
}

TEST(ModuleInfo, TheTuneItsShapeAndItsDuration) {
    const std::vector<uint8_t> tune(advert_music_area.module, advert_music_area.module + advert_tune_size);
    const ModuleInfo mi = module_info("tune.amd", tune, 1.0);
    const std::string text = info_text(mi);
    for (const char* part : {"song        \"smoke rising\"\n", "orders      8\n", "patterns    6\n",
                             "speed       2 ticks a row at 18.2 Hz", "loop        order 1, row 0, at 0:07.1\n",
                             "   1  \"deep pluck bass\"\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_EQ(mi.song_run.stop, SongStop::Laps);
    const std::string json = info_json(mi);
    EXPECT_EQ(json.front(), '{');
    // The closing brace is the very last character: the JSON text carries no newline of its own.
    EXPECT_EQ(json.back(), '}');
    EXPECT_NE(json.find("\"loop\": {\"order\": 1, \"row\": 0,"), std::string::npos) << json;
    // The expected count is worked out from the run's own end_ps, so this checks that the JSON
    // agrees with the run, not that the tune has a particular length.
    EXPECT_NE(json.find("\"duration_samples\": " + std::to_string(samples_in(mi.song_run.end_ps, 49716))),
              std::string::npos)
        << json;
}

TEST(ModuleInfo, DamagedModulesShowTheirFieldsAsTheyAre) {
    ModuleBuilder base;
    base.instrument(1, test_instrument(1));
    base.pattern_all(1).track(1, rows({ev(1, 4, 1)}));
    // Each case damages its own copy of this image, so one case cannot affect another.
    const auto good = base.build();

    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        std::vector<const char*> parts;
    };
    std::vector<Case> cases;
    {
        auto img = good;
        // Of these bytes 0x1B, 0x07 and 0xC3 have to be escaped, while 0x28 is a plain '('. The
        // final quote is printable and stays bare inside the quotes that info_text puts round the
        // name.
        const uint8_t name[] = {0x1B, ']', '0', ';', 'x', 0x07, 0xC3, 0x28, '"'};
        std::copy(std::begin(name), std::end(name), img.begin());
        // Byte 24 is where the author field starts; its single backslash comes out doubled.
        img[24] = '\\';
        cases.push_back({"control bytes in the names", img, {"\"\\x1b]0;x\\x07\\xc3(\"\"", "author      \"\\\\\""}});
    }
    {
        auto img = good;
        // The length is cut to 128 orders, and the header's own number is shown beside it so the
        // damage stays visible.
        img[932] = 200;
        cases.push_back({"song length above 128", img, {"orders      128 (the header says 200)"}});
    }
    {
        auto img = good;
        // A length of 0 is raised to 1, so there is still an order 0 to play and to loop to.
        img[932] = 0;
        cases.push_back({"song length 0", img, {"orders      1 (the header says 0)", "loop        order 0, row 0"}});
    }
    {
        auto img = good;
        img[1072 + 18] = 40;  // 40 tracks said, one stored
        cases.push_back({"more tracks said than stored", img, {"tracks      1 stored (the header says 40)"}});
    }
    {
        auto img = good;
        // An incomplete last entry does not make the track disappear from the count.
        img.resize(img.size() - 2);  // the track cut short inside its last entry
        cases.push_back({"track cut short", img, {"tracks      1 stored"}});
    }
    {
        auto img = good;
        // The order is not dropped and does not add to the pattern count; the song still loops
        // over it.
        img[934] = 9;  // order 0 names a pattern that is not there
        cases.push_back({"unknown pattern", img, {"patterns    1\n", "loop        order 0, row 0"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModuleInfo mi = module_info("x.amd", c.image, 1.0);
        const std::string text = info_text(mi);
        EXPECT_TRUE(printable(text)) << text;
        EXPECT_TRUE(printable(info_json(mi)));
        for (const char* part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

// Notes count from 1, so 1 is C, 2 is C# and 12 is B, and note 0 or instrument 0 shows as dots.
// The effect value is split in decimal: 33 gives 3 and 3, and 127 gives 12 and 7, printed C7.
// Effect 15 with value 0 still prints F00, as the effect cell is blank only when both are 0.
TEST(TrackerView, CellsInTrackerNotation) {
    const struct {
        AmdEvent e;
        const char* text;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, "... .. ..."},
        {{1, 1, 4, 1, 0, 0}, "C-4 01 ..."},  // effect 0 with 0: nothing
        {{1, 2, 0, 26, 4, 33}, "C#0 26 433"},
        {{1, 12, 7, 0, 9, 23}, "B-7 .. 923"},  // tens and units as the format reads them
        {{1, 0, 0, 0, 7, 127}, "... .. 7C7"},  // tens 12 as C
        {{1, 0, 0, 0, 15, 0}, "... .. F00"},
    };
    for (const auto& c : cases) EXPECT_EQ(event_text(c.e), c.text);
}

TEST(ModuleInfo, SaysWhereARowComesBackAndWhereTheSoundRepeats) {
    // Row 10 sets speed 3, and order 1 jumps back to order 0: row 0 comes back at once, but at
    // another speed, so the sound repeats only from row 10 on.
    ModuleBuilder b;
    b.order = {0, 1};
    b.track(0, {0xC0});
    b.pattern({1, 0, 0, 0, 0, 0, 0, 0, 0}).pattern({2, 0, 0, 0, 0, 0, 0, 0, 0});
    b.track(1, rows({run(10), fx(7, 3)}));
    b.track(2, rows({fx(5, 0)}));
    const ModuleInfo mi = module_info("x.amd", b.build(), 1.0);
    const SongReport& r = mi.song_run;
    ASSERT_TRUE(r.revisit_found);
    ASSERT_TRUE(r.loop_found);
    EXPECT_EQ(r.revisit_order, 0);
    EXPECT_EQ(r.revisit_row, 0);
    EXPECT_EQ(r.loop_row, 10);
    EXPECT_LT(r.revisit_ps, r.end_ps);
    const std::string text = info_text(mi);
    EXPECT_NE(text.find("row again   " + clock_text(r.revisit_ps) + " ("), std::string::npos) << text;
    EXPECT_NE(text.find("order 0, row 0 played again"), std::string::npos) << text;
    EXPECT_NE(info_json(mi).find("\"row_again\": {\"order\": 0, \"row\": 0, \"time_s\": "), std::string::npos);
}
