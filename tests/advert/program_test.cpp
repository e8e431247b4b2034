// Whole runs of advert on the emulated PC: the order of start-up and shut-down, the keyboard, the
// closing flight, a run without its frame buffer, and what the picture shows while it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "advert.h"
#include "advert_fixture.h"
#include "amd_player.h"
#include "console.h"
#include "dos.h"
#include "memory.h"
#include "mouse.h"
#include "pit.h"

namespace {

constexpr pc::Key esc{27, 0x01};
constexpr uint64_t ms = 1'000'000;

bool is_dac(const pc::Access& a)
{
    return a.address == 0x3C8 || a.address == 0x3C9;
}

class Program : public testing::Test {
protected:
    void boot(const pc::MachineConfig& c)
    {
        m = std::make_unique<pc::Machine>(c);
        guard = std::make_unique<pc::CurrentMachine>(*m);
        // Free memory holds what earlier programs left there.
        uint8_t* arena = far_ptr(FarAddr{m->dos().arena_start(), 0});
        std::memset(arena, 0xE7, (m->dos().arena_end() - m->dos().arena_start()) * 16u);
    }
    // Runs the program with a recorder of port writes and a count of screen writes.
    int run()
    {
        m->recorder().ports_only = true;
        m->recorder().start();
        m->recorder().trace = [this](const pc::Access& a) {
            if (a.kind == pc::Access::MemWrite8)
                screen_writes++;
        };
        int rc = advert_main();
        m->recorder().stop();
        m->recorder().trace = nullptr;
        return rc;
    }
    void TearDown() override
    {
        guard.reset();
        m.reset();
    }

    std::unique_ptr<pc::Machine> m;
    std::unique_ptr<pc::CurrentMachine> guard;
    uint64_t screen_writes = 0;
};

TEST_F(Program, EarlyEscapeStartsAndStopsInOrder)
{
    boot(advert_test::config(true, true));
    const FarAddr timer_before = dos_get_vector(8);
    const uint16_t free_before = m->dos().largest_free();
    m->console().push(esc);

    EXPECT_EQ(run(), 0);

    // No frame of the main part; the whole closing flight from where the lattice starts.
    EXPECT_EQ(scene_time, 0.0f);
    EXPECT_EQ(scene_objects[0].x, 0.0f);
    EXPECT_EQ(scene_objects[0].z, 202.0f);
    EXPECT_EQ(screen_writes, 136u * 64000);

    // Port writes: the black palette of the glyph capture, then the ramps, then the player.
    auto w = m->recorder().port_writes();
    ASSERT_GT(w.size(), 1620u);
    for (size_t i = 0; i < 1620; i++) {
        ASSERT_TRUE(is_dac(w[i])) << i;
        if (w[i].address == 0x3C8) {
            ASSERT_EQ(w[i].value, i < 1020 ? i / 4 : (i - 1020) / 4) << i;
        } else if (i < 1020) {
            ASSERT_EQ(w[i].value, 0) << i;
        }
    }
    bool pit_programmed = false;
    for (size_t i = 1620; i < w.size(); i++) {
        ASSERT_FALSE(is_dac(w[i])) << "palette written after the player started, write " << i;
        pit_programmed = pit_programmed || w[i].address == 0x40 || w[i].address == 0x43;
    }
    EXPECT_TRUE(pit_programmed);

    // Mouse hidden and confined; memory given back; timer and text mode restored.
    ASSERT_NE(m->mouse(), nullptr);
    EXPECT_LT(m->mouse()->visibility(), 0);
    EXPECT_EQ(m->mouse()->x_min(), 0);
    EXPECT_EQ(m->mouse()->x_max(), 319);
    EXPECT_EQ(m->mouse()->y_min(), 0);
    EXPECT_EQ(m->mouse()->y_max(), 200);
    EXPECT_EQ(m->mouse()->calls(), 3u);
    EXPECT_EQ(m->dos().largest_free(), free_before);
    EXPECT_EQ(dos_get_vector(8), timer_before);
    EXPECT_EQ(m->pit().reload(), 0xFFFFu);
    EXPECT_EQ(advert_test::bda_video_mode(*m), 0x03);
    EXPECT_FALSE(m->console().code_waiting());
}

// The state of the machine and the program at telling accesses of a run, taken from the bus
// trace: which start-up steps are done when the capture, the palette, the player and the first
// frame begin, and what is still held when the player lets the timer go.
struct Moment {
    bool seen = false;
    uint32_t mouse_calls = 0;
    uint16_t largest_free = 0;
    uint8_t video_mode = 0;
    FarAddr timer;
    int32_t points = 0;
    float object_z = 0;
    int16_t last = 0;
    uint8_t next_beat = 0;
    int glyph_pixels = 0;                               // set pixels of the glyph of 'a'
    std::array<uint8_t, 3> dac149{};
};

TEST_F(Program, StartUpAndShutDownStepsComeInTheirOrder)
{
    boot(advert_test::config(true, true));
    const FarAddr timer_before = dos_get_vector(8);
    const uint16_t free_before = m->dos().largest_free();
    // Leftovers of an earlier run must not pass for this run's steps.
    point_count = 0;
    scene_objects[0].z = 999.0f;
    last_word = 0;
    beat_next_row = 33;
    std::memset(glyph_table, 0, sizeof glyph_table);
    m->console().push(esc);

    Moment capture, read_back, palette, player, first_frame, player_gone;
    int index_zero_writes = 0;
    auto take = [this](Moment& t) {
        t.seen = true;
        t.mouse_calls = m->mouse()->calls();
        t.largest_free = m->dos().largest_free();
        t.video_mode = m->memory().read8(0x449);
        t.timer = m->memory().vector(8);
        t.points = point_count;
        t.object_z = scene_objects[0].z;
        t.last = last_word;
        t.next_beat = beat_next_row;
        t.glyph_pixels = 0;
        for (uint8_t v : glyph_table[uint8_t('a')])
            t.glyph_pixels += v != 0;
        t.dac149 = m->vga().dac(149);
    };
    m->recorder().trace = [&](const pc::Access& a) {
        const bool port_write = a.kind == pc::Access::PortOut8 || a.kind == pc::Access::PortOut16;
        const bool timer_write = port_write && (a.address == 0x40 || a.address == 0x43);
        if (port_write && a.address == 0x3C8 && a.value == 0) {
            index_zero_writes++;
            take(index_zero_writes == 1 ? capture : palette);
        } else if (a.kind == pc::Access::MemRead8 && !read_back.seen) {
            take(read_back);
        } else if (timer_write && !player.seen) {
            take(player);
        } else if (a.kind == pc::Access::MemWrite8 && player.seen && !first_frame.seen) {
            take(first_frame);
        } else if (timer_write && first_frame.seen) {
            take(player_gone);                          // the last one is the player's stop
        }
    };
    EXPECT_EQ(advert_main(), 0);
    m->recorder().trace = nullptr;

    ASSERT_EQ(index_zero_writes, 2);
    ASSERT_TRUE(read_back.seen && player.seen && first_frame.seen && player_gone.seen);
    // The glyph capture comes first, in mode 13h, before the mouse and the frame buffer.
    for (const Moment* t : {&capture, &read_back}) {
        EXPECT_EQ(t->video_mode, 0x13);
        EXPECT_EQ(t->mouse_calls, 0u);
        EXPECT_EQ(t->largest_free, free_before);
    }
    // When the palette goes out: mouse, frame buffer, lattice, beats and text are done.
    EXPECT_EQ(palette.mouse_calls, 3u);
    EXPECT_LT(palette.largest_free, free_before);
    EXPECT_EQ(palette.points, 343);
    EXPECT_EQ(palette.object_z, -400.0f);
    EXPECT_EQ(palette.next_beat, 0);
    EXPECT_EQ(palette.last, 124);
    EXPECT_GT(palette.glyph_pixels, 0);
    EXPECT_EQ(palette.timer, timer_before);
    // The player starts last, after the whole palette, and owns the timer for the frames.
    EXPECT_EQ(player.dac149, (std::array<uint8_t, 3>{0, 62, 0}));
    EXPECT_NE(first_frame.timer, timer_before);
    // Shut-down: the player stops while the frame buffer is still held and mode 13h still set.
    EXPECT_LT(player_gone.largest_free, free_before);
    EXPECT_EQ(player_gone.video_mode, 0x13);
    EXPECT_EQ(m->dos().largest_free(), free_before);
    EXPECT_EQ(advert_test::bda_video_mode(*m), 0x03);
    EXPECT_EQ(dos_get_vector(8), timer_before);
}

TEST_F(Program, OtherKeysAreDroppedAndKeysAfterEscapeStay)
{
    boot(advert_test::config(false, true));
    for (pc::Key k : {pc::Key{'x', 0x2D}, pc::Key{' ', 0x39}, esc, pc::Key{'q', 0x10}})
        m->console().push(k);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(scene_time, 0.05f + 0.05f);                // two frames, then ESC
    // The flight starts at x = 100 sin 0.05 > 0, set to 0 at once, and z = 400 sin 0.1 - 800,
    // about -760.07: 138 steps of 7 reach 200.
    EXPECT_EQ(screen_writes, (2u + 138u) * 64000);
    ASSERT_EQ(m->console().keys_waiting(), 1u);
    EXPECT_EQ(m->console().pop().ascii, 'q');
}

TEST_F(Program, WithoutItsFrameBufferItEndsCleanly)
{
    boot(advert_test::config(true, true, 48));
    ASSERT_LT(m->dos().largest_free(), 64640 / 16);
    const FarAddr timer_before = dos_get_vector(8);
    m->console().push(esc);
    EXPECT_EQ(run(), 8);                                 // DOS's code for too little memory
    EXPECT_EQ(advert_test::bda_video_mode(*m), 0x03);
    EXPECT_EQ(dos_get_vector(8), timer_before);
    EXPECT_EQ(screen_writes, 0u);
    auto w = m->recorder().port_writes();
    EXPECT_EQ(w.size(), 1020u);                          // the glyph capture's black palette only
    for (const pc::Access& a : w)
        EXPECT_TRUE(is_dac(a));
    EXPECT_EQ(frame_segment, 0);
    EXPECT_TRUE(m->console().code_waiting());            // the loop never ran
}

TEST_F(Program, WithoutAMouseDriver)
{
    boot(advert_test::config(false, false));
    ASSERT_EQ(m->mouse(), nullptr);
    m->console().push(esc);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(screen_writes, 136u * 64000);
    EXPECT_EQ(advert_test::bda_video_mode(*m), 0x03);
}

// A look at the frames of a run: at the start of a blur pass (its first screen write) rows 1 to
// 199 of the frame buffer still hold the picture that this frame drew over the risen remains of
// the earlier ones; at the start of the next pass the screen holds what the pass made of it.
struct Look {
    std::vector<uint8_t> before;                         // the screen before: the last pass
    std::vector<uint8_t> drawn;                          // rows 0 to 199; row 0 not valid
    std::vector<uint8_t> shown;                          // the screen after the pass
    float time;
    uint8_t beat;
    int16_t word;                                        // the word drawn on a beat
};

class Run : public Program {
protected:
    // Runs until ESC at `esc_ms`, looking at every `every`-th frame and at every beat frame.
    void play(bool opl, double esc_ms, int every)
    {
        boot(advert_test::config(opl, true));
        m->at(static_cast<uint64_t>(esc_ms * ms), [this] { m->console().push(esc); });
        Look* open = nullptr;
        m->recorder().trace = [&](const pc::Access& a) {
            if (a.kind != pc::Access::MemWrite8 || a.address != 0)
                return;
            if (open) {
                open->shown = advert_test::screen(*m);
                open = nullptr;
            }
            if (scene_time == last_time)
                return;                                  // the closing flight
            last_time = scene_time;
            frames++;
            frame_times.push_back(m->now_ns());
            if (frames % every == 0 || beat_flag) {
                looks.push_back(Look{advert_test::screen(*m),
                                     std::vector<uint8_t>(frame_buffer, frame_buffer + 64000),
                                     {}, scene_time, beat_flag,
                                     static_cast<int16_t>(current_word == 0 ? last_word
                                                                            : current_word - 1)});
                open = &looks.back();
            }
        };
        looks.reserve(100000);
        EXPECT_EQ(advert_main(), 0);
        m->recorder().trace = nullptr;
        if (!looks.empty() && looks.back().shown.empty())
            looks.pop_back();
    }
    std::set<int> grid(float t) const
    {
        std::set<int> at;
        float step = static_cast<float>(5.0 + 5.0 / std::fabs(std::sin(0.5 * double{t})));
        for (float gx = -50.0f; gx < 380.0f; gx += step)
            for (float gy = -50.0f; gy < 280.0f; gy += step)
                if (gx >= 0 && gx < 320 && gy >= 0 && gy < 200)
                    at.insert(int(gy) * 320 + int(gx));
        return at;
    }

    std::vector<Look> looks;
    std::vector<uint64_t> frame_times;
    int frames = 0;
    float last_time = 0.0f;
};

TEST_F(Run, ShowsLatticeShadowsTrailsGridAndWords)
{
    play(true, 4000, 20);
    ASSERT_GT(looks.size(), 5u);

    // Tens of frames per emulated second, unpaced.
    double seconds = double(frame_times.back() - frame_times.front()) / 1e9;
    double fps = (frame_times.size() - 1) / seconds;
    RecordProperty("frames_per_emulated_second", std::to_string(fps));
    EXPECT_GT(fps, 20.0);
    EXPECT_LT(fps, 150.0);

    int words_seen = 0, shadows_seen = 0;
    for (const Look& l : looks) {
        SCOPED_TRACE(testing::Message() << "frame at scene time " << l.time);
        // The dot grid: every visible grid position holds colour 25.
        std::set<int> g = grid(l.time);
        for (int p : g) {
            if (p >= 320 && l.drawn[p] != 49) {              // a word is drawn over the grid
                ASSERT_EQ(l.drawn[p], 25) << p % 320 << "," << p / 320;
            }
        }
        // What this frame drew is what differs from the picture the last pass left: the
        // lattice in 25 away from the grid, and below its points their shadows in 10.
        int lattice = 0, shadows = 0, shadows_below_a_point = 0;
        for (int p = 320; p < 64000; p++) {
            if (l.drawn[p] == l.before[p])
                continue;
            ASSERT_TRUE(l.drawn[p] == 10 || l.drawn[p] == 25 || l.drawn[p] == 49) << int(l.drawn[p]);
            if (l.drawn[p] == 25 && !g.count(p))
                lattice++;
            if (l.drawn[p] == 10) {
                shadows++;
                for (int q = p - 320; q >= 0; q -= 320)
                    if (l.drawn[q] == 25 && l.before[q] != 25) {
                        shadows_below_a_point++;
                        break;
                    }
            }
        }
        EXPECT_GT(lattice, 30);
        EXPECT_GE(shadows_below_a_point * 10, shadows * 9);   // near the viewer none are seen
        shadows_seen += shadows;
        // Trails: whatever was drawn rises one row, at half its colour or more.
        for (int p = 320; p < 64000; p++) {
            if (l.drawn[p] == 25 || l.drawn[p] == 49 || l.drawn[p] == 10) {
                ASSERT_GE(l.shown[p - 320], l.drawn[p] / 2) << p % 320 << "," << p / 320;
            }
        }
        // Only the ramps from black through red to yellow are ever on the screen.
        for (uint8_t v : l.shown)
            ASSERT_LE(v, 49);
        // A word on a beat, in 49, in rows 180 to 195; nothing in 49 anywhere else.
        int word_pixels = 0, elsewhere = 0;
        for (int p = 320; p < 64000; p++)
            if (l.drawn[p] == 49)
                (p / 320 >= 180 && p / 320 < 196 ? word_pixels : elsewhere)++;
        EXPECT_EQ(elsewhere, 0);
        bool visible_word = l.beat && word_end[l.word] > word_start[l.word];
        EXPECT_EQ(word_pixels > 0, visible_word) << "word " << l.word;
        words_seen += visible_word;
    }
    EXPECT_GT(shadows_seen, 100);
    EXPECT_GE(words_seen, 3);
    EXPECT_GE(current_word, 4);
}

TEST_F(Run, WithoutTheChipOnlyTheFirstBeatComes)
{
    amd_static.opl_present = 0;                          // as the program is loaded
    play(false, 2500, 1000);
    // Looks only on beat frames: the very first frame, and word 0 is empty.
    ASSERT_EQ(looks.size(), 1u);
    EXPECT_EQ(looks[0].beat, 1);
    EXPECT_EQ(looks[0].word, 0);
    EXPECT_EQ(current_word, 1);
    EXPECT_GT(frames, 50);
}

}  // namespace
