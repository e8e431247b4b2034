// The run's outputs as sinks: which pictures the machine scans out for them, when the chip
// synthesises, the order of the sound through a program's own hook, failures, and each sink's
// own output (shots, sound file, digest, progress line).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <string>
#include <vector>

#include "digest.h"
#include "host_machine.h"
#include "pc.h"
#include "progress_sink.h"
#include "shot_sink.h"
#include "sink.h"
#include "sound_file_sink.h"
#include "test_files.h"

namespace {

// Runs tiny programs on an emulated machine and checks what a group of output sinks receives from
// it. A test sets up its sinks, adds them to a host::Sinks, attaches that to the machine and then
// runs the program; the pictures and samples kept by FakeSink show which sink was served, when and
// in what order. A picture or sample run is needed for the questions of sharing, while the real
// sinks are mostly fed hand-made pictures or just finished with a chosen end time. The times in
// play are emulated, in nanoseconds or picoseconds, so the expected counts do not depend on the
// host's speed.
constexpr uint64_t ms_ns = 1'000'000;

// Works in steps until the emulated clock reaches 200 ms, so the end may lie a little past it;
// tests that need the exact end ask the machine for its time.
int idle_200_ms() {
    while (pc::Machine::current()->now_ns() < 200 * ms_ns) cpu_work(20000);
    return 0;
}

// A sound at once: one voice keyed on.
int note_200_ms() {
    // Register and value pairs, the key-on last: 0xB0 gets 0x31, whose bit 0x20 starts the note,
    // so both operators are set up before it sounds.
    const uint8_t regs[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0x23, 0x01},
                               {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xA0, 0x98}, {0xB0, 0x31}};
    for (auto& rv : regs) {
        // The register number goes to port 0x388 before its value goes to 0x389; the other way
        // round, the value would land in the register chosen before.
        outp(0x388, rv[0]);
        outp(0x389, rv[1]);
    }
    return idle_200_ms();
}

// A sink whose answers are plain fields, set by a test before it attaches the sinks. It keeps
// picture times and copies of the samples, so a test can compare them after the run.
struct FakeSink : host::Sink {
    Pictures pics = Pictures::None;
    uint64_t from_ns = 0;  // Some: the pictures from this time on
    Sound snd = Sound::None;
    bool on = false;  // OnDemand: listening now
    bool chip = false;
    std::vector<uint64_t> frames;
    std::vector<int16_t> heard;
    std::string fail_at_frame;  // a failure to report after the first picture

    Pictures pictures() const override { return pics; }
    // Tells only what this sink asks for; frame() records whatever arrives, even earlier pictures,
    // which is how the tests see the sharing between sinks.
    bool wants_picture(uint64_t t) const override { return t >= from_ns; }
    Sound sound() const override { return snd; }
    bool listening() const override { return snd == Sound::Always || on; }
    bool chip_sound() const override { return chip; }
    void frame(const pc::Frame& f) override { frames.push_back(f.time_ns); }
    void samples(const int16_t* s, size_t n) override { heard.insert(heard.end(), s, s + n); }
    // Holds the message back until a picture has come, then clears it as it hands it over, so a
    // second call returns false.
    bool take_failure(std::string& error) override {
        if (frames.empty() || fail_at_frame.empty()) return false;
        error = fail_at_frame;
        fail_at_frame.clear();
        return true;
    }
};

using Pictures = host::Sink::Pictures;
using Sound = host::Sink::Sound;

// ---- pictures ----

TEST(Sinks, ThePicturesScannedOutAreThoseASinkTakes) {
    struct Case {
        const char* name;
        std::vector<std::pair<Pictures, uint64_t>> sinks;  // what each takes, from when
        // Just the first sink's count is compared. With two that pick, from 150 and 100 ms, it is
        // 7: the first also gets the pictures from 100 ms that the second asked for.
        size_t first_sink_frames;                          // of the 14 picture moments in 200 ms (70 Hz)
        bool scanned;                                      // the machine builds pictures at all
    };
    const Case cases[] = {
        {"none", {{Pictures::None, 0}}, 0, false},
        {"one that picks", {{Pictures::Some, 100 * ms_ns}}, 7, true},
        // A sink that takes every picture: the one that picks gets them all too (it chooses what
        // it keeps itself), whichever was added first.
        {"picks then all", {{Pictures::Some, 100 * ms_ns}, {Pictures::All, 0}}, 14, true},
        {"all then picks", {{Pictures::All, 0}, {Pictures::Some, 100 * ms_ns}}, 14, true},
        {"two that pick", {{Pictures::Some, 150 * ms_ns}, {Pictures::Some, 100 * ms_ns}}, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        // Made at its full size before any sink is added: the fakes are used in place through the
        // run, and a vector that grew would move them.
        std::vector<FakeSink> fakes(c.sinks.size());
        host::Sinks sinks;
        for (size_t i = 0; i < fakes.size(); ++i) {
            fakes[i].pics = c.sinks[i].first;
            fakes[i].from_ns = c.sinks[i].second;
            sinks.add(fakes[i]);
        }
        sinks.attach(m);
        // Checked before the run: with no taker the hook stays empty, so the machine has nobody to
        // build pictures for.
        EXPECT_EQ(bool(m.on_frame), c.scanned);
        EXPECT_EQ(m.run_program(idle_200_ms), 0);
        EXPECT_EQ(fakes[0].frames.size(), c.first_sink_frames);
        for (const FakeSink& f : fakes)
            if (f.pics == Pictures::None) {
                EXPECT_TRUE(f.frames.empty());
            }
    }
}

// A front end's own frame hook needs every picture, so the sink that picks from 150 ms gets all 14
// as well.
TEST(Sinks, TheFrontEndsWorkComesAfterTheSinksAtEveryPicture) {
    pc::Machine m;
    FakeSink picky;
    picky.pics = Pictures::Some;
    picky.from_ns = 150 * ms_ns;
    host::Sinks sinks;
    sinks.add(picky);
    std::vector<size_t> seen;  // how many pictures the sink had when the front end got one
    sinks.attach(m, [&](const pc::Frame&) { seen.push_back(picky.frames.size()); });
    // An empty wants_picture means that no picture is skipped.
    EXPECT_FALSE(bool(m.wants_picture));  // the front end shows every picture
    EXPECT_EQ(m.run_program(idle_200_ms), 0);
    ASSERT_EQ(seen.size(), 14u);
    // This shows the order: were the front end called first, its last entry would be 13 while the
    // sink ended with 14.
    EXPECT_EQ(seen.back(), picky.frames.size());
    EXPECT_EQ(picky.frames.size(), 14u);
}

// The message is given after the first of many pictures, so a sink polled only at the end would
// show a later count in `at`, and one polled without clearing would fill `told`.
TEST(Sinks, AFailureInAFrameIsToldOnceAtThatFrame) {
    pc::Machine m;
    FakeSink s;
    s.pics = Pictures::All;
    s.fail_at_frame = "cannot write x.png: disk full";
    host::Sinks sinks;
    sinks.add(s);
    std::vector<std::string> told;
    std::vector<size_t> at;
    sinks.on_failure = [&](const std::string& e) {
        told.push_back(e);
        at.push_back(s.frames.size());
    };
    sinks.attach(m);
    EXPECT_EQ(m.run_program(idle_200_ms), 0);
    EXPECT_EQ(told, std::vector<std::string>{"cannot write x.png: disk full"});
    EXPECT_EQ(at, std::vector<size_t>{1});
}

// ---- sound ----

TEST(Sinks, TheChipSynthesisesWhileASinkListens) {
    struct Case {
        const char* name;
        std::vector<Sound> sinks;
        bool on;  // the on-demand sinks listen
        bool synthesises;
    };
    const Case cases[] = {
        {"always", {Sound::Always}, false, true},
        {"on demand, off", {Sound::OnDemand}, false, false},
        {"on demand, on", {Sound::OnDemand}, true, true},
        {"on demand beside always", {Sound::OnDemand, Sound::Always}, false, true},
        {"none", {Sound::None}, false, false},  // no listener: nothing is made for nobody
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        std::vector<FakeSink> fakes(c.sinks.size());
        host::Sinks sinks;
        for (size_t i = 0; i < fakes.size(); ++i) {
            fakes[i].snd = c.sinks[i];
            fakes[i].on = c.on;
            sinks.add(fakes[i]);
        }
        sinks.attach(m);
        EXPECT_EQ(m.run_program(note_200_ms), 0);
        bool heard = false;
        for (const FakeSink& f : fakes) {
            // A sink that takes no sound must get no samples, whoever else listens.
            if (f.snd == Sound::None) {
                EXPECT_TRUE(f.heard.empty());
            }
            heard = heard || !f.heard.empty();
        }
        EXPECT_EQ(heard, c.synthesises);
        if (c.synthesises) {
            // The last sink is the one to measure: beside an on-demand sink that is off, it is the
            // Always one. Its count must be that of the whole run, up to the machine's end time.
            EXPECT_EQ(fakes.back().heard.size(), m.opl()->samples_before(m.now_ps()));
        }
    }
}

TEST(Sinks, OnDemandListeningFollowsTheSinkWhenAskedAgain) {
    pc::Machine m;
    FakeSink rec;
    rec.snd = Sound::OnDemand;
    host::Sinks sinks;
    sinks.add(rec);
    sinks.attach(m);
    // Setting the flag is not enough in itself; update_listening() makes the sinks look at it
    // again, here in the middle of the run.
    m.at(100 * ms_ns, [&] {
        rec.on = true;
        sinks.update_listening(m);
    });
    EXPECT_EQ(m.run_program(note_200_ms), 0);
    // Only the second half: from the safe point at 100 ms to the end.
    const uint64_t half = m.opl()->samples_before(m.now_ps()) - m.opl()->samples_before(100 * ms_ns * 1000);
    // The callback runs at a safe point, which may come after 100 ms, so the count may differ a
    // little: 300 samples are about 6 ms at 49716 a second.
    EXPECT_NEAR(double(rec.heard.size()), double(half), 300.0);
}

// Three steps in a fixed order: attach(), then the program's hook around what is there, then
// attach_after_program(). The sink with chip_sound() must get the samples unhalved, the other one
// halved.
TEST(Sinks, TheChipsOwnSoundComesBeforeTheProgramsHookAndTheRestAfter) {
    pc::Machine m;
    FakeSink out, digest;
    out.snd = digest.snd = Sound::Always;
    digest.chip = true;
    host::Sinks sinks;
    sinks.add(digest);
    sinks.add(out);
    sinks.attach(m);
    // The program's hook (amdplay's fade) halves what goes on.
    m.opl()->on_samples = [next = m.opl()->on_samples](const int16_t* s, size_t n) {
        std::vector<int16_t> half(s, s + n);
        for (int16_t& v : half) v = int16_t(v / 2);
        // The buffer lives only for this call, so a receiver that keeps samples has to copy them,
        // as FakeSink does.
        next(half.data(), n);
    };
    sinks.attach_after_program(m);
    EXPECT_EQ(m.run_program(note_200_ms), 0);
    ASSERT_EQ(out.heard.size(), digest.heard.size());
    ASSERT_FALSE(digest.heard.empty());
    // Silence would pass the comparison too, as 0 is half of 0; a sample beyond 1000 either way
    // proves that there was a note to halve.
    bool loud = false;
    for (size_t i = 0; i < out.heard.size(); ++i) {
        EXPECT_EQ(out.heard[i], int16_t(digest.heard[i] / 2)) << i;
        loud = loud || digest.heard[i] > 1000 || digest.heard[i] < -1000;
    }
    EXPECT_TRUE(loud);
}

// ---- the sinks themselves ----

pc::Frame picture_at(uint64_t ms) {
    pc::Frame f;
    f.width = 2;
    f.height = 1;
    f.pixels = {1, 2};
    f.time_ns = ms * ms_ns;
    return f;
}

// Two shots at 30 are two writes from the picture at 33, and the picture at 50 serves the shot at
// 50, the bound being inclusive. The one at 66 is for nobody, as the next shot is at 900.
TEST(ShotSink, EachShotIsTheFirstPictureAtOrAfterItsTimeAndAMissedOneIsTold) {
    std::vector<std::pair<uint64_t, uint64_t>> written;  // shot, picture time
    host::ShotSink shots("tiny", {30, 30, 50, 900}, [&](uint64_t ms, const pc::Frame& f, std::string&) {
        written.push_back({ms, f.time_ns / ms_ns});
        return true;
    });
    // Asking does not use up a shot: the later frame() calls still find both shots at 30 waiting.
    EXPECT_FALSE(shots.wants_picture(16 * ms_ns));
    EXPECT_TRUE(shots.wants_picture(33 * ms_ns));
    for (uint64_t t : {16, 33, 50, 66}) shots.frame(picture_at(t));
    EXPECT_EQ(written, (std::vector<std::pair<uint64_t, uint64_t>>{{30, 33}, {30, 33}, {50, 50}}));
    EXPECT_FALSE(shots.wants_picture(66 * ms_ns));
    EXPECT_TRUE(shots.wants_picture(900 * ms_ns));
    EXPECT_EQ(shots.progress_text(), "3 of 4 shots");

    pc::Machine m;
    std::string error;
    testing::internal::CaptureStderr();
    // A shot the run never reached is told on stderr but is no failure: finish() returns true.
    EXPECT_TRUE(shots.finish(m, host::RunEnd{70 * ms_ns}, error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tiny: no picture for --shot 900: the machine stopped at 70 ms\n");
}

// However many shots a run does not reach, one line tells how many and from which to which;
// shots given out of order are written in time order as their pictures come.
TEST(ShotSink, ShotsInAnyOrderAndTheMissedOnesInOneLine) {
    std::vector<uint64_t> written;
    host::ShotSink shots("tiny", {1100, 50, 900, 20, 900}, [&](uint64_t ms, const pc::Frame&, std::string&) {
        written.push_back(ms);
        return true;
    });
    EXPECT_TRUE(shots.wants_picture(20 * ms_ns));
    for (uint64_t t : {16, 33, 66}) shots.frame(picture_at(t));
    EXPECT_EQ(written, (std::vector<uint64_t>{20, 50}));
    // The next shot is the earliest one left, 900, and not the next in the order given, 1100.
    EXPECT_FALSE(shots.wants_picture(899 * ms_ns));
    EXPECT_TRUE(shots.wants_picture(900 * ms_ns));
    EXPECT_EQ(shots.progress_text(), "2 of 5 shots");

    pc::Machine m;
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(shots.finish(m, host::RunEnd{70 * ms_ns}, error));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tiny: no picture for 3 shots (--shot 900 to 1100): the machine stopped at 70 ms\n");
}

// The picture at 33 is due for both shots and neither can be written, yet a single failure is
// told, with the message of the first, 10.
TEST(ShotSink, AShotThatCannotBeWrittenIsToldOnceAndFailsTheRun) {
    host::ShotSink shots("tiny", {10, 20}, [](uint64_t ms, const pc::Frame&, std::string& e) {
        e = "cannot write shot-" + std::to_string(ms) + ".png";
        return false;
    });
    shots.frame(picture_at(33));
    std::string error;
    EXPECT_TRUE(shots.take_failure(error));
    EXPECT_EQ(error, "cannot write shot-10.png");
    EXPECT_FALSE(shots.take_failure(error));
    pc::Machine m;
    std::string ignored;
    testing::internal::CaptureStderr();
    // The failure already handed over still makes finish() return false.
    EXPECT_FALSE(shots.finish(m, host::RunEnd{40 * ms_ns, true}, ignored));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the failed run says nothing more
}

// The machine never runs here: the length comes from the RunEnd alone, 250 ms at 49716 a second,
// about 12429 samples.
TEST(SoundFileSink, WithoutAChipTheFileHoldsTheRunsLengthOfSilence) {
    test_files::TempDir dir;
    const std::string path = dir.path("quiet.wav");
    host::SoundFileSink wav;
    std::string error;
    ASSERT_TRUE(wav.open(path, 49716, error)) << error;
    EXPECT_EQ(wav.sound(), Sound::Always);
    pc::MachineConfig cfg;
    cfg.opl = false;
    pc::Machine m(cfg);
    ASSERT_TRUE(wav.finish(m, host::RunEnd{250 * ms_ns}, error)) << error;
    // Read back while the sink still exists, so finish() itself must have completed the file, not
    // the destructor.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(uint64_t(info.frames), host::sound_samples_before(250 * ms_ns * 1000, 49716));
    std::vector<short> s(size_t(info.frames));
    EXPECT_EQ(sf_read_short(f, s.data(), sf_count_t(s.size())), sf_count_t(s.size()));
    sf_close(f);
    EXPECT_EQ(s, std::vector<short>(s.size(), 0));
}

// Until open() succeeds the sink asks for no sound, so adding it does not make the chip
// synthesise, and it adds nothing to the progress line.
TEST(SoundFileSink, AnUnopenedFileHearsNothing) {
    host::SoundFileSink wav;
    EXPECT_EQ(wav.sound(), Sound::None);
    EXPECT_EQ(wav.progress_text(), "");
}

TEST(Digest, EveryPictureIsHashedWhicheverSinksPickTheirs) {
    // The digest of a run with shots must not depend on the order the sinks came in.
    std::vector<std::string> texts;
    // The shot sink alone would pick from 150 ms on; the digest must get the earlier pictures too,
    // whether it was added first or last.
    for (bool digest_first : {true, false}) {
        pc::Machine m;
        host::Digest digest(host::DigestParts{false, true, false});
        host::ShotSink shots("tiny", {150}, [](uint64_t, const pc::Frame&, std::string&) { return true; });
        host::Sinks sinks;
        if (digest_first) sinks.add(digest);
        sinks.add(shots);
        if (!digest_first) sinks.add(digest);
        sinks.attach(m);
        EXPECT_EQ(m.run_program(idle_200_ms), 0);
        texts.push_back(digest.text(m));
    }
    EXPECT_EQ(texts[0], texts[1]);
    // The space after the number matters: without it, 140 pictures would match as well.
    EXPECT_NE(texts[0].find("frames 14 "), std::string::npos) << texts[0];
}

TEST(Digest, TheTextGoesToItsWriterAtTheEnd) {
    pc::Machine m;
    std::string written;
    host::Digest digest(host::DigestParts{}, [&](const std::string& text, std::string&) {
        written = text;
        return true;
    });
    std::string error;
    EXPECT_TRUE(digest.finish(m, host::RunEnd{}, error));
    EXPECT_EQ(written, digest.text(m));
    // The machine has not run, so its end is 0; rfind() from position 0 tests that the text starts
    // with this.
    EXPECT_EQ(written.rfind("end_ps 0\n", 0), 0u) << written;

    test_files::TempDir dir;
    // A path that cannot be written shows up at finish(), not when the digest is made. Only the
    // start of the message is compared, since the reason after it is the system's.
    host::Digest to_nowhere(host::DigestParts{}, host::digest_file(dir.path("no/such/dir/d.txt")));
    EXPECT_FALSE(to_nowhere.finish(m, host::RunEnd{}, error));
    EXPECT_EQ(error.rfind("cannot write " + dir.path("no/such/dir/d.txt") + ": ", 0), 0u) << error;
}

TEST(ProgressSink, TheLineShowsWhatTheOtherSinksWroteAndGoesAtTheEnd) {
    test_files::TempDir dir;
    const std::string out = dir.path("line.txt");
    FILE* f = std::fopen(out.c_str(), "w+");
    ASSERT_NE(f, nullptr);
    // The line reads the host's time through this variable, so the test moves the clock by hand
    // and the speed of the host has no part in it.
    uint64_t host_ns = 0;
    host::Sinks sinks;
    host::ShotSink shots("tiny", {10, 20}, [](uint64_t, const pc::Frame&, std::string&) { return true; });
    auto line = std::make_unique<host::ProgressLine>("tiny", true, f, [&host_ns] { return host_ns; });
    host::ProgressSink progress(std::move(line), 1000 * ms_ns, sinks);
    // Added before the shots, yet the line must show their progress: it asks the group for the
    // texts when it draws, not when it is made.
    sinks.add(progress);
    sinks.add(shots);
    shots.frame(picture_at(16));
    progress.tick(0);
    // A host second later the line is due for drawing again; 500 of 1000 ms of emulated time then
    // give 50%.
    host_ns = 1'000'000'000;
    progress.tick(500 * ms_ns);
    pc::Machine m;
    std::string error;
    EXPECT_TRUE(progress.finish(m, host::RunEnd{}, error));
    std::fflush(f);
    std::rewind(f);
    std::string text;
    // `ch` is an int so that EOF stays distinct from any byte read.
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += char(ch);
    std::fclose(f);
    EXPECT_NE(text.find("tiny: 0.5 of 1.0 s (50%)"), std::string::npos) << text;
    EXPECT_NE(text.find("1 of 2 shots"), std::string::npos) << text;
    // Guards the next check: on a shorter text size() - 4 would wrap round and substr() would
    // throw.
    ASSERT_GE(text.size(), 4u);
    // Carriage return and the terminal's erase-to-end-of-line sequence, four characters together,
    // leave the line blank for whatever is printed next.
    EXPECT_EQ(text.substr(text.size() - 4), "\r\033[K") << text;  // cleared at the end
}

}  // namespace
