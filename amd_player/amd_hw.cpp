// Everything of the player that touches hardware: chip register writes with their access delays,
// the chip probe and reset, the PIT channel 0 divisor, the timer interrupt entry and the stop.
#include "amd_player.h"

namespace {
constexpr uint16_t opl_index_port = 0x388;  // write: register index; read: status
constexpr uint16_t opl_data_port = 0x389;
constexpr uint16_t pit_channel0_port = 0x40;
constexpr uint16_t pic_command_port = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;
}  // namespace

void opl_write(uint8_t reg, uint8_t value) {
    outp(opl_index_port, reg);
    inp_repeat(opl_index_port, 6);
    outp(opl_data_port, value);
    inp_repeat(opl_index_port, 22);
}

void opl_detect_reset() {
    // Timer 1 preset 1, not started: a chip reads bit 6 of its status clear; an empty port 0xFF.
    outp(opl_index_port, 0x02);
    cpu_work(10);
    outp(opl_data_port, 0x01);
    cpu_work(10);
    uint8_t status = inp(opl_index_port);
    if (status & 0x40) return;
    amd_static.opl_present = 1;
    for (unsigned reg = 0x01; reg <= 0xFF; reg++) {
        uint8_t v = (reg >= 0x40 && reg <= 0x5F) ? 0x3F : 0x00;
        opl_write(static_cast<uint8_t>(reg), v);
    }
    opl_write(0x01, 0x20);  // waveform selection enabled
}

void pit_write_divisor(uint16_t divisor) {
    outp(pit_channel0_port, divisor & 0xFF);
    outp(pit_channel0_port, divisor >> 8);
}

void amd_timer_handler() {
    amd_tick();
    outp(pic_command_port, end_of_interrupt);
}

void amd_stop() {
    if (amd_static.mode != 1) {
        cpu_cli();
        pit_write_divisor(0xFFFF);
        dos_set_vector(8, amd_static.saved_timer_vector);
        cpu_sti();
    }
    opl_detect_reset();
}
