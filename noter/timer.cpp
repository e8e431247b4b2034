// The noter's timer interrupt: 71 ticks a second, one music step per tick, the colour rotation
// every 8th tick, and every 4th tick handed on to the previous handler through vector 0x71.
#include "noter.h"
#include "planar_vga.h"
#include "replay_kit.h"

namespace {

constexpr uint32_t pit_clock = 1193180;
constexpr uint8_t pit_control = 0x43;
constexpr uint8_t pit_channel_0 = 0x40;
constexpr uint8_t pit_square_wave_lo_hi = 0x36;  // channel 0, low then high byte, mode 3
constexpr uint8_t pic_command = 0x20;
constexpr uint8_t pic_eoi = 0x20;
constexpr uint8_t timer_vector = 8;
constexpr uint8_t chain_vector = 0x71;
constexpr uint16_t cycle_every = 8;

}  // namespace

TimerState timer_state;

void install_timer(FarAddr handler, uint16_t rate) {
    cpu_cli();
    if (rate == 0) rate = 1;
    uint16_t count = static_cast<uint16_t>(pit_clock / rate);
    outp(pit_control, pit_square_wave_lo_hi);
    outp(pit_channel_0, static_cast<uint8_t>(count & 0xFF));
    outp(pit_channel_0, static_cast<uint8_t>(count >> 8));
    FarAddr previous = dos_get_vector(timer_vector);
    timer_state.saved_vector_71 = dos_get_vector(chain_vector);
    dos_set_vector(chain_vector, previous);
    dos_set_vector(timer_vector, handler);
    // rate / 18.2, rounded to the nearest whole number (at least 1)
    uint16_t divisor = static_cast<uint16_t>((rate * 10u + 91u) / 182u);
    timer_state.chain_divisor = divisor == 0 ? 1 : divisor;
    timer_state.chain_countdown = timer_state.chain_divisor;
    timer_state.cycle_ticks = 0;
    cpu_sti();
}

void remove_timer() {
    cpu_cli();
    outp(pit_control, pit_square_wave_lo_hi);
    outp(pit_channel_0, 0);
    outp(pit_channel_0, 0);
    dos_set_vector(timer_vector, dos_get_vector(chain_vector));
    dos_set_vector(chain_vector, timer_state.saved_vector_71);
    cpu_sti();
}

void timer_tick() {
    bool chained = false;
    if (--timer_state.chain_countdown == 0) {
        timer_state.chain_countdown = timer_state.chain_divisor;
        soft_int(chain_vector);
        chained = true;
    }
    if (++timer_state.cycle_ticks == cycle_every) {
        timer_state.cycle_ticks = 0;
        if (cycle_length != 0) {
            for (uint16_t i = 0; i < 8; ++i) {
                const uint8_t* e = cycle_table[(i + cycle_offset) % cycle_length];
                vga_set_dac(20 + i, e[0], e[2], e[1]);  // stored red, blue, green
            }
            cycle_offset = static_cast<uint8_t>((cycle_offset + 1) % cycle_length);
        }
    }
    replay_tick();
    if (!chained) outp(pic_command, pic_eoi);
}
