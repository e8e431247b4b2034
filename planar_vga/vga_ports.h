// The VGA registers as the library writes them (internal to the library).
#pragma once

#include <cstdint>

#include "pc.h"
#include "planar_vga.h"

namespace vga_port {
constexpr uint16_t attr = 0x3C0;        // attribute controller, index and data
constexpr uint16_t misc_write = 0x3C2;  // Miscellaneous Output
constexpr uint16_t seq_index = 0x3C4;
constexpr uint16_t seq_data = 0x3C5;
constexpr uint16_t dac_read_index = 0x3C7;
constexpr uint16_t dac_write_index = 0x3C8;
constexpr uint16_t dac_data = 0x3C9;
constexpr uint16_t gc_index = 0x3CE;
constexpr uint16_t crtc_index = 0x3D4;
constexpr uint16_t crtc_data = 0x3D5;
constexpr uint16_t input_status_1 = 0x3DA;

constexpr uint8_t seq_reset = 0x00;
constexpr uint8_t seq_map_mask = 0x02;
constexpr uint8_t seq_memory_mode = 0x04;
constexpr uint8_t gc_data_rotate = 0x03;
constexpr uint8_t gc_read_map = 0x04;
constexpr uint8_t gc_bit_mask = 0x08;
constexpr uint8_t retrace_bit = 0x08;
}  // namespace vga_port

// Index and value in one 16-bit output: index in the low byte, value in the high byte.
inline void vga_seq_write(uint8_t index, uint8_t value) {
    outpw(vga_port::seq_index, static_cast<uint16_t>(value << 8 | index));
}
inline void vga_gc_write(uint8_t index, uint8_t value) {
    outpw(vga_port::gc_index, static_cast<uint16_t>(value << 8 | index));
}
inline void vga_crtc_write(uint8_t index, uint8_t value) {
    outpw(vga_port::crtc_index, static_cast<uint16_t>(value << 8 | index));
}
inline uint8_t vga_crtc_read(uint8_t index) {
    outp(vga_port::crtc_index, index);
    return inp(vga_port::crtc_data);
}
// Selects the Map Mask once; the loops then write only the data port.
inline void vga_select_map_mask() { outp(vga_port::seq_index, vga_port::seq_map_mask); }
inline void vga_map_mask(uint8_t mask) { outp(vga_port::seq_data, mask); }

inline bool vga_in_retrace() { return (inp(vga_port::input_status_1) & vga_port::retrace_bit) != 0; }

// y * bytes_per_row from the row-offset table. A row beyond the table is multiplied instead of
// read past its end.
inline uint16_t vga_row_offset(uint16_t y) {
    if (y < vga_row_offset_entries) return vga_state.row_offset[y];
    return static_cast<uint16_t>(y * vga_state.bytes_per_row);
}
// Offset of the active page's byte column x / 4 on row y (by multiplication).
inline uint16_t vga_pixel_offset(uint16_t x, uint16_t y) {
    return static_cast<uint16_t>(vga_state.active_base.off + y * vga_state.bytes_per_row + (x >> 2));
}
