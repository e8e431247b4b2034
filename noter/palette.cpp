// The noter's palette: sixteen text and bar colours, the cursor colour, and the table that the
// timer rotates through entries 20 to 27.
#include "noter.h"
#include "planar_vga.h"

const uint8_t base_palette[17][3] = {
    // blue, green, red
    {0, 0, 0},        // black
    {255, 255, 255},  // white
    {32, 32, 181},    // red
    {255, 255, 112},  // cyan
    {181, 32, 181},   // purple
    {32, 181, 32},    // green
    {181, 32, 32},    // blue
    {32, 255, 255},   // yellow
    {32, 112, 181},   // orange
    {32, 69, 144},    // brown
    {112, 112, 255},  // light red
    {112, 112, 112},  // dark grey
    {144, 144, 144},  // grey
    {112, 255, 112},  // light green
    {255, 112, 112},  // light blue
    {181, 181, 181},  // light grey
    {255, 255, 255},  // white (the DAC gets black)
};

namespace {

// Red, green, blue as they reach the DAC: four glows of nine, each rising to white and back.
constexpr uint8_t cycle_colours[36][3] = {
    {20, 0, 0},   {30, 0, 0},   {40, 30, 0},  {63, 40, 0},  {63, 63, 63}, {63, 40, 0},  {40, 30, 0},  {30, 0, 0},
    {20, 0, 0},   {0, 0, 20},   {0, 0, 30},   {0, 30, 40},  {0, 40, 63},  {63, 63, 63}, {0, 40, 63},  {0, 30, 40},
    {0, 0, 30},   {0, 0, 20},   {0, 20, 0},   {0, 30, 0},   {30, 40, 0},  {40, 63, 0},  {63, 63, 63}, {40, 63, 0},
    {30, 40, 0},  {0, 30, 0},   {0, 20, 0},   {20, 20, 20}, {30, 30, 30}, {40, 40, 40}, {50, 50, 50}, {63, 63, 63},
    {40, 40, 40}, {30, 30, 30}, {20, 20, 20}, {10, 10, 10},
};

}  // namespace

uint8_t cycle_table[36][3];  // red, blue, green
uint8_t cycle_length = 0;
uint8_t cycle_offset = 0;

void set_noter_palette() {
    for (uint16_t i = 0; i < 17; ++i) {
        const uint8_t* e = base_palette[i];
        vga_set_dac(i, e[2] >> 2, e[1] >> 2, e[0] >> 2);
    }
    vga_set_dac(16, 0, 0, 0);
    const uint8_t* grey = base_palette[15];
    vga_set_dac(17, grey[2] >> 2, grey[1] >> 2, grey[0] >> 2);
    for (uint16_t i = 0; i < 36; ++i) {
        cycle_table[i][0] = cycle_colours[i][0];
        cycle_table[i][1] = cycle_colours[i][2];
        cycle_table[i][2] = cycle_colours[i][1];
    }
    cycle_length = 36;
}
