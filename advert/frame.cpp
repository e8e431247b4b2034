// The frame buffer, its two clipped drawing primitives and the arithmetic of the rising blur.
#include "advert.h"

uint16_t frame_segment = 0;
uint8_t* frame_buffer = nullptr;

void pixel_plot(uint16_t x, uint16_t y, uint8_t colour, uint8_t* buffer)
{
    if (x < frame_width && y < picture_rows)
        buffer[y * frame_width + x] = colour;
}

void dot_plot(uint16_t x, uint16_t y, uint8_t colour, uint8_t* buffer)
{
    pixel_plot(x, y, colour, buffer);
    pixel_plot(static_cast<uint16_t>(x + 1), y, colour, buffer);
    pixel_plot(x, static_cast<uint16_t>(y + 1), colour, buffer);
    pixel_plot(static_cast<uint16_t>(x + 1), static_cast<uint16_t>(y + 1), colour, buffer);
}

// The new pixel above p: half of p, a quarter of the one below, an eighth of the one above and a
// sixteenth of each side neighbour, every sum kept in 8 bits and every halving truncated. The side
// neighbours are the linear neighbours, so column 0 sees column 319 of the row above and column
// 319 sees column 0 of the row below.
void blur_row(const uint8_t* __restrict buffer, uint16_t y, uint8_t* __restrict out)
{
    const uint8_t* b = buffer + y * frame_width;
    for (int x = 0; x < frame_width; x++) {
        uint8_t s = static_cast<uint8_t>(b[x - 1] + b[x + 1]) >> 1;
        s = static_cast<uint8_t>(s + b[x - frame_width]) >> 1;
        s = static_cast<uint8_t>(s + b[x + frame_width]) >> 1;
        s = static_cast<uint8_t>(s + b[x]) >> 1;
        out[x] = s;
    }
}
