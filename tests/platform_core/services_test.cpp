// What a service call costs by each path; DOS memory and output, the run-time heap and command
// line, the mouse driver.
#include "core_fixture.h"

#include <string>

#include "bios.h"
#include "dos.h"
#include "mouse.h"
#include "runtime.h"
#include "vga.h"
#include "case_names.h"

namespace core_test {
namespace {

// ---- the cost of a call ---------------------------------------------------------------------

// Through the vector table a service costs the handler's entry; the C calls of pc.h for DOS and
// the run-time cost the service's own work instead. Timings of the programs rest on both.
struct CallCase {
    const char* name;
    void (*call)();
    uint64_t cost_ps;
};

class CallCost : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallCost, IsThatOfItsPath) {
    pc::Machine m(quiet(560, /*mouse=*/true));
    pc::CurrentMachine guard(m);
    cpu_cli();                                 // no timer interrupt in between
    const uint64_t t = m.now_ps();
    GetParam().call();
    EXPECT_EQ(m.now_ps() - t, GetParam().cost_ps);
}

Regs ah(uint8_t function) {
    Regs r;
    r.ax = uint16_t(function << 8);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CallCost,
    ::testing::Values(
        CallCase{"bios_keyboard_int16", [] { Regs r = ah(0x01); int86(0x16, r); }, pc::cost::kInterruptPs},
        CallCase{"bios_time_of_day_int1a", [] { Regs r = ah(0x00); int86(0x1A, r); }, pc::cost::kInterruptPs},
        CallCase{"mouse_driver_int33", [] { mouse_call(0x0003, 0, 0); }, pc::cost::kInterruptPs},
        CallCase{"dos_int21", [] { Regs r = ah(0x35); r.ax |= 0x08; int86(0x21, r); }, pc::cost::kInterruptPs},
        CallCase{"dos_call", [] { (void)dos_get_vector(0x08); }, pc::cost::kServicePs},
        CallCase{"runtime_key_pressed", [] { (void)rt_key_pressed(); }, pc::cost::kServicePs},
        CallCase{"runtime_heap", [] { (void)rt_heap_alloc(16); }, pc::cost::kServicePs},
        CallCase{"mouse_driver_present", [] { (void)mouse_driver_present(); }, 0}),
    case_names::readable);

// ---- the paragraph allocator ---------------------------------------------------------------

struct ArenaCase {
    uint32_t memory_kb;
    uint16_t block;            // paragraphs per request
    int blocks_that_fit;       // each costs block + 1 with its header
};
inline void PrintTo(const ArenaCase& v, std::ostream* os) {
    *os << v.memory_kb << " KB in blocks of " << v.block;
}

class DosArena : public ::testing::TestWithParam<ArenaCase> {};

TEST_P(DosArena, AllocationFailsWhenTheMemoryIsUsedUp) {
    const ArenaCase& c = GetParam();
    pc::Machine m(quiet(c.memory_kb));
    pc::CurrentMachine guard(m);
    std::vector<uint16_t> segs;
    uint16_t seg = 0;
    while (dos_alloc_paragraphs(c.block, &seg)) {
        ASSERT_LE(segs.size(), 1000u);
        segs.push_back(seg);
    }
    EXPECT_EQ(int(segs.size()), c.blocks_that_fit);
    for (size_t i = 1; i < segs.size(); ++i) EXPECT_EQ(segs[i], segs[i - 1] + c.block + 1);
    EXPECT_LE(uint32_t(segs.empty() ? 0 : segs.back()) + c.block, uint32_t(pc::Dos::kTopOfMemory));
    // The failure reports the largest block left, through int 21h as a program sees it.
    Regs r;
    r.ax = 0x4800;
    r.bx = c.block;
    int86(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 8);
    EXPECT_LT(r.bx, c.block);
    // Freeing one makes room for exactly one again.
    if (!segs.empty()) {
        dos_free_segment(segs.front());
        EXPECT_TRUE(dos_alloc_paragraphs(c.block, &seg));
        EXPECT_EQ(seg, segs.front());
        EXPECT_FALSE(dos_alloc_paragraphs(c.block, &seg));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DosArena,
    ::testing::Values(ArenaCase{64, 4040, 1},      // the advert's frame buffer just fits
                      ArenaCase{63, 4040, 0},      // one KB less: it does not
                      ArenaCase{560, 4040, 8},     // 35840 / 4041
                      ArenaCase{1, 15, 4},         // 64 / 16
                      ArenaCase{1, 16, 3},
                      // Above its code the program finds 572 KB at most, however much is asked:
                      // 36608 paragraphs, one block of them all with its header.
                      ArenaCase{640, 36607, 1},
                      ArenaCase{640, 36608, 0},
                      ArenaCase{573, 36607, 1}),
    case_names::readable);

TEST(DosMemory, FreedNeighboursMergeAndBadFreesFail) {
    pc::Machine m(quiet(16));                  // 1024 paragraphs
    pc::CurrentMachine guard(m);
    uint16_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(dos_alloc_paragraphs(300, &a));
    ASSERT_TRUE(dos_alloc_paragraphs(300, &b));
    ASSERT_TRUE(dos_alloc_paragraphs(300, &c));
    Regs r;
    r.ax = 0x4900;
    r.es = uint16_t(b + 1);                    // not the start of a block
    int86(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, 9);
    dos_free_segment(a);
    dos_free_segment(b);
    uint16_t big = 0;
    EXPECT_TRUE(dos_alloc_paragraphs(601, &big));   // 300 + 1 + 300: the two became one
    EXPECT_EQ(big, a);
    // Resizing: c, the last block, may grow up to the top of memory and no further.
    const uint16_t room = uint16_t(pc::Dos::kTopOfMemory - c);
    r = Regs{};
    r.ax = 0x4A00;
    r.es = c;
    r.bx = uint16_t(room + 1);
    int86(0x21, r);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.bx, room);                          // the largest it can have
    r.ax = 0x4A00;
    r.bx = room;
    int86(0x21, r);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(m.dos().largest_free(), 0);
    r.ax = 0x4A00;
    r.bx = 10;                                      // shrinking gives the rest back
    int86(0x21, r);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(m.dos().largest_free(), room - 10 - 1);
}

// ---- the run-time heap -------------------------------------------------------------------

int heap_program() {
    uint8_t* first = rt_heap_alloc(3600);
    first[0] = 1;
    outp(0x80, 0);
    for (;;) rt_heap_alloc(60000);             // until the heap runs out
}

TEST(RuntimeHeap, ExhaustionEndsWithExit203AndChangesNothingElse) {
    pc::Machine m(quiet(100));
    uint16_t largest_before = 0;
    int code = 0;
    {
        pc::CurrentMachine guard(m);
        code = m.run_program(heap_program);
    }
    EXPECT_EQ(code, pc::Runtime::kHeapOverflow);
    largest_before = m.dos().largest_free();
    EXPECT_LT(largest_before, 60000 / 16);
    // The failed request took nothing: what was left is still free.
    pc::CurrentMachine guard(m);
    uint16_t seg = 0;
    EXPECT_TRUE(dos_alloc_paragraphs(largest_before, &seg));
}

TEST(RuntimeHeap, TooSmallAMachineFailsTheFirstBlock) {
    pc::Machine m(quiet(3));                   // 192 paragraphs, less than 3600 bytes
    testing::internal::CaptureStdout();
    int code = m.run_program([] {
        rt_heap_alloc(3600);
        return 0;
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 203: heap overflow\r\n");
    EXPECT_EQ(code, 203);
    EXPECT_EQ(m.runtime().heap_used_bytes(), 0u);
}

TEST(RuntimeExit, ExitCodeAndReturnValue) {
    pc::Machine m(quiet());
    EXPECT_EQ(m.run_program([] { return 7; }), 7);
    EXPECT_EQ(m.run_program([]() -> int { rt_exit(42); }), 42);
}

// ---- the command line -------------------------------------------------------------------

struct ArgsCase {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> seen;
};

class CommandLine : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLine, SplitAtBlanksAndTabs) {
    pc::MachineConfig c = quiet();
    c.args = GetParam().given;
    pc::Machine m(c);
    pc::CurrentMachine guard(m);
    const auto& want = GetParam().seen;
    ASSERT_EQ(rt_arg_count(), int(want.size()));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_STREQ(rt_arg(int(i) + 1), want[i].c_str());
    EXPECT_STREQ(rt_arg(int(want.size()) + 1), "");
}

INSTANTIATE_TEST_SUITE_P(
    Tails, CommandLine,
    ::testing::Values(ArgsCase{"none", {}, {}}, ArgsCase{"switch", {"/#"}, {"/#"}},
                      ArgsCase{"two", {"x", "/#"}, {"x", "/#"}},
                      ArgsCase{"blanks_and_tabs_split", {"a b", "c\td"}, {"a", "b", "c", "d"}},
                      ArgsCase{"only_blanks", {"", "  "}, {}},
                      // The tail holds 126 characters: the end of a longer one is lost.
                      ArgsCase{"longer_than_the_tail", {std::string(124, 'a'), "/#"}, {std::string(124, 'a'), "/"}}),
    case_names::readable);

// ---- DOS output and console input -----------------------------------------------------------

class DosConsole : public Core {
protected:
    void SetUp() override { m.on_stdout = [this](uint8_t c) { out += char(c); }; }
    std::string out;
};

TEST_F(DosConsole, PrintStringStopsAtTheDollarAndKeepsCrLf) {
    dos_print_string("FUCK YOU - LAMER !!!\r\n$ not this");
    dos_put_char('x');
    EXPECT_EQ(out, "FUCK YOU - LAMER !!!\r\nx");
}

TEST_F(DosConsole, PrintStringThroughInt21ReadsDsDx) {
    const char text[] = "hi$there";
    for (size_t i = 0; i < sizeof text; ++i) m.memory().write8(0x20000 + 0x10 + i, uint8_t(text[i]));
    Regs r;
    r.ax = 0x0900;
    r.ds = 0x2000;
    r.dx = 0x0010;
    int86(0x21, r);
    EXPECT_EQ(out, "hi");
}

TEST_F(DosConsole, GraphicsModeOutputGoesToTheScreenNotToStdout) {
    bios_set_mode(0x13);
    dos_put_char('A');
    EXPECT_EQ(out, "");
    const pc::Frame f = m.vga().scan_out();
    ASSERT_EQ(f.width, 320);
    int lit = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) lit += f.pixels[size_t(y * 320 + x)] != 0;
    EXPECT_GT(lit, 10);                        // an 'A' in the top-left cell
}

TEST_F(DosConsole, DirectConsoleInputDoesNotWaitAndSplitsExtendedKeys) {
    EXPECT_EQ(dos_console_poll(), 0);
    m.push_key(0x1B, 0x01);
    m.push_key(0x00, 0x48);                    // up
    EXPECT_EQ(dos_console_poll(), 0x1B);
    EXPECT_EQ(dos_console_poll(), 0x00);
    EXPECT_EQ(dos_console_poll(), 0x48);
    EXPECT_EQ(dos_console_poll(), 0);
    const uint64_t t = m.now_ns();
    dos_console_poll();
    EXPECT_LT(m.now_ns() - t, 100'000u);       // a poll is quick: no waiting
}

TEST_F(Core, SetAndGetVectorRoundTripThroughTheTable) {
    const FarAddr a{0x1234, 0x5678};
    dos_set_vector(0x71, a);
    EXPECT_EQ(dos_get_vector(0x71), a);
    EXPECT_EQ(m.memory().read16(0x71 * 4), 0x5678);
    EXPECT_EQ(m.memory().read16(0x71 * 4 + 2), 0x1234);
    Regs r;
    r.ax = 0x3571;
    int86(0x21, r);
    EXPECT_EQ(r.es, 0x1234);
    EXPECT_EQ(r.bx, 0x5678);
}

// ---- the mouse driver ----------------------------------------------------------------------

TEST(MouseDriver, AbsentMeansAnEmptyVector) {
    pc::Machine m(quiet(560, false));
    pc::CurrentMachine guard(m);
    EXPECT_FALSE(mouse_driver_present());
    EXPECT_EQ(m.memory().vector(0x33), (FarAddr{0, 0}));
    EXPECT_EQ(m.mouse(), nullptr);
    mouse_call(0x0002, 0, 0);                  // harmless
}

TEST(MouseDriver, ResetHideAndRanges) {
    pc::Machine m(quiet(560, true));
    pc::CurrentMachine guard(m);
    ASSERT_TRUE(mouse_driver_present());
    Regs r;
    int86(0x33, r);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    mouse_call(0x0001, 0, 0);
    EXPECT_EQ(m.mouse()->visibility(), 0);
    mouse_call(0x0002, 0, 0);
    mouse_call(0x0002, 0, 0);
    EXPECT_EQ(m.mouse()->visibility(), -2);
    mouse_call(0x0007, 300, 20);               // given the wrong way round
    mouse_call(0x0008, 0, 100);
    EXPECT_EQ(m.mouse()->x_min(), 20);
    EXPECT_EQ(m.mouse()->x_max(), 300);
    EXPECT_EQ(m.mouse()->y_max(), 100);
    EXPECT_EQ(m.mouse()->y(), 100);            // the pointer was moved into the new range
}

}  // namespace
}  // namespace core_test
