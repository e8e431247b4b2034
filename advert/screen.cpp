// What reaches the adapter from the frame buffer's side: the palette ramps and the blurred picture.
#include <cstring>

#include "advert.h"
#include "pc.h"

static void dac_set(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    outp(0x3C8, index);
    outp(0x3C9, red);
    outp(0x3C9, green);
    outp(0x3C9, blue);
}

void palette_init()
{
    for (int i = 0; i <= 24; i++)
        dac_set(static_cast<uint8_t>(i), static_cast<uint8_t>(static_cast<int>(2.5 * i)), 0, 0);
    for (int i = 25; i <= 49; i++)
        dac_set(static_cast<uint8_t>(i), 63, static_cast<uint8_t>(static_cast<int>(2.5 * (i - 25))),
                0);
    for (int i = 50; i <= 99; i++)
        dac_set(static_cast<uint8_t>(i), 0, 0,
                static_cast<uint8_t>(static_cast<int>(1.28 * (i - 50))));
    for (int i = 100; i <= 149; i++)
        dac_set(static_cast<uint8_t>(i), 0,
                static_cast<uint8_t>(static_cast<int>(1.28 * (i - 100))), 0);
}

// The new picture of a pass, made whole before the screen gets it.
static uint8_t blurred[picture_rows * frame_width];

// Rows 1 to 200 are blurred one row upward: the new rows 0 to 199 come from the picture as it was
// before the pass, go to the screen in one string move, byte after byte, and then become the
// frame buffer's rows 0 to 199 (which the buffer holds unchanged while the screen is written).
void blur_show()
{
    blur_rows_wide(frame_buffer, 1, picture_rows, blurred);
    vmem_write_block(0, blurred, sizeof blurred);
    std::memcpy(frame_buffer, blurred, sizeof blurred);
}
