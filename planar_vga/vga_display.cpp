// The DAC, the vertical retrace, active and shown pages, the window and the split screen.
#include "planar_vga.h"
#include "vga_ports.h"

namespace {

void wait_while_retrace() { inp_until(vga_port::input_status_1, vga_port::retrace_bit, 0); }
void wait_until_retrace() { inp_until(vga_port::input_status_1, vga_port::retrace_bit, vga_port::retrace_bit); }

// The display start is latched by the CRTC at the start of the retrace: write it in the visible
// part of the frame, then wait for the retrace in which it takes effect.
void set_display_start(uint16_t start) {
    wait_while_retrace();
    vga_crtc_write(0x0D, static_cast<uint8_t>(start & 0xFF));
    vga_crtc_write(0x0C, static_cast<uint8_t>(start >> 8));
    wait_until_retrace();
}

// Reads a CRTC register and writes it back with `bit` set or cleared.
void crtc_set_bit(uint8_t index, uint8_t bit, bool on) {
    const uint8_t v = vga_crtc_read(index);
    outp(vga_port::crtc_data, static_cast<uint8_t>(on ? v | bit : v & ~bit));
}

}  // namespace

void vga_set_dac(uint16_t index, uint16_t red, uint16_t green, uint16_t blue) {
    outp(vga_port::dac_write_index, static_cast<uint8_t>(index));
    outp(vga_port::dac_data, static_cast<uint8_t>(red));
    outp(vga_port::dac_data, static_cast<uint8_t>(green));
    outp(vga_port::dac_data, static_cast<uint8_t>(blue));
}

void vga_get_dac(uint16_t index, uint16_t* red, uint16_t* green, uint16_t* blue) {
    outp(vga_port::dac_read_index, static_cast<uint8_t>(index));
    *red = inp(vga_port::dac_data);
    *green = inp(vga_port::dac_data);
    *blue = inp(vga_port::dac_data);
}

void vga_set_active_page(uint16_t page) {
    if (page >= vga_state.page_count) return;
    vga_state.active_page = page;
    vga_state.active_base.off = vga_state.page_start[page];
}

uint16_t vga_active_page() { return vga_state.active_page; }
uint16_t vga_shown_page() { return vga_state.shown_page; }
uint16_t vga_window_x() { return vga_state.window_x; }
uint16_t vga_window_y() { return vga_state.window_y; }

void vga_wait_retrace() {
    wait_while_retrace();
    wait_until_retrace();
}

void vga_show_page(uint16_t page) {
    if (page >= vga_state.page_count) return;
    vga_state.shown_page = page;
    set_display_start(static_cast<uint16_t>(vga_state.page_start[page] + vga_state.window_offset));
}

void vga_show_window(uint16_t page, uint16_t x, uint16_t y) {
    VgaState& s = vga_state;
    if (page >= s.page_count || y > s.window_max_y || x > s.window_max_x) return;
    s.window_offset = static_cast<uint16_t>(y * s.bytes_per_row + (x >> 2));
    s.shown_page = page;
    set_display_start(static_cast<uint16_t>(s.page_start[page] + s.window_offset));
    // Inside the retrace now; the status read left the attribute flip-flop at the index.
    outp(vga_port::attr, 0x33);  // Horizontal Pel Panning, with the display kept enabled
    outp(vga_port::attr, static_cast<uint8_t>((x & 3) * 2));
}

void vga_split_screen(uint16_t row) {
    if (row >= vga_state.rows) return;
    // Rows below 400 are shown twice in the double-scanned modes; the library doubles every row
    // below 400 in every mode and takes a row of 400 or more as the scan line itself.
    const uint16_t line = row < 400 ? static_cast<uint16_t>(row * 2) : row;
    wait_while_retrace();
    vga_crtc_write(0x18, static_cast<uint8_t>(line & 0xFF));
    crtc_set_bit(0x07, 0x10, (line & 0x100) != 0);
    crtc_set_bit(0x09, 0x40, (line & 0x200) != 0);
    wait_until_retrace();
}
