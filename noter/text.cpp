// The text interpreter: types the message byte by byte on a grid of 8 x 8 cells, follows the
// control bytes, and paces itself on the vertical retrace while it watches the keyboard.
#include "noter.h"
#include "planar_vga.h"

// Indexed by ControlCode, so the order must follow that enum. The six colour codes must also stay
// consecutive, because act_on tests them as a range and subtracts the first.
const uint8_t control_codes[control_code_count] = {
    0xFF, 0xFA, 0xFB, 0xFC, 0xFD, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5,
    0xF6, 0xF7, 0xF8, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
};

TextState text_state;
bool gradient_on = false;
const uint8_t* text_stream = nullptr;
uint16_t text_stream_size = 0;

namespace {

constexpr uint8_t new_line = 0x0D;
constexpr uint8_t backspace = 0x08;
constexpr uint8_t first_printable = 32;
constexpr uint8_t last_printable = 97;
constexpr uint8_t colour_base = 0xD0;
constexpr uint8_t colour_last = 0xDF;
constexpr uint8_t key_esc = 27;
constexpr uint8_t key_space = 32;
constexpr uint8_t cursor_colour = 17;
// The grid has 43 columns, (344 - 8) / 8 + 1, and 24 rows, (208 - 24) / 8 + 1.
constexpr uint16_t first_x = 8;
constexpr uint16_t last_x = 344;  // left edge of the last column
constexpr uint16_t wrap_x = 352;
constexpr uint16_t first_y = 24;
constexpr uint16_t last_y = 208;  // top of the last row
constexpr uint16_t cell = 8;
constexpr uint8_t gradient_colour = 20;
// These entries lie within 20 to 27, which timer_tick keeps rewriting, so text already typed in
// them goes on changing colour.
constexpr uint8_t glow_colours[6] = {22, 23, 24, 25, 26, 27};

void wait_retraces(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) vga_wait_retrace();
}

// Clearing the cell first removes the cursor block. After a glyph at x = 344 the cursor reaches
// 352 and wraps to x = 8 one row down, where scroll_text may pull it back up before it is drawn.
void type_printable(uint8_t b) {
    TextState& t = text_state;
    erase_cell(t.cursor_x, t.cursor_y);
    const uint8_t one[2] = {1, b};
    draw_text_line(one, t.cursor_x, t.cursor_y, t.text_colour);
    t.cursor_x += cell;
    if (t.cursor_x >= wrap_x) {
        t.cursor_y += cell;
        t.cursor_x = first_x;
        scroll_text();
    }
    draw_cursor(t.cursor_x, t.cursor_y);
}

// Acts on one byte; true when it is the end byte.
bool act_on(uint8_t b) {
    TextState& t = text_state;
    if (b >= first_printable && b <= last_printable) {
        type_printable(b);
    } else if (b == new_line) {
        erase_cursor(t.cursor_x, t.cursor_y);
        t.cursor_y += cell;
        t.cursor_x = first_x;
        scroll_text();
        draw_cursor(t.cursor_x, t.cursor_y);
    } else if (b == backspace) {
        erase_cursor(t.cursor_x, t.cursor_y);
        if (t.cursor_x >= cell) t.cursor_x -= cell;
        erase_cell(t.cursor_x, t.cursor_y);
        draw_cursor(t.cursor_x, t.cursor_y);
    } else if (b == control_codes[code_up] && t.cursor_y >= first_y + cell) {
        erase_cursor(t.cursor_x, t.cursor_y);
        t.cursor_y -= cell;
        draw_cursor(t.cursor_x, t.cursor_y);
    } else if (b == control_codes[code_down]) {
        erase_cursor(t.cursor_x, t.cursor_y);
        t.cursor_y += cell;
        scroll_text();
        draw_cursor(t.cursor_x, t.cursor_y);
    } else if (b == control_codes[code_right] && t.cursor_x < last_x) {
        erase_cursor(t.cursor_x, t.cursor_y);
        t.cursor_x += cell;
        draw_cursor(t.cursor_x, t.cursor_y);
    } else if (b == control_codes[code_left] && t.cursor_x > first_x) {
        erase_cursor(t.cursor_x, t.cursor_y);
        t.cursor_x -= cell;
        draw_cursor(t.cursor_x, t.cursor_y);
    } else if (b == control_codes[code_gradient]) {
        gradient_on = true;
        t.text_colour = gradient_colour;
    } else if (b >= control_codes[code_colour_22] && b <= control_codes[code_colour_27]) {
        gradient_on = false;
        // For example 0xA3 - 0xA1 = 2 picks entry 24.
        t.text_colour = glow_colours[b - control_codes[code_colour_22]];
    } else if (b >= colour_base && b <= colour_last) {
        gradient_on = false;
        t.text_colour = static_cast<uint8_t>(b - colour_base);
    } else if (b == control_codes[code_slow]) {
        t.type_delay = 4;
    } else if (b == control_codes[code_medium]) {
        t.type_delay = 2;
    } else if (b == control_codes[code_fast]) {
        t.type_delay = 1;
    } else if (b == control_codes[code_pause_100]) {
        wait_retraces(100);
    } else if (b == control_codes[code_pause_200]) {
        wait_retraces(200);
    } else if (b == control_codes[code_pause_300]) {
        wait_retraces(300);
    } else if (b == control_codes[code_key_wait]) {
        // The key is dropped without reaching last_key, so ESC pressed here only ends the wait.
        rt_read_key();
    } else if (b == control_codes[code_wipe]) {
        wipe_text_area();
        t.cursor_x = first_x;
        t.cursor_y = first_y;
        draw_cursor(t.cursor_x, t.cursor_y);
    }
    return b == control_codes[code_end];
}

// The key check after every byte; true when ESC ends the text.
bool check_keys() {
    TextState& t = text_state;
    if (!rt_key_pressed()) return false;
    t.last_key = rt_read_key();
    t.key_read = true;
    if (t.last_key == key_esc) return true;
    if (t.last_key == key_space) {
        while (rt_read_key() != key_space) {}
    }
    return false;
}

}  // namespace

uint8_t read_next_byte() {
    uint16_t at = text_state.text_pos++;
    if (text_stream == nullptr || at >= text_stream_size) return control_codes[code_end];
    return text_stream[at];
}

void erase_cell(uint16_t x, uint16_t y) { vga_fill_rect(x, y, x + 7, y + 7, 0); }

// Fills only background pixels, so a glyph under the cursor survives. erase_cursor can undo this
// because act_on never selects colour 17 for text.
void draw_cursor(uint16_t x, uint16_t y) {
    for (uint16_t row = 0; row < cell; ++row) {
        for (uint16_t col = 0; col < cell; ++col) {
            if (vga_read_pixel(x + col, y + row) == 0) vga_plot(x + col, y + row, cursor_colour);
        }
    }
}

void erase_cursor(uint16_t x, uint16_t y) {
    for (uint16_t row = 0; row < cell; ++row) {
        for (uint16_t col = 0; col < cell; ++col) {
            if (vga_read_pixel(x + col, y + row) == cursor_colour) vga_plot(x + col, y + row, 0);
        }
    }
}

// Acts only once the cursor has stepped below the last row, to y = 216. Moving rows 32 to 224 up
// by 8 brings the untyped strip at 216 into the row at 208, which leaves it blank for the cursor.
void scroll_text() {
    if (text_state.cursor_y <= last_y) return;
    uint16_t page = vga_active_page();
    vga_copy_rect(page, 8, 32, 352, 224, page, 8, 24);
    text_state.cursor_y = last_y;
}

// Each pass blanks every eighth column: pass 3 takes x = 3, 11, up to 355. Passes 0 to 7 cover the
// full width, and four retraces after each make the wipe visible.
void wipe_text_area() {
    for (uint16_t pass = 0; pass <= 8; ++pass) {
        for (uint16_t x = pass; x <= 359; x += 8) vga_line(x, 24, x, 224, 0);
        wait_retraces(4);
    }
}

void type_text() {
    // A stream set before the call is kept; the built-in message is only the default.
    if (text_stream == nullptr) {
        text_stream = text_area;
        text_stream_size = text_area_size;
    }
    TextState& t = text_state;
    t.text_pos = 0;
    // Counted in retraces per byte: at 60 Hz, 4 gives about 15 bytes a second.
    t.type_delay = 4;
    t.text_colour = 1;
    gradient_on = false;
    t.key_read = false;
    t.last_key = 0;
    vga_fill_rect(0, 0, 359, 239, 0);
    draw_bar(0);
    draw_bar(232);
    t.cursor_x = first_x;
    t.cursor_y = first_y;
    draw_cursor(t.cursor_x, t.cursor_y);
    for (;;) {
        bool end = act_on(read_next_byte());
        wait_retraces(t.type_delay);
        if (check_keys()) end = true;
        if (end) break;
    }
    // A message that ran to its end stays up until a key is pressed; ESC goes straight to the
    // wipe.
    if (!(t.key_read && t.last_key == key_esc)) rt_read_key();
    wipe_text_area();
}
