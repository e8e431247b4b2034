// The keyboard buffer, the run-time's key reads, scripted keys and waiting for a key.
#include "core_fixture.h"

#include "console.h"
#include "case_names.h"

namespace core_test {
namespace {

using pc::Console;
using pc::Key;

// Checks how key presses reach a program on an emulated machine, apart from one test that drives
// the bare buffer. Keys go in by an immediate push, at a set emulated time, from a script or from
// a host callback. They come out through the run-time's byte reads or BIOS interrupt 16h. The
// blocking tests install their own timer handler first, so its call count shows whether interrupts
// kept running during a wait.
struct CodesCase {
    const char* name;
    std::vector<Key> typed;
    std::vector<uint8_t> codes;    // what rt_read_key returns, in order
};

class KeyCodes : public Core, public ::testing::WithParamInterface<CodesCase> {};

TEST_P(KeyCodes, ExtendedKeysComeAsZeroThenScan) {
    for (Key k : GetParam().typed) m.push_key(k.ascii, k.scan);
    // An extended key takes two reads, so the loop gets its scan code only if the pressed test
    // stays true after the leading zero.
    std::vector<uint8_t> got;
    while (rt_key_pressed()) got.push_back(rt_read_key());
    EXPECT_EQ(got, GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodes,
    ::testing::Values(
        CodesCase{"plain", {{'a', 0x1E}, {' ', 0x39}, {0x1B, 0x01}}, {'a', ' ', 0x1B}},
        CodesCase{"cursor_and_function", {{0, 0x48}, {0, 0x3B}}, {0, 0x48, 0, 0x3B}},
        CodesCase{"mixed", {{'x', 0x2D}, {0, 0x50}, {'\r', 0x1C}}, {'x', 0, 0x50, '\r'}},
        CodesCase{"enhanced_prefix", {{0xE0, 0x4B}}, {0, 0x4B}}),
    case_names::readable);

TEST(ConsoleBuffer, HoldsFifteenKeysAndDropsTheRest) {
    Console c;
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(c.push(Key{uint8_t('a' + i), 0}));
    EXPECT_FALSE(c.push(Key{'z', 0}));
    EXPECT_EQ(c.keys_waiting(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(c.pop().ascii, 'a' + i);
    EXPECT_FALSE(c.has_key());
    // The ring wraps.
    for (int round = 0; round < 3; ++round) {
        // Thirty more keys pass through a buffer of fifteen, ten at a time so that it never fills.
        for (int i = 0; i < 10; ++i) c.push(Key{uint8_t(i), 1});
        for (int i = 0; i < 10; ++i) EXPECT_EQ(c.pop().ascii, i);
    }
}

// ---- blocking reads ------------------------------------------------------------------------

class Waiting : public Core {
protected:
    void SetUp() override {
        // Interrupts stay off until both the rate and the handler are in place, so no tick meets
        // half of the setup.
        cpu_cli();
        set_rate(16805);                       // 71 Hz
        dos_set_vector(8, isr_address(counting_eoi));
        cpu_sti();
    }
};

TEST_F(Waiting, TimePassesAndInterruptsKeepComingWhileWaiting) {
    m.key_at(500'000'000, 'q', 0x10);
    EXPECT_EQ(rt_read_key(), 'q');
    EXPECT_GE(m.now_ns(), 500'000'000u);
    EXPECT_LT(m.now_ns(), 501'000'000u);
    // A period is 16805 / 1193182 s, about 14.08 ms, so 35 whole ones fit in 500 ms.
    EXPECT_EQ(seen.calls, 35);                 // 500 ms at 71 Hz
    EXPECT_EQ(m.memory().ticks(), 0u);         // the handler does not chain
}

TEST_F(Waiting, WaitKeysAreOfferedOnlyWhenNothingWaits) {
    m.key_on_wait(0, 0x3B);
    m.key_on_wait('2', 0x03);
    EXPECT_FALSE(rt_key_pressed());            // a test does not take them
    m.push_key('1', 0x02);
    EXPECT_EQ(rt_read_key(), '1');
    EXPECT_EQ(rt_read_key(), 0);
    // The second half of the extended key comes before the next scripted key.
    EXPECT_EQ(rt_read_key(), 0x3B);
    EXPECT_EQ(rt_read_key(), '2');
}

TEST_F(Waiting, HostIsAskedAndMayLetTimePassFirst) {
    int asked = 0;
    m.on_key_wait = [&] {
        ++asked;
        if (m.now_ns() >= 100'000'000) m.push_key('h', 0x23);
        // True keeps the read waiting although no key was pushed yet, so the host is asked again
        // later.
        return true;
    };
    EXPECT_EQ(rt_read_key(), 'h');
    EXPECT_GE(m.now_ns(), 100'000'000u);
    EXPECT_GT(asked, 1);
    EXPECT_GE(seen.calls, 7);
}

struct EndCase {
    const char* name;
    bool until;
    pc::PowerOff::Reason reason;
};
class WaitEnds : public Waiting, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WaitEnds, AKeyThatCanNeverComeSwitchesTheMachineOff) {
    if (GetParam().until) m.power_off_at(2'000'000'000);
    // False means the host has no more keys; only a set switch-off time then keeps the wait going.
    m.on_key_wait = [] { return false; };
    try {
        rt_read_key();
        FAIL() << "the read returned";
    } catch (const pc::PowerOff& p) {
        EXPECT_EQ(p.reason, GetParam().reason);
    }
    if (GetParam().until) {
        EXPECT_GE(m.now_ns(), 2'000'000'000u);
        // 142 periods end about 0.05 ms before the two seconds are up.
        EXPECT_EQ(seen.calls, 142);            // the interrupts ran up to the switch-off
    } else {
        EXPECT_LT(m.now_ns(), 1'000'000u);     // nothing to wait for: at once
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WaitEnds,
    ::testing::Values(EndCase{"no_more_keys", false, pc::PowerOff::NoMoreKeys},
                      EndCase{"until", true, pc::PowerOff::Until}),
    case_names::readable);

TEST_F(Waiting, BiosKeyboardServiceWaitsAndTests) {
    Regs r;
    r.ax = 0x0100;
    int86(0x16, r);
    EXPECT_TRUE(r.carry);                      // nothing waits
    m.key_at(50'000'000, 0, 0x4D);
    m.key_at(60'000'000, 'k', 0x25);
    r.ax = 0x0000;
    int86(0x16, r);                            // waits for it, whole
    // Scan code in the high byte, character in the low one: one call returns what rt_read_key
    // splits in two.
    EXPECT_EQ(r.ax, 0x4D00);
    EXPECT_GE(m.now_ns(), 50'000'000u);
    EXPECT_GT(seen.calls, 2);                  // it waited with interrupts enabled
    // Moves from about 50 ms to 70 ms, past the second key's arrival at 60 ms.
    m.run_for_ms(20);
    r.ax = 0x0100;
    int86(0x16, r);                            // a test leaves the key where it is
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.ax, 0x256B);
    EXPECT_EQ(rt_read_key(), 'k');
}

}  // namespace
}  // namespace core_test
