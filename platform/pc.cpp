// The operations of pc.h: each acts on the current machine.
#include "pc.h"

#include <cstdio>
#include <cstdlib>

#include "clock.h"
#include "dos.h"
#include "machine.h"
#include "memory.h"
#include "runtime.h"

namespace {
// Looks up the current machine on every call and aborts when there is none, so callers can use the
// reference without a check.
pc::Machine& M() {
    pc::Machine* m = pc::Machine::current();
    if (!m) {
        std::fputs("pc: a machine operation was called with no machine running\n", stderr);
        std::abort();
    }
    return *m;
}
}  // namespace

void outp(uint16_t port, uint8_t value) { M().port_out8(port, value); }
void outpw(uint16_t port, uint16_t value) { M().port_out16(port, value); }
uint8_t inp(uint16_t port) { return M().port_in8(port); }
uint16_t inpw(uint16_t port) { return M().port_in16(port); }
// The count is the largest there is, so in practice the wanted value ends the poll, not the number
// of reads.
uint8_t inp_until(uint16_t port, uint8_t mask, uint8_t want) { return M().port_poll(port, mask, want, UINT64_MAX); }
// A count of 0 returns 0xFF without touching the port or the clock.
uint8_t inp_repeat(uint16_t port, uint32_t count) {
    // No value matches a mask of 0 and a wanted 1: exactly `count` reads.
    return count ? M().port_poll(port, 0, 1, count) : 0xFF;
}

void vmem_write8(uint16_t offset, uint8_t value) { M().vmem_write8(offset, value); }
uint8_t vmem_read8(uint16_t offset) { return M().vmem_read8(offset); }
// Two byte writes, low byte first. The second offset wraps at 16 bits: a word at 0xFFFF puts its
// high byte at offset 0.
void vmem_write16(uint16_t offset, uint16_t value) {
    pc::Machine& m = M();
    m.vmem_write8(offset, uint8_t(value));
    m.vmem_write8(uint16_t(offset + 1), uint8_t(value >> 8));
}

void vmem_write_block(uint16_t offset, const uint8_t* bytes, uint32_t count) {
    M().vmem_write_block(offset, bytes, count);
}
void vmem_fill(uint16_t offset, uint8_t value, uint32_t count) { M().vmem_fill(offset, value, count); }
void vmem_latch_copy(uint16_t to, uint16_t from, uint32_t count) { M().vmem_latch_copy(to, from, count); }

// pc.h's fast path goes here when something is due or the access is not plain memory.
uint8_t pc::fast::far_read8_slow(FarAddr a) { return M().far_read8(a); }
void pc::fast::far_write8_slow(FarAddr a, uint8_t value) { M().far_write8(a, value); }
uint8_t* far_ptr(FarAddr a) { return M().far_ptr(a); }
#ifdef PC_CHECK_FAST_PATH
void pc::fast::check_quiet(uint64_t end_ps, const char* what) { M().check_quiet(end_ps, what); }
#endif

void cpu_cli() { M().cli(); }
void cpu_sti() { M().sti(); }
FarAddr isr_address(IsrProc proc) { return M().isr_address(proc); }
void soft_int(uint8_t n) { M().soft_int(n); }
void int86(uint8_t n, Regs& r) { M().int86(n, r); }
void cpu_work(uint32_t cycles) { M().cpu_work(cycles); }

// The mode is 8 bits wide, so AH is 0, which is the set mode function of int 10h.
void bios_set_mode(uint8_t mode) {
    Regs r;
    r.ax = mode;
    M().int86(0x10, r);
}

// BH selects the font, so which = 6 goes in as BX = 0x0600; the address comes back in ES:BP.
FarAddr bios_font_address(uint8_t which) {
    Regs r;
    r.ax = 0x1130;
    r.bx = uint16_t(which << 8);
    M().int86(0x10, r);
    return FarAddr{r.es, r.bp};
}

namespace {
// A DOS call: the int 21h instruction and the service's own work, then the service.
pc::Dos& dos_call() {
    pc::Machine& m = M();
    m.spend_ps(pc::cost::kServicePs);
    return m.dos();
}
}  // namespace

void dos_print_string(const char* text) { dos_call().print_string(text); }
void dos_put_char(uint8_t code) { dos_call().put_char(code); }
uint8_t dos_console_poll() { return dos_call().console_poll(); }

bool dos_alloc_paragraphs(uint16_t paragraphs, uint16_t* segment) {
    // Filled in by alloc and dropped here: the caller sees only the result and the segment.
    uint16_t largest = 0;
    return dos_call().alloc(paragraphs, segment, &largest);
}

void dos_free_segment(uint16_t segment) { dos_call().free(segment); }

FarAddr dos_get_vector(uint8_t n) {
    // Called only for the time it charges; the vector is then read straight from the interrupt
    // table.
    dos_call();
    return M().memory().vector(n);
}

void dos_set_vector(uint8_t n, FarAddr handler) {
    dos_call();
    M().memory().set_vector(n, handler);
}

// A vector of 0000:0000 counts as no driver. This only looks at the table: no interrupt is made
// and no time is charged here.
bool mouse_driver_present() {
    FarAddr v = M().memory().vector(0x33);
    return !(v == FarAddr{0, 0});
}

// The registers are local, so whatever the driver returns in them is lost; function 3 would give
// its caller nothing this way.
void mouse_call(uint16_t ax, uint16_t cx, uint16_t dx) {
    Regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    M().int86(0x33, r);
}

uint8_t* rt_heap_alloc(uint16_t bytes) {
    pc::Machine& m = M();
    // The same charge as a DOS call, though the block comes from the runtime's heap.
    m.spend_ps(pc::cost::kServicePs);
    return m.runtime().heap_alloc(bytes);
}

bool rt_key_pressed() { return M().key_pressed(); }
uint8_t rt_read_key() { return M().read_key(); }
int rt_arg_count() { return M().runtime().arg_count(); }
const char* rt_arg(int i) { return M().runtime().arg(i); }
// Leaves by exception, so destructors run on the way out. It never returns, and a catch-all
// handler in between must rethrow or the program carries on.
void rt_exit(int code) { throw pc::ProgramExit{code}; }
