// planar_vga: a graphics library for the unchained ("planar") 256-colour VGA modes.
//
// Eight modes (320 or 360 pixels wide; 200, 240, 400 or 480 rows), up to four pages, virtual
// screens wider and taller than the visible one; pixels, rectangles, lines, circles, bitmap
// transfers, copies through the VGA latches, the DAC, the vertical retrace, page flipping,
// window panning, the split screen and text in the ROM's 8 x 8 font.
//
// Video memory is four planes of 65536 bytes. Pixel (x, y) of page p lies in plane x mod 4 at
// offset page_start[p] + y * bytes_per_row + x / 4 of the window at segment 0xA000. Four
// neighbouring pixels whose first x is a multiple of 4 share one offset: a "byte column".
// All coordinates are 16-bit, counted from the top-left corner of the active page, bounds
// inclusive. Nothing is clipped: callers keep every pixel inside the page. Video offsets are
// 16-bit and wrap, as the real-mode window does.
//
// The library reaches the hardware only through the machine operations of pc.h.
#pragma once

#include <cstdint>

#include "pc.h"

// ---- The mode table ----------------------------------------------------------------------------

// One CRTC register write; a list of them ends with an entry whose index and value are 0.
struct VgaCrtcPair {
    uint8_t index;
    uint8_t value;
};

// One row of the mode table.
struct vga_mode_desc {
    uint8_t misc_output;               // Miscellaneous Output value: dot clock and sync polarities
    uint8_t max_pages;                 // largest page count accepted
    uint16_t visible_width;            // also the smallest virtual width accepted
    uint16_t visible_height;           // also the smallest virtual height accepted
    uint16_t max_width;                // largest virtual width (compared after rounding down to 8)
    uint16_t max_height;               // largest virtual height
    const VgaCrtcPair* crtc_lists[3];  // horizontal, vertical, scan: written in this order
};

constexpr int vga_mode_count = 8;
extern const vga_mode_desc vga_mode_table[vga_mode_count];

extern const VgaCrtcPair crtc_h320[];
extern const VgaCrtcPair crtc_h360[];
extern const VgaCrtcPair crtc_v400[];
extern const VgaCrtcPair crtc_v480[];
extern const VgaCrtcPair crtc_scan_double[];
extern const VgaCrtcPair crtc_scan_single[];

// Planes x mod 4 .. 3 (left) and 0 .. x mod 4 (right) of a byte column.
extern const uint8_t left_edge_mask[4];
extern const uint8_t right_edge_mask[4];
// Four glyph bits (the pixel of plane p in bit 3 - p) turned into a Map Mask (bit p): entry n is
// n with its four bits reversed.
extern const uint8_t nibble_to_planes[16];

// ---- The library state -------------------------------------------------------------------------

// A glyph table of 128 glyphs x 8 bytes. The ROM's tables live in the machine's conventional
// memory and are read through far_read8 at `rom`; a table of the caller's (vga_set_font) is a
// host array, read directly through `table`. `table` == nullptr means the table at `rom`.
struct VgaFontTable {
    FarAddr rom;
    const uint8_t* table;
};

constexpr int vga_row_offset_entries = 818;  // the largest max_height of the mode table

struct VgaState {
    uint16_t bytes_per_row;  // virtual width / 4
    uint16_t rows;           // virtual height: rows per page
    uint16_t page_count;     // 1..4
    uint16_t page_start[4];  // page k starts at k * page_size
    uint32_t page_size;      // bytes_per_row * rows, 1..65536 bytes per plane
    uint16_t shown_page;     // page last given to the display
    uint16_t active_page;    // page that drawing goes to
    FarAddr active_base;     // 0xA000 : page_start[active_page]
    uint16_t window_x;       // cleared by mode setting, written by nothing else
    uint16_t window_y;
    uint16_t window_offset;                       // offset of the visible window inside the shown page
    uint16_t window_max_x;                        // virtual width - visible width
    uint16_t window_max_y;                        // virtual height - visible height
    VgaFontTable font_low;                        // glyphs of codes 0..127
    VgaFontTable font_high;                       // glyphs of codes 128..255
    uint16_t row_offset[vga_row_offset_entries];  // y * bytes_per_row, filled for y < rows
};

// The one state record. Nothing in it is valid before the first successful mode setting.
extern VgaState vga_state;

// ---- Mode setting ------------------------------------------------------------------------------

// Sets planar mode `mode` (0..7) with a virtual screen of width x height pixels (width rounded
// down to a multiple of 8) and `pages` pages. Returns false, touching nothing, when the request
// does not fit the mode. All of video memory is cleared to colour 0.
bool vga_set_mode_ex(uint16_t mode, uint16_t width, uint16_t height, uint8_t pages);
// The mode with its visible size and as many pages as fit; false only for a mode of 8 or more.
bool vga_set_mode(uint16_t mode);
// Back to 80 x 25 colour text (BIOS mode 3).
void vga_text_mode();
// Every pixel of the active page becomes `colour`.
void vga_clear(uint8_t colour);

// ---- Drawing on the active page ----------------------------------------------------------------
// The plain operations only write; the _op variants read every byte before writing it, so that
// the VGA's selected write operation combines the colour with what the latches hold.

void vga_op_replace();
void vga_op_and();
void vga_op_or();
void vga_op_xor();

void vga_plot(uint16_t x, uint16_t y, uint8_t colour);
void vga_plot_op(uint16_t x, uint16_t y, uint8_t colour);
uint16_t vga_read_pixel(uint16_t x, uint16_t y);
void vga_fill_rect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour);
void vga_fill_rect_op(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour);
void vga_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour);
void vga_circle(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour);
void vga_circle_op(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour);
void vga_fill_circle(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour);
void vga_fill_circle_op(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour);

// ---- Bitmaps and copies ------------------------------------------------------------------------
// A bitmap is width x height bytes, one palette index per pixel, row after row, no padding.

void vga_blit_opaque(const uint8_t* bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// Colour 0 is transparent.
void vga_blit(const uint8_t* bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// Combined with the screen through the selected write operation.
void vga_blit_op(const uint8_t* bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// Whole page through the latches; nothing happens for a bad or equal page number.
void vga_copy_page(uint16_t source, uint16_t dest);
// Rectangle (x1, y1)-(x2, y2) of page `source` (x1 <= x2, y1 <= y2) to (dx, dy) of page `dest`
// through the latches. False, copying nothing, for a bad page or when x1 and dx lie in different
// planes. Within one page a copy to a higher position at the same x is correct.
bool vga_copy_rect(uint16_t source, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t dest, uint16_t dx,
                   uint16_t dy);

// ---- DAC, retrace and display ------------------------------------------------------------------

void vga_set_dac(uint16_t index, uint16_t red, uint16_t green, uint16_t blue);
void vga_get_dac(uint16_t index, uint16_t* red, uint16_t* green, uint16_t* blue);
void vga_set_active_page(uint16_t page);
uint16_t vga_active_page();
// Shows `page` (with the current window offset) from the next retrace; returns at its start.
void vga_show_page(uint16_t page);
uint16_t vga_shown_page();
// Shows `page` with its pixel (x, y) at the top-left corner of the screen, panned to the pixel.
void vga_show_window(uint16_t page, uint16_t x, uint16_t y);
uint16_t vga_window_x();
uint16_t vga_window_y();
// Returns at the start of the next vertical retrace (also when called inside one).
void vga_wait_retrace();
// From row `row` down the screen shows video memory from offset 0.
void vga_split_screen(uint16_t row);

// ---- Text in the 8 x 8 font --------------------------------------------------------------------
// A string is a length byte followed by that many codes; a code 0 ends it early.

void vga_draw_char_opaque(uint8_t code, uint16_t x, uint16_t y, uint8_t fg, uint8_t bg);
void vga_draw_char(uint8_t code, uint16_t x, uint16_t y, uint8_t colour);
void vga_draw_char_op(uint8_t code, uint16_t x, uint16_t y, uint8_t colour);
void vga_draw_string_opaque(const uint8_t* text, uint16_t x, uint16_t y, uint8_t fg, uint8_t bg);
void vga_draw_string(const uint8_t* text, uint16_t x, uint16_t y, uint8_t colour);
void vga_draw_string_op(const uint8_t* text, uint16_t x, uint16_t y, uint8_t colour);
// Replaces the glyphs of codes 0..127 (bit 0 of half clear) or 128..255 (set) with the caller's
// 1024-byte table, which must stay alive while it is in use (nullptr puts that half of the ROM
// font back). The next mode setting brings the ROM's tables back.
void vga_set_font(const uint8_t* table, uint16_t half);
