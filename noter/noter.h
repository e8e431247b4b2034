// The noter: a message typed onto the 360 x 240 planar screen with its own font, while a tune
// plays from the timer interrupt and eight palette entries cycle.
//
// Plain procedures over global state; the only memory the program takes is line_buffer.
#pragma once

#include <cstdint>

#include "pc.h"

// ---- Start-up, run and shut-down ---------------------------------------------------------------
constexpr uint16_t line_buffer_size = 3600;
extern uint8_t* line_buffer;            // from the heap at start-up, held to the end
extern const uint8_t* const text_area;  // the message, 30000 bytes ending with 0xFF
extern const uint8_t* const tune_data;  // the tune, directly behind text_area
constexpr uint16_t text_area_size = 30000;
int noter_main();  // the program; its result is the exit code

// ---- Text stream and interpreter -----------------------------------------------------------------
// Index of each value in control_codes.
enum ControlCode : uint8_t {
    code_end,
    code_up,
    code_down,
    code_left,
    code_right,
    code_slow,
    code_medium,
    code_fast,
    code_pause_100,
    code_pause_200,
    code_pause_300,
    code_key_wait,
    code_wipe,
    code_gradient,
    code_colour_22,
    code_colour_23,
    code_colour_24,
    code_colour_25,
    code_colour_26,
    code_colour_27,
    control_code_count
};
extern const uint8_t control_codes[control_code_count];

struct TextState {
    uint16_t text_pos;
    uint16_t cursor_x;
    uint16_t cursor_y;
    uint8_t text_colour;
    uint8_t type_delay;
    uint8_t last_key;
    bool key_read;  // last_key holds a key (it starts as none)
};
extern TextState text_state;
extern bool gradient_on;

// The stream type_text reads: text_area and its size, unless pointed elsewhere. Bytes past
// the end of the stream read as the end byte.
extern const uint8_t* text_stream;
extern uint16_t text_stream_size;

uint8_t read_next_byte();
void erase_cell(uint16_t x, uint16_t y);
void draw_cursor(uint16_t x, uint16_t y);
void erase_cursor(uint16_t x, uint16_t y);
void scroll_text();
void wipe_text_area();
void type_text();

// ---- Glyphs and lines --------------------------------------------------------------------------
extern const uint8_t font_image[5120];
constexpr uint16_t centre_x = 1000;
constexpr uint16_t strip_width = 360;
constexpr uint16_t strip_height = 8;
void draw_glyph(uint8_t c, uint16_t x, uint8_t colour);
void draw_text_line(const uint8_t* text, uint16_t x, uint16_t y, uint8_t colour);
void draw_bar(uint8_t y);

// ---- Palette -----------------------------------------------------------------------------------
extern const uint8_t base_palette[17][3];  // blue, green, red; 8-bit components
extern uint8_t cycle_table[36][3];         // red, blue, green; 6-bit components
extern uint8_t cycle_length;
extern uint8_t cycle_offset;
void set_noter_palette();

// ---- Timer interrupt ---------------------------------------------------------------------------
constexpr uint16_t timer_rate = 71;
struct TimerState {
    uint16_t chain_divisor;
    uint16_t chain_countdown;
    uint16_t cycle_ticks;
    FarAddr saved_vector_71;
};
extern TimerState timer_state;
void install_timer(FarAddr handler, uint16_t rate);
void remove_timer();
void timer_tick();
