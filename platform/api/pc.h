// The machine operations that the DOS programs use: port input and output, the video memory
// window at segment 0xA000, the interrupt flag, interrupt vectors, software interrupts and the
// services of the BIOS, DOS, the mouse driver and the run-time.
//
// Every operation here is a safe point of the emulated PC: it first brings the emulated clock up
// to date (adding the operation's own cost) and delivers any interrupt that is due, if the
// interrupt flag allows it. An interrupt handler therefore runs between two operations of the
// main flow, as an IRQ runs between two instructions on the real machine.
//
// The operations act on the current machine (pc::Machine::current(), see machine.h).
#pragma once

#include <cstdint>

// A real-mode far address, segment:offset.
struct FarAddr {
    uint16_t seg = 0;
    uint16_t off = 0;
    friend bool operator==(const FarAddr&, const FarAddr&) = default;
};

// Register set for the software interrupts that take registers (int86).
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    bool carry = false;
};

// An interrupt handler of the program: a plain procedure. It is entered with interrupts
// disabled (as the processor enters a handler) and its return is the iret, which restores the
// interrupt flag of the interrupted code.
using IsrProc = void (*)();

// ---- Port input and output -------------------------------------------------------------------
void outp(uint16_t port, uint8_t value);
void outpw(uint16_t port, uint16_t value);  // low byte to port, high byte to port + 1, one access
uint8_t inp(uint16_t port);
uint16_t inpw(uint16_t port);
// Waiting on a port: reads `port` until its bits under `mask` equal `want` and returns that
// value, exactly as the loop `do v = inp(port); while ((v & mask) != want);` (every read at its
// own time, interrupts between them), only without the host work of the reads that cannot see
// a change. The vertical retrace wait is inp_until(0x3DA, 0x08, 0x08).
uint8_t inp_until(uint16_t port, uint8_t mask, uint8_t want);
// `count` reads whose values do not matter (a device's access delay); returns the last value.
uint8_t inp_repeat(uint16_t port, uint32_t count);

// ---- The video memory window at segment 0xA000 (offsets wrap at 16 bits) ---------------------
void vmem_write8(uint16_t offset, uint8_t value);
uint8_t vmem_read8(uint16_t offset);
void vmem_write16(uint16_t offset, uint16_t value);  // low byte at offset, high at offset + 1
// Block operations, the string instructions of the PC: each is the loop of single-byte
// operations it stands for, byte after byte at the same emulated times (an interrupt comes
// between the same two bytes as in the loop), with the host work of a memory copy.
// rep movsb into the window: bytes[i] to offset + i.
void vmem_write_block(uint16_t offset, const uint8_t* bytes, uint32_t count);
// rep stosb: value to offset + i.
void vmem_fill(uint16_t offset, uint8_t value, uint32_t count);
// The copy through the latches: for each i a read of from + i (it loads the four latches), then
// a write of 0 to to + i (with the Bit Mask at 0, or in write mode 1, the latches are stored).
void vmem_latch_copy(uint16_t to, uint16_t from, uint32_t count);

// ---- The fast path ------------------------------------------------------------------------------
// Most operations find nothing due: the clock only moves on by their cost. An operation inlined
// here does that itself against the current machine's fast state (its clock, its "nothing due
// before" deadline, the cost, the memory) and goes to the machine (pc.cpp) only when something
// falls due or the access is not plain. The machine owns the state and keeps it up to date.
namespace pc::fast {
struct State {
    uint64_t now_ps = 0;        // the emulated clock
    uint64_t deadline_ps = 0;   // nothing is due before this time (0: the next operation looks)
    uint64_t far_cost_ps = 0;   // a byte of conventional memory, after the speed factor
    uint8_t* memory = nullptr;  // conventional memory by linear address (1 MB + 64 KB)
};
// The current machine's state; with no machine, one whose deadline 0 sends every operation to
// the machine's side (where the missing machine is reported).
extern State* state;
// The rule of the fast path, written once: an operation of cost `ps` starting at `now` ends at
// now + ps, and it may skip its safe point when that is before the deadline. How many operations
// of that cost, one after the other from now, end before `until` (0 when ps is 0): the block
// operations and the polls pass that many at once.
inline uint64_t quiet_count(uint64_t now, uint64_t ps, uint64_t until) {
    return ps != 0 && until > now ? (until - now - 1) / ps : 0;
}
#ifdef PC_CHECK_FAST_PATH
// The check build (CHECK_FAST_PATH): stops the run with a message when a safe point at end_ps
// would have had something to do (what: the path that skipped it).
void check_quiet(uint64_t end_ps, const char* what);
#endif
// An operation of cost `ps` at which nothing falls due (quiet_count(now, ps, deadline) >= 1): the
// clock moves on, true. False: the operation is to go through the machine and its safe point.
inline bool quiet_step(State& s, uint64_t ps) {
    if (s.now_ps + ps >= s.deadline_ps) return false;
#ifdef PC_CHECK_FAST_PATH
    check_quiet(s.now_ps + ps, "pc.h's inline memory access");
#endif
    s.now_ps += ps;
    return true;
}
// The whole operations, safe point included.
uint8_t far_read8_slow(FarAddr a);
void far_write8_slow(FarAddr a, uint8_t value);
}  // namespace pc::fast

// ---- Conventional memory (real-mode addresses below 1 MB; the ROM font lives there) ----------
// Reads outside the video window and writes below it (not to the ROMs) are plain memory.
inline uint8_t far_read8(FarAddr a) {
    pc::fast::State& s = *pc::fast::state;
    const uint32_t linear = (uint32_t(a.seg) << 4) + a.off;
    if (linear - 0xA0000u >= 0x10000u && pc::fast::quiet_step(s, s.far_cost_ps)) return s.memory[linear];
    return pc::fast::far_read8_slow(a);
}
inline void far_write8(FarAddr a, uint8_t value) {
    pc::fast::State& s = *pc::fast::state;
    const uint32_t linear = (uint32_t(a.seg) << 4) + a.off;
    if (linear < 0xA0000u && pc::fast::quiet_step(s, s.far_cost_ps))
        s.memory[linear] = value;
    else
        pc::fast::far_write8_slow(a, value);
}
// Host view of conventional memory at a far address: a pointer that stays valid as long as the
// machine lives. Used for blocks the program owns (DOS allocations, run-time heap).
uint8_t* far_ptr(FarAddr a);

// ---- Interrupts ------------------------------------------------------------------------------
void cpu_cli();
void cpu_sti();
// Gives a procedure of the program a far address that can be stored in an interrupt vector.
// The same procedure always gets the same address.
FarAddr isr_address(IsrProc proc);
// Software interrupt n: runs whatever vector n points at (a program handler, or the BIOS's own
// code for the vectors the BIOS owns), as the instruction "int n" does.
void soft_int(uint8_t n);
// Software interrupt with registers, for the services that take them (BIOS video 0x10, DOS 0x21,
// mouse 0x33). Other vectors run as soft_int does.
void int86(uint8_t n, Regs& r);

// ---- Computation cost --------------------------------------------------------------------------
// Lets the clock run on by the time the processor would take for `cycles` clock cycles of pure
// computation (the model's processor speed, scaled by --speed).
void cpu_work(uint32_t cycles);

// ---- Video BIOS (int 10h) ----------------------------------------------------------------------
void bios_set_mode(uint8_t mode);          // AH = 00h, AL = mode
FarAddr bios_font_address(uint8_t which);  // AX = 1130h, BH = which: ES:BP of the table

// ---- DOS (int 21h) -------------------------------------------------------------------------------
void dos_print_string(const char* text);                            // AH = 09h: characters up to "$"
void dos_put_char(uint8_t code);                                    // AH = 02h, DL = code
uint8_t dos_console_poll();                                         // AH = 06h, DL = FFh: waiting code or 0
bool dos_alloc_paragraphs(uint16_t paragraphs, uint16_t* segment);  // AH = 48h (false = carry)
void dos_free_segment(uint16_t segment);                            // AH = 49h
FarAddr dos_get_vector(uint8_t n);                                  // AH = 35h
void dos_set_vector(uint8_t n, FarAddr handler);                    // AH = 25h

// ---- Mouse driver (int 33h) ----------------------------------------------------------------------
bool mouse_driver_present();  // is there anything behind vector 0x33
void mouse_call(uint16_t ax, uint16_t cx, uint16_t dx);

// ---- The run-time (the programs' language run-time: heap, console, command line, exit) -------
// Heap block of `bytes` in conventional memory. When the heap cannot supply it, the run-time
// stops the program with its heap-overflow error: exit code 203, nothing else changed.
uint8_t* rt_heap_alloc(uint16_t bytes);
bool rt_key_pressed();                // a key code is waiting
uint8_t rt_read_key();                // blocking; extended keys as 0, then scan code
int rt_arg_count();                   // DOS command line arguments (blank/tab separated)
const char* rt_arg(int i);            // 1-based, as ParamStr
[[noreturn]] void rt_exit(int code);  // ends the program with this exit code
