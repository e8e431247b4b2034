#include "machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "bios.h"
#include "clock.h"
#include "console.h"
#include "dos.h"
#include "memory.h"
#include "mouse.h"
#include "opl2.h"
#include "pic.h"
#include "picture_clock.h"
#include "pit.h"
#include "ports.h"
#include "runtime.h"
#include "vectors.h"
#include "vga.h"

namespace pc {

namespace {
uint64_t scaled(uint64_t ps, double speed) {
    if (speed == 1.0) return ps;
    return uint64_t(std::llround(double(ps) / speed));
}
}  // namespace

struct Machine::Devices {
    Devices(Machine& m, const MachineConfig& c)
        : vga(std::make_unique<Vga>()),
          opl(c.opl ? std::make_unique<Opl2>(c.opl_emulator, c.sample_rate) : nullptr),
          bios(m),
          dos(m, c.memory_kb),
          runtime(dos, memory, c.args),
          picture(*vga, opl.get(), clock, m.on_frame, m.wants_picture) {}

    Clock clock;
    Pic pic;
    Pit pit;
    Memory memory;
    Vectors vectors;
    std::unique_ptr<Vga> vga;
    std::unique_ptr<Opl2> opl;
    Bios bios;
    Dos dos;
    std::unique_ptr<Mouse> mouse;
    Console console;
    Runtime runtime;
    Recorder recorder;
    PortTable ports;
    FixedPorts keyboard{0};  // 0x60/0x61: no key, no speaker

    bool interrupt_flag = true;
    bool power_off_pending = false;
    PowerOff::Reason power_off_reason = PowerOff::Until;
    int power_off_scheduled = 0;

    double speed = 1.0;
    uint64_t port_cost = cost::kPortAccessPs;
    uint64_t vmem_cost = cost::kVideoMemoryPs;
    uint64_t far_cost = cost::kFarMemoryPs;
    uint64_t int_cost = cost::kInterruptPs;
    uint64_t service_cost = cost::kServicePs;

    // Behind what the bus reads at every access: in front of it, a video memory write measured
    // a tenth slower (bench/platform, Mode13Frame).
    PictureClock picture;
    EventSources events;
};

Machine::Machine(const MachineConfig& config) : config_(config) {
    d_ = std::make_unique<Devices>(*this, config_);
    auto& d = *d_;
    double speed = config_.speed > 0 && std::isfinite(config_.speed) ? config_.speed : 1.0;
    d.speed = speed;
    d.port_cost = scaled(cost::kPortAccessPs, speed);
    d.vmem_cost = scaled(cost::kVideoMemoryPs, speed);
    d.far_cost = scaled(cost::kFarMemoryPs, speed);
    d.int_cost = scaled(cost::kInterruptPs, speed);
    d.service_cost = scaled(cost::kServicePs, speed);
    fast::State& fast = d.clock.fast_state();
    fast.far_cost_ps = d.far_cost;
    fast.memory = d.memory.data();
    if (config_.mouse) d.mouse = std::make_unique<Mouse>();
    d.pit.connect(d.pic);
    // The devices on the bus: their ports, and what a write to them does to the machine's timing
    // (ports.h); then the devices that own events, in the order in which events at the same time
    // are taken. A timed device adds its line to each.
    d.ports.claim(0x20, 0x21, d.pic, PortTable::MovesEvents | PortTable::InterruptLine);
    d.ports.claim(0x40, 0x43, d.pit, PortTable::MovesEvents);
    d.ports.claim(0x60, 0x61, d.keyboard);
    if (d.opl) d.ports.claim(0x388, 0x389, *d.opl);
    d.ports.claim(0x3B0, 0x3DF, *d.vga);  // a timing change tells the picture clock itself
    d.events.add(d.pit);
    d.events.add(d.picture);
    d.events.add(d.clock.events());
    CurrentMachine during_boot(*this);
    d.bios.install();
    d.dos.install();
    if (d.mouse) {
        Mouse* mouse = d.mouse.get();
        d.vectors.set_native(Mouse::kEntry, [mouse](Regs& r) { mouse->int33(r); });
        d.memory.set_vector(0x33, Mouse::kEntry);
    } else {
        d.memory.set_vector(0x33, FarAddr{0, 0});
    }
}

Machine::~Machine() {
    if (current_ == this) set_current(nullptr);
}

namespace {
fast::State no_machine;  // deadline 0: every operation goes to the machine, which is missing
}  // namespace
fast::State* fast::state = &no_machine;

void Machine::set_current(Machine* m) {
    current_ = m;
    fast::state = m ? &m->d_->clock.fast_state() : &no_machine;
}

// ---- time ----------------------------------------------------------------------------------

uint64_t Machine::now_ns() const { return d_->clock.now_ps() / kPsPerNs; }
uint64_t Machine::now_ps() const { return d_->clock.now_ps(); }

uint64_t Machine::next_event_ps() { return d_->events.settled_earliest(d_->clock.now_ps()).time_ps; }

bool Machine::idle_until_next_event() {
    uint64_t t = next_event_ps();
    if (t == kNever) return false;
    d_->clock.advance_to(t);
    safe_point();
    return true;
}

void Machine::run_for_ns(uint64_t ns) {
    uint64_t target = d_->clock.now_ps() + ns * kPsPerNs;
    for (;;) {
        uint64_t t = next_event_ps();
        if (t > target) break;
        d_->clock.advance_to(t);
        safe_point();
    }
    d_->clock.advance_to(target);
    safe_point();
}

void Machine::at(uint64_t time_ns, std::function<void()> fn) { d_->clock.schedule(time_ns * kPsPerNs, std::move(fn)); }

void Machine::power_off_at(uint64_t time_ns) {
    ++d_->power_off_scheduled;
    d_->clock.schedule(time_ns * kPsPerNs, [this] {
        --d_->power_off_scheduled;
        power_off(PowerOff::Until);
    });
}

void Machine::power_off(PowerOff::Reason why) {
    if (!d_->power_off_pending) {
        d_->power_off_pending = true;
        d_->power_off_reason = why;
    }
    d_->clock.set_deadline(0);
}

// ---- safe points and interrupt delivery ----------------------------------------------------

// Restores the interrupt flag when a handler returns (or is unwound).
struct Machine::FlagRestore {
    Machine& m;
    bool saved;
    ~FlagRestore() {
        m.d_->interrupt_flag = saved;
        m.refresh_deadline();
    }
};

// The time before which a safe point has nothing to do, worked out from the devices (the slow
// way): the earliest event of the table (0 while a source does not know its time); 0 when an
// interrupt waits to be taken or the machine is to be switched off.
uint64_t Machine::quiet_until() const { return deadline_for(d_->events.earliest().time_ps); }

uint64_t Machine::deadline_for(uint64_t earliest_ps) const {
    const Devices& d = *d_;
    return d.power_off_pending || (d.pic.irr() != 0 && d.interrupt_flag) ? 0 : earliest_ps;
}

void Machine::refresh_deadline() { d_->clock.set_deadline(quiet_until()); }

void Machine::safe_point() {
    if (!d_->clock.quiet()) {
        slow_safe_point();
        return;
    }
#ifdef PC_CHECK_FAST_PATH
    check_quiet(d_->clock.now_ps(), "a safe point");
#endif
}

#ifdef PC_CHECK_FAST_PATH
namespace {
[[noreturn]] void fast_path_crossed(const char* what, const char* why, uint64_t end_ps, uint64_t at_ps) {
    std::fprintf(stderr, "pc: fast path check: %s takes the time up to %llu ps as quiet, but %s at %llu ps\n", what,
                 static_cast<unsigned long long>(end_ps), why, static_cast<unsigned long long>(at_ps));
    std::abort();
}
}  // namespace

void Machine::check_quiet(uint64_t end_ps, const char* what) const {
    const Devices& d = *d_;
    if (d.power_off_pending) fast_path_crossed(what, "the machine is to be switched off", end_ps, d.clock.now_ps());
    if (d.pic.irr() != 0 && d.interrupt_flag)
        fast_path_crossed(what, "an interrupt request waits", end_ps, d.clock.now_ps());
    const EventSources::Next next = d.events.earliest();
    if (next.time_ps == 0) fast_path_crossed(what, "an event's time is to be found again", end_ps, d.clock.now_ps());
    if (end_ps >= next.time_ps) fast_path_crossed(what, "an event is due", end_ps, next.time_ps);
}

void Machine::check_steady(uint16_t port, uint8_t mask, uint8_t seen, uint64_t at_ps, const char* what) {
    const uint8_t v = d_->ports[port].port_in8(port, at_ps);
    if (((v ^ seen) & mask) == 0) return;
    std::fprintf(stderr,
                 "pc: fast path check: %s skips reads of port 0x%X as giving 0x%02X (mask 0x%02X), but a read "
                 "at %llu ps gives 0x%02X\n",
                 what, port, seen, mask, static_cast<unsigned long long>(at_ps), v);
    std::abort();
}
#endif

void Machine::slow_safe_point() {
    auto& d = *d_;
    for (;;) {
        const uint64_t now = d.clock.now_ps();
        const EventSources::Next next = d.events.settled_earliest(now);
        const uint64_t t = next.time_ps;
        if (t <= now) next.source->fire(now);
        if (d.power_off_pending) {
            d.power_off_pending = false;
            throw PowerOff{d.power_off_reason};
        }
        int irq = d.interrupt_flag ? d.pic.pending() : -1;
        if (irq >= 0) {
            uint8_t vec = d.pic.acknowledge(irq);
            d.clock.advance(d.int_cost);
            Regs r;
            FlagRestore restore{*this, d.interrupt_flag};
            d.interrupt_flag = false;
            d.vectors.call(d.memory.vector(vec), r);
            continue;
        }
        if (t > now) {
            // Nothing fired or was delivered since `next` was found: it is still the earliest.
            d.clock.set_deadline(deadline_for(t));
            return;
        }
    }
}

void Machine::spend(uint64_t ns) { spend_ps(ns * kPsPerNs); }

void Machine::spend_ps(uint64_t ps) {
    d_->clock.advance(scaled(ps, d_->speed));
    safe_point();
}

void Machine::cli() {
    d_->interrupt_flag = false;
    d_->clock.advance(d_->far_cost);
    safe_point();
}

void Machine::sti() {
    d_->interrupt_flag = true;
    refresh_deadline();
    d_->clock.advance(d_->far_cost);
    safe_point();
}

bool Machine::interrupts_enabled() const { return d_->interrupt_flag; }

void Machine::soft_int(uint8_t n) {
    Regs r;
    int86(n, r);
}

void Machine::int86(uint8_t n, Regs& r) {
    auto& d = *d_;
    d.clock.advance(d.int_cost);
    safe_point();
    FlagRestore restore{*this, d.interrupt_flag};
    d.interrupt_flag = false;
    d.vectors.call(d.memory.vector(n), r);
}

void Machine::cpu_work(uint32_t cycles) {
    auto& d = *d_;
    uint64_t ps = uint64_t(cycles) * 1'000'000'000'000ull / cost::kCpuHz;
    d.clock.advance(scaled(ps, d.speed));
    safe_point();
}

FarAddr Machine::isr_address(IsrProc proc) { return d_->vectors.program_address(proc); }

// ---- the bus -------------------------------------------------------------------------------

namespace {
void record_access(Recorder& rec, uint64_t now_ps, Access::Kind kind, uint32_t address, uint16_t value) {
    Access a{now_ps / kPsPerNs, kind, address, value};
    if (rec.trace) rec.trace(a);
    rec.add(a);
}
inline void record(Recorder& rec, uint64_t now_ps, Access::Kind kind, uint32_t address, uint16_t value) {
    if (rec.on() || rec.trace) record_access(rec, now_ps, kind, address, value);
}
}  // namespace

unsigned Machine::device_write(uint16_t port, uint8_t v) {
    const PortTable::Claim& claim = d_->ports.at(port);
    claim.device->port_out8(port, v, d_->clock.now_ps());
    // A write that can move an event (a timer reload, an interrupt request, a new mask): the
    // deadline is worked out again.
    if (claim.effects & PortTable::MovesEvents) refresh_deadline();
    return claim.effects;
}

uint8_t Machine::device_read(uint16_t port) { return d_->ports[port].port_in8(port, d_->clock.now_ps()); }

void Machine::port_out8(uint16_t port, uint8_t v) {
    d_->clock.advance(d_->port_cost);
    safe_point();
    record(d_->recorder, d_->clock.now_ps(), Access::PortOut8, port, v);
    // An end of interrupt or a new mask can let a waiting request through right after the
    // instruction, as the processor samples its interrupt line before the next one.
    if (device_write(port, v) & PortTable::InterruptLine) safe_point();
}

// One word access: two device writes (port, port + 1), low byte first, at one cost.
void Machine::port_out16(uint16_t port, uint16_t v) {
    d_->clock.advance(d_->port_cost);
    safe_point();
    record(d_->recorder, d_->clock.now_ps(), Access::PortOut16, port, v);
    unsigned effects = device_write(port, uint8_t(v));  // the low byte first
    effects |= device_write(uint16_t(port + 1), uint8_t(v >> 8));
    if (effects & PortTable::InterruptLine) safe_point();
}

uint8_t Machine::port_in8(uint16_t port) {
    d_->clock.advance(d_->port_cost);
    safe_point();
    uint8_t v = device_read(port);
    record(d_->recorder, d_->clock.now_ps(), Access::PortIn8, port, v);
    return v;
}

uint16_t Machine::port_in16(uint16_t port) {
    d_->clock.advance(d_->port_cost);
    safe_point();
    uint8_t lo = device_read(port);
    uint8_t hi = device_read(uint16_t(port + 1));
    uint16_t v = uint16_t(lo | (hi << 8));
    record(d_->recorder, d_->clock.now_ps(), Access::PortIn16, port, v);
    return v;
}

uint8_t Machine::port_poll(uint16_t port, uint8_t mask, uint8_t want, uint64_t max_reads, uint64_t give_up_after_ps) {
    Devices& d = *d_;
    PortDevice& dev = d.ports[port];
    const uint64_t cost = d.port_cost;
    const uint64_t give_up_at = give_up_after_ps == UINT64_MAX ? UINT64_MAX : give_up_after_ps + 1;
    uint8_t v = 0xFF;
    while (max_reads > 0) {
        v = port_in8(port);
        if ((v & mask) == want || --max_reads == 0) break;
        const uint64_t now = d.clock.now_ps();
        if (now > give_up_after_ps) break;
        if (d.recorder.active()) continue;
        // The reads that find nothing due and do not give up (at least two, or the step saves
        // nothing).
        const uint64_t quiet = fast::quiet_count(now, cost, std::min(d.clock.deadline(), give_up_at));
        if (quiet < 2) continue;
        // Reads whose values do not matter (a delay) on a port whose whole value stays as it is
        // and whose reads change nothing until after the last of them: that one gives this value.
        if (mask == 0 && max_reads <= quiet && dev.port_steady_until(port, 0xFF, now) > now + max_reads * cost) {
            const uint64_t end = now + max_reads * cost;
#ifdef PC_CHECK_FAST_PATH
            check_quiet(end, "inp_repeat");
            check_steady(port, 0xFF, v, end, "inp_repeat");
#endif
            d.clock.advance_to(end);
            return v;
        }
        // The reads before the next event, before the bits can change and not after the time to
        // give up all give these bits and change nothing: only the last of them is made, at its
        // own time.
        const uint64_t steady = fast::quiet_count(now, cost, dev.port_steady_until(port, mask, now));
        if (steady < 2) continue;
        const uint64_t reads = std::min({quiet, steady, max_reads});
#ifdef PC_CHECK_FAST_PATH
        check_quiet(now + reads * cost, "inp_until");
        check_steady(port, mask, v, now + (reads - 1) * cost, "inp_until");
#endif
        d.clock.advance(reads * cost);
        v = device_read(port);
        max_reads -= reads;
    }
    return v;
}

void Machine::vmem_write8(uint16_t off, uint8_t v) {
    d_->clock.advance(d_->vmem_cost);
    safe_point();
    record(d_->recorder, d_->clock.now_ps(), Access::MemWrite8, off, v);
    d_->vga->mem_write8(off, v);
}

uint8_t Machine::vmem_read8(uint16_t off) {
    d_->clock.advance(d_->vmem_cost);
    safe_point();
    uint8_t v = d_->vga->mem_read8(off);
    record(d_->recorder, d_->clock.now_ps(), Access::MemRead8, off, v);
    return v;
}

uint64_t Machine::quiet_ops(uint64_t cost, uint64_t limit) const {
    const Devices& d = *d_;
    if (d.recorder.active()) return 0;
    const uint64_t n = std::min(fast::quiet_count(d.clock.now_ps(), cost, d.clock.deadline()), limit);
#ifdef PC_CHECK_FAST_PATH
    if (n > 0) check_quiet(d.clock.now_ps() + n * cost, "a block operation");
#endif
    return n;
}

// The block operations: the bytes that fall before the deadline go in one step; the byte on
// which something falls due goes through the single operation (and with it the safe point).
void Machine::vmem_write_block(uint16_t off, const uint8_t* bytes, uint32_t count) {
    while (count > 0) {
        const uint64_t n = quiet_ops(d_->vmem_cost, count);
        if (n == 0) {
            vmem_write8(off++, *bytes++);
            --count;
            continue;
        }
        d_->clock.advance(n * d_->vmem_cost);
        d_->vga->mem_write_block(off, bytes, uint32_t(n));
        off = uint16_t(off + n);
        bytes += n;
        count -= uint32_t(n);
    }
}

void Machine::vmem_fill(uint16_t off, uint8_t value, uint32_t count) {
    while (count > 0) {
        const uint64_t n = quiet_ops(d_->vmem_cost, count);
        if (n == 0) {
            vmem_write8(off++, value);
            --count;
            continue;
        }
        d_->clock.advance(n * d_->vmem_cost);
        d_->vga->mem_fill(off, value, uint32_t(n));
        off = uint16_t(off + n);
        count -= uint32_t(n);
    }
}

void Machine::vmem_latch_copy(uint16_t to, uint16_t from, uint32_t count) {
    while (count > 0) {
        const uint64_t n = quiet_ops(d_->vmem_cost, uint64_t(count) * 2) / 2;  // whole pairs
        if (n == 0) {
            (void)vmem_read8(from++);
            vmem_write8(to++, 0);
            --count;
            continue;
        }
        d_->clock.advance(2 * n * d_->vmem_cost);
        d_->vga->mem_latch_copy(to, from, uint32_t(n));
        to = uint16_t(to + n);
        from = uint16_t(from + n);
        count -= uint32_t(n);
    }
}

uint8_t Machine::far_read8(FarAddr a) {
    uint32_t lin = Memory::linear(a);
    if (lin >= Memory::kVideoWindow && lin < Memory::kVideoWindow + 0x10000) {
        return vmem_read8(uint16_t(lin - Memory::kVideoWindow));
    }
    d_->clock.advance(d_->far_cost);
    safe_point();
    return d_->memory.read8(lin);
}

void Machine::far_write8(FarAddr a, uint8_t v) {
    uint32_t lin = Memory::linear(a);
    if (lin >= Memory::kVideoWindow && lin < Memory::kVideoWindow + 0x10000) {
        vmem_write8(uint16_t(lin - Memory::kVideoWindow), v);
        return;
    }
    d_->clock.advance(d_->far_cost);
    safe_point();
    if (lin >= Memory::kRomStart && lin < 0x100000) return;  // ROM
    d_->memory.write8(lin, v);
}

uint8_t* Machine::far_ptr(FarAddr a) { return d_->memory.data() + Memory::linear(a) % Memory::kSize; }

// ---- keys ----------------------------------------------------------------------------------

void Machine::push_key(uint8_t ascii, uint8_t scan) { d_->console.push(Key{ascii, scan}); }

void Machine::key_at(uint64_t time_ns, uint8_t ascii, uint8_t scan) {
    d_->console.timed_key_scheduled();
    Console* con = &d_->console;
    at(time_ns, [con, ascii, scan] { con->timed_key_arrived(Key{ascii, scan}); });
}

void Machine::key_on_wait(uint8_t ascii, uint8_t scan) { d_->console.add_wait_key(Key{ascii, scan}); }

bool Machine::key_pressed() {
    d_->clock.advance(d_->service_cost);
    safe_point();
    return d_->console.code_waiting();
}

void Machine::wait_for_key(bool whole_key) {
    auto& d = *d_;
    auto ready = [&] { return whole_key ? d.console.has_key() : d.console.code_waiting(); };
    while (!ready()) {
        if (d.console.offer_wait_key()) continue;
        if (d.console.timed_keys_pending() > 0) {
            if (!idle_until_next_event()) break;
            continue;
        }
        if (on_key_wait && on_key_wait()) {
            if (!ready() && !idle_until_next_event()) break;
            continue;
        }
        if (d.power_off_scheduled > 0 || d.power_off_pending) {
            if (!idle_until_next_event()) break;
            continue;
        }
        break;
    }
    if (!ready()) throw PowerOff{PowerOff::NoMoreKeys};
}

uint8_t Machine::read_key() {
    d_->clock.advance(d_->service_cost);
    safe_point();
    wait_for_key(false);
    return d_->console.take_code();
}

// ---- running a program ---------------------------------------------------------------------

int Machine::run_program(int (*entry)()) {
    CurrentMachine guard(*this);
    int code = 0;
    try {
        code = entry();
    } catch (const ProgramExit& e) {
        code = e.code;
    } catch (const PowerOff&) {
        if (d_->opl) d_->opl->catch_up(d_->clock.now_ps());
        throw;
    }
    if (d_->opl) d_->opl->catch_up(d_->clock.now_ps());
    return code;
}

// ---- devices -------------------------------------------------------------------------------

Clock& Machine::clock() { return d_->clock; }
Pic& Machine::pic() { return d_->pic; }
Pit& Machine::pit() { return d_->pit; }
Memory& Machine::memory() { return d_->memory; }
Vectors& Machine::vectors() { return d_->vectors; }
Vga& Machine::vga() { return *d_->vga; }
Opl2* Machine::opl() { return d_->opl.get(); }
Bios& Machine::bios() { return d_->bios; }
Dos& Machine::dos() { return d_->dos; }
Mouse* Machine::mouse() { return d_->mouse.get(); }
Console& Machine::console() { return d_->console; }
Runtime& Machine::runtime() { return d_->runtime; }
Recorder& Machine::recorder() { return d_->recorder; }

}  // namespace pc
