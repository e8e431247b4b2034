// The emulated PC as a whole: one clock, the devices on the bus, and the hooks through which the
// host side (window, audio, files) and the tests see it. The system's code never includes this
// header; it reaches the machine only through pc.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame.h"
#include "opl2.h"
#include "pc.h"
#include "recorder.h"
#include "run_control.h"

namespace pc {

class Clock;
class Pic;
class Pit;
class Memory;
class Vectors;
class Vga;
class Opl2;
class Bios;
class Dos;
class Mouse;
class Console;
class Runtime;
struct Key;

// What the launcher or a test chose for the machine.
struct MachineConfig {
    bool opl = true;  // false: no chip at 0x388/0x389 (port reads give 0xFF)
    std::string opl_emulator = "nuked";
    bool mouse = true;                // false: no mouse driver behind int 33h
    uint32_t memory_kb = 560;         // conventional memory free for the program
    double speed = 1.0;               // emulated speed factor: costs are divided by it
    uint32_t sample_rate = kOplRate;  // OPL2 output rate (the chip's own rate)
    std::vector<std::string> args;    // the DOS command line, one entry per argument
};

class Machine {
public:
    explicit Machine(const MachineConfig& config = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine that the operations of pc.h act on.
    static Machine* current() { return current_; }
    static void set_current(Machine* m);  // and pc.h's fast path to its fast state

    const MachineConfig& config() const { return config_; }

    // ---- time ----
    uint64_t now_ns() const;
    uint64_t now_ps() const;
    // Let emulated time pass with the main flow idle (interrupts keep coming).
    void run_for_ns(uint64_t ns);
    void run_for_ms(double ms) { run_for_ns(static_cast<uint64_t>(ms * 1e6)); }
    // A callback at (the first safe point at or after) an emulated time.
    void at(uint64_t time_ns, std::function<void()> fn);
    // Switch the machine off at this time (PowerOff{Until} at the next safe point after it).
    void power_off_at(uint64_t time_ns);
    void power_off(PowerOff::Reason why);  // at the next safe point
    // Lets emulated time pass with the main flow idle up to the next event (the earliest of the
    // event sources: a timer edge, a picture moment, an at() callback or the power-off time) and
    // passes a safe point there. False when no event will ever come.
    bool idle_until_next_event();
    uint64_t next_event_ps();

    // ---- running a program ----
    // Makes this the current machine and runs a program's entry point: returns its exit code
    // (its return value, or the code of rt_exit). PowerOff propagates to the caller, who knows
    // why the machine was switched off. Before returning, the sound is brought up to date.
    int run_program(int (*entry)());

    // ---- the bus (what pc.h calls) ----
    void port_out8(uint16_t port, uint8_t v);
    void port_out16(uint16_t port, uint16_t v);
    uint8_t port_in8(uint16_t port);
    uint16_t port_in16(uint16_t port);
    // Reads the port until its bits under mask equal want, at most max_reads times (at least
    // once), and returns the last value: the reads, their times and what they see are those of
    // the loop of port_in8; a stretch that cannot change the bits is passed in one step. The
    // loop also gives up after the first read that comes later than give_up_after_ps.
    uint8_t port_poll(uint16_t port, uint8_t mask, uint8_t want, uint64_t max_reads,
                      uint64_t give_up_after_ps = UINT64_MAX);
    void vmem_write8(uint16_t off, uint8_t v);
    uint8_t vmem_read8(uint16_t off);
    void vmem_write_block(uint16_t off, const uint8_t* bytes, uint32_t count);
    void vmem_fill(uint16_t off, uint8_t value, uint32_t count);
    void vmem_latch_copy(uint16_t to, uint16_t from, uint32_t count);
    void cli();
    void sti();
    bool interrupts_enabled() const;
    uint8_t far_read8(FarAddr a);
    void far_write8(FarAddr a, uint8_t v);
    uint8_t* far_ptr(FarAddr a);
    FarAddr isr_address(IsrProc proc);
    // Runs vector n's target with the interrupt flag cleared and restores the flag afterwards,
    // as "int n" and its iret do. Nothing happens for a vector that points at no code.
    void soft_int(uint8_t n);
    void int86(uint8_t n, Regs& r);
    void cpu_work(uint32_t cycles);
    // The run-time console: a code waiting; the blocking read (time passes while it waits).
    bool key_pressed();
    uint8_t read_key();
    // A safe point: bring the clock up to date, deliver what is due.
    void safe_point();
#ifdef PC_CHECK_FAST_PATH
    // The check build: stops the run with a message on stderr when a safe point at end_ps would
    // have had something to do (what: the path of the fast path that skips it).
    void check_quiet(uint64_t end_ps, const char* what) const;
#endif
    // Add a cost (already in emulated ns, before the speed factor) and pass a safe point.
    void spend(uint64_t ns);
    void spend_ps(uint64_t ps);  // the same in picoseconds

    // ---- devices ----
    Clock& clock();
    Pic& pic();
    Pit& pit();
    Memory& memory();
    Vectors& vectors();
    Vga& vga();
    Opl2* opl();  // nullptr without a chip
    Bios& bios();
    Dos& dos();
    Mouse* mouse();  // nullptr without a driver
    Console& console();
    Runtime& runtime();
    Recorder& recorder();

    // ---- keys ----
    void push_key(uint8_t ascii, uint8_t scan);                  // typed now (lost if full)
    void key_at(uint64_t time_ns, uint8_t ascii, uint8_t scan);  // typed at an emulated time
    void key_on_wait(uint8_t ascii, uint8_t scan);               // typed when the program waits

    // ---- host hooks ----
    // Characters that DOS writes to standard output (text mode). Unset: the host's stdout.
    std::function<void(uint8_t)> on_stdout;
    // Called once a frame, at the start of the frame after each vertical retrace, with the picture
    // just scanned out.
    std::function<void(const Frame&)> on_frame;
    // Asked at each picture moment while on_frame is set (unset: always yes): false lets the
    // moment pass without scanning out a picture and without on_frame.
    std::function<bool(uint64_t time_ns)> wants_picture;
    // Called when the program blocks on a key read and nothing waits (after scripted keys were
    // offered); the host may push keys or let time pass. Returns false when no key can ever come.
    std::function<bool()> on_key_wait;

    // Blocks until a key (whole_key) or a code of the run-time console waits; time passes.
    void wait_for_key(bool whole_key);

private:
    unsigned device_write(uint16_t port, uint8_t v);  // the effects of the write (ports.h)
    uint8_t device_read(uint16_t port);
    void slow_safe_point();
    // The deadline as the devices give it now (see machine.cpp), and the clock's deadline set to it.
    uint64_t quiet_until() const;
    uint64_t deadline_for(uint64_t earliest_ps) const;  // 0 while an interrupt waits or power is going off
    void refresh_deadline();
    // How many operations of this cost can follow now before the deadline (0: the next one
    // must pass a full safe point, or each access is to be recorded).
    uint64_t quiet_ops(uint64_t cost, uint64_t limit) const;
#ifdef PC_CHECK_FAST_PATH
    // The check build: stops the run when a read of the port at this time would not give the
    // bits under mask that `seen` has (a poll skipped a change).
    void check_steady(uint16_t port, uint8_t mask, uint8_t seen, uint64_t at_ps, const char* what);
#endif
    struct FlagRestore;
    inline static Machine* current_ = nullptr;
    MachineConfig config_;
    struct Devices;
    std::unique_ptr<Devices> d_;
};

// Sets the current machine for a scope (tests, front ends).
class CurrentMachine {
public:
    explicit CurrentMachine(Machine& m) : prev_(Machine::current()) { Machine::set_current(&m); }
    ~CurrentMachine() { Machine::set_current(prev_); }

private:
    Machine* prev_;
};

}  // namespace pc
