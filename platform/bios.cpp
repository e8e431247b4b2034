#include "bios.h"

#include "bios_video.h"
#include "console.h"
#include "machine.h"
#include "memory.h"
#include "vectors.h"

namespace pc {

void Bios::install() {
    Memory& mem = m_.memory();
    Vectors& vec = m_.vectors();
    vec.set_native(kDummyIret, [](Regs&) {});
    vec.set_native(kTimerEntry, [this](Regs&) { timer_interrupt(); });
    vec.set_native(kVideoEntry, [this](Regs& r) { video(r); });
    vec.set_native(kKeyboardEntry, [this](Regs& r) { keyboard(r); });
    vec.set_native(kTimeOfDayEntry, [this](Regs& r) { time_of_day(r); });
    for (int n = 0; n < 256; ++n) mem.set_vector(uint8_t(n), kDummyIret);
    mem.set_vector(0x08, kTimerEntry);
    mem.set_vector(0x10, kVideoEntry);
    mem.set_vector(0x16, kKeyboardEntry);
    mem.set_vector(0x1A, kTimeOfDayEntry);
    mem.write32(Memory::kBdaTicks, 0);
    mem.write8(Memory::kBdaMidnight, 0);
    install_rom_font(mem);
    // Vectors 43h and 1Fh point at the two halves of the 8 x 8 character table.
    Regs r;
    r.ax = 0x1130;
    r.bx = 0x0300;
    bios_video_int10(m_, r);
    if (r.es != 0 || r.bp != 0) mem.set_vector(0x43, FarAddr{r.es, r.bp});
    r = Regs{};
    r.ax = 0x1130;
    r.bx = 0x0400;
    bios_video_int10(m_, r);
    if (r.es != 0 || r.bp != 0) mem.set_vector(0x1F, FarAddr{r.es, r.bp});
    // The adapter comes up in text mode 3, as the video BIOS leaves it at boot.
    r = Regs{};
    r.ax = 0x0003;
    bios_video_int10(m_, r);
}

// IRQ 0: the time of day, the user's tick hook (int 1Ch), and the end of interrupt.
void Bios::timer_interrupt() {
    ++timer_calls_;
    Memory& mem = m_.memory();
    uint32_t ticks = mem.ticks() + 1;
    if (ticks >= Memory::kTicksPerDay) {
        ticks = 0;
        mem.write8(Memory::kBdaMidnight, 1);
    }
    mem.write32(Memory::kBdaTicks, ticks);
    m_.soft_int(0x1C);
    m_.port_out8(0x20, 0x20);
}

void Bios::video(Regs& r) { bios_video_int10(m_, r); }

// AH = 00h/10h read a key (waits), 01h/11h test for a key (carry clear and AX = the key when
// one waits; carry set when none), 02h shift flags (none held).
void Bios::keyboard(Regs& r) {
    Console& con = m_.console();
    switch (r.ax >> 8) {
    case 0x00:
    case 0x10: {
        m_.sti();  // the BIOS waits with interrupts enabled
        m_.wait_for_key(true);
        Key k = con.pop();
        r.ax = uint16_t((k.scan << 8) | k.ascii);
        break;
    }
    case 0x01:
    case 0x11:
        if (con.has_key()) {
            Key k = con.peek();
            r.ax = uint16_t((k.scan << 8) | k.ascii);
            r.carry = false;
        } else {
            r.carry = true;
        }
        break;
    case 0x02: r.ax &= 0xFF00; break;
    default: break;
    }
}

// AH = 00h: CX:DX = ticks since midnight, AL = the midnight flag (then cleared); AH = 01h: set.
void Bios::time_of_day(Regs& r) {
    Memory& mem = m_.memory();
    switch (r.ax >> 8) {
    case 0x00: {
        uint32_t t = mem.ticks();
        r.cx = uint16_t(t >> 16);
        r.dx = uint16_t(t);
        r.ax = mem.read8(Memory::kBdaMidnight);
        mem.write8(Memory::kBdaMidnight, 0);
        break;
    }
    case 0x01:
        mem.write32(Memory::kBdaTicks, (uint32_t(r.cx) << 16) | r.dx);
        mem.write8(Memory::kBdaMidnight, 0);
        break;
    default: break;
    }
}

}  // namespace pc
