// The noter as a whole on the headless machine: the "/#" switch, the exit codes, ESC, the
// picture at the first key wait, and the machine as the program leaves it.
#include "noter_test_support.h"
#include "opl2.h"
#include "pit.h"

using namespace noter_test;

namespace {

constexpr uint64_t ms = 1000000;

struct NoterRun {
    int code = -1;
    std::string printed;
};

// Runs the noter on a fresh machine. `prepare` may schedule keys and hooks.
NoterRun run_noter(const pc::MachineConfig& config, const std::function<void(pc::Machine&)>& prepare) {
    pc::Machine machine(config);
    prepare(machine);
    NoterRun r;
    testing::internal::CaptureStdout();
    r.code = machine.run_program(noter_main);
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

FarAddr vector_of(pc::Machine& m, uint8_t n) {
    auto byte = [&](int i) { return m.far_read8({0, static_cast<uint16_t>(n * 4 + i)}); };
    return {static_cast<uint16_t>(byte(2) | (byte(3) << 8)),
            static_cast<uint16_t>(byte(0) | (byte(1) << 8))};
}

// ESC while the first line is typed: the run ends without a key wait.
void esc_soon(pc::Machine& m) { m.key_at(300 * ms, key_esc.ascii, key_esc.scan); }

TEST(Program, SwitchIsOnlyTheExactLastArgument) {
    struct Case {
        std::vector<std::string> args;
        bool prints;
    };
    const Case cases[] = {
        {{}, false},           {{"/#"}, true},         {{"x", "/#"}, true},
        {{"/#", "x"}, false},  {{"/#x"}, false},       {{"/"}, false},
        {{"#"}, false},        {{"/#", "/#"}, true},
    };
    for (const Case& c : cases) {
        pc::MachineConfig config = quiet_config();
        config.args = c.args;
        NoterRun r = run_noter(config, esc_soon);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.code, 0) << joined;
        EXPECT_EQ(r.printed, c.prints ? "FUCK YOU - LAMER !!!\r\n" : "") << joined;
    }
}

TEST(Program, NoRoomForTheLineBufferEndsWith203AndTouchesNothing) {
    for (bool with_switch : {false, true}) {
        pc::MachineConfig config = quiet_config();
        config.memory_kb = 3;  // less than the program and its 3600 bytes
        if (with_switch) config.args = {"/#"};
        pc::Machine machine(config);
        FarAddr vector8 = vector_of(machine, 8);
        machine.recorder().ports_only = true;
        machine.recorder().start();
        testing::internal::CaptureStdout();
        int code = machine.run_program(noter_main);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 203);
        EXPECT_TRUE(machine.recorder().port_writes().empty()) << "the machine was changed";
        EXPECT_EQ(machine.pit().reload(), 65536u);
        EXPECT_EQ(vector_of(machine, 8), vector8);
        // The run-time says why it stopped the program, as a DOS run-time does.
        EXPECT_EQ(printed, std::string(with_switch ? "FUCK YOU - LAMER !!!\r\n" : "") +
                               "Runtime error 203: heap overflow\r\n");
    }
}

TEST(Program, EscWhileTypingEndsWithoutAKeyAndRestoresTheMachine) {
    pc::MachineConfig config = quiet_config();
    pc::Machine machine(config);
    FarAddr vector8 = vector_of(machine, 8);
    FarAddr vector71 = vector_of(machine, 0x71);
    esc_soon(machine);
    bool waited = false;
    machine.on_key_wait = [&] {
        waited = true;
        return false;
    };
    EXPECT_EQ(machine.run_program(noter_main), 0);
    EXPECT_FALSE(waited);
    EXPECT_EQ(machine.pit().mode(), 3);
    EXPECT_EQ(machine.pit().reload(), 65536u);
    EXPECT_EQ(vector_of(machine, 8), vector8);
    EXPECT_EQ(vector_of(machine, 0x71), vector71);
    // Text mode 3 is shown again.
    bool text = false;
    machine.on_frame = [&](const pc::Frame& f) { text = f.text_mode; };
    machine.run_for_ms(100);
    EXPECT_TRUE(text);
}

TEST(Program, FirstKeyWaitShowsTheTitlePage) {
    pc::Machine machine(quiet_config());
    std::vector<uint8_t> screen;
    std::array<std::array<uint8_t, 3>, 256> palette{};
    machine.on_key_wait = [&] {
        if (screen.empty()) {
            for (int y = 0; y < screen_height; ++y)
                for (int x = 0; x < screen_width; ++x)
                    screen.push_back(machine.vga().plane(x & 3)[y * bytes_per_row + x / 4]);
            for (int i = 0; i < 256; ++i) palette[i] = machine.vga().dac(static_cast<uint8_t>(i));
            machine.push_key(key_enter.ascii, key_enter.scan);
            machine.key_at(machine.now_ns() + 500 * ms, key_esc.ascii, key_esc.scan);
        }
        return true;
    };
    EXPECT_EQ(machine.run_program(noter_main), 0);
    ASSERT_EQ(screen.size(), size_t(screen_width * screen_height));
    auto count = [&](int y1, int y2, auto pred) {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = 0; x < screen_width; ++x) n += pred(screen[y * screen_width + x]);
        return n;
    };
    const uint8_t bar[7] = {11, 12, 15, 1, 15, 12, 11};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(count(k, k, [&](uint8_t c) { return c == bar[k]; }), 360);
        EXPECT_EQ(count(232 + k, 232 + k, [&](uint8_t c) { return c == bar[k]; }), 360);
    }
    EXPECT_EQ(count(239, 239, [](uint8_t c) { return c == 0; }), 360);
    // One cursor block, a gradient title, and plenty of text in the text area.
    EXPECT_EQ(count(24, 215, [](uint8_t c) { return c == 17; }), 64);
    EXPECT_GT(count(24, 40, [](uint8_t c) { return c >= 20 && c <= 27; }), 20);
    EXPECT_GT(count(24, 215, [](uint8_t c) { return c >= 1 && c <= 15; }), 1000);
    EXPECT_EQ(count(216, 231, [](uint8_t c) { return c != 0; }), 0);
    // By the first key wait the timer has rotated the glowing colours into entries 20 to 27.
    for (int i = 20; i < 28; ++i) {
        bool in_table = false;
        for (auto& e : cycle_table) in_table |= palette[i] == std::array<uint8_t, 3>{e[0], e[2], e[1]};
        EXPECT_TRUE(in_table) << "entry " << i;
    }
}

TEST(Program, TheWholeMessageEndsAfterItsLastKey) {
    pc::Machine machine(quiet_config());
    int waits = 0;
    machine.on_key_wait = [&] {
        ++waits;
        machine.push_key(key_enter.ascii, key_enter.scan);
        return true;
    };
    EXPECT_EQ(machine.run_program(noter_main), 0);
    // Eight key waits in the text and the one after its end.
    EXPECT_EQ(waits, 9);
    // Typing at the display's pace takes about three minutes.
    EXPECT_GT(machine.now_ns(), 150000 * ms);
    EXPECT_LT(machine.now_ns(), 240000 * ms);
}

}  // namespace
