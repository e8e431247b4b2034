// What reaches the adapter from the frame buffer's side: the palette ramps and the blurred picture.
#include <algorithm>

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

// Rows 1 to 200 are blurred one row upward in place: the new rows 0 to 199 come from the
// picture as it was before the pass (blur_rows_wide reads each span before it stores its result
// one row up). The screen is written during the pass, byte after byte: the new row 0 as soon as
// it is made, while the rows below still hold the frame as drawn, then the other 199 twenty rows
// at a time, each block as soon as it is made, while it is still in the processor's nearest
// cache. (The bytes reach the screen at the same emulated times however the writes are cut.)
void blur_show()
{
    blur_rows_wide(frame_buffer, 1, 1, frame_buffer);
    vmem_write_block(0, frame_buffer, frame_width);
    constexpr int block_rows = 20;
    for (int y = 2; y <= picture_rows; y += block_rows) {
        const int rows = std::min(block_rows, picture_rows + 1 - y);
        uint8_t* made = frame_buffer + (y - 1) * frame_width;
        blur_rows_wide(frame_buffer, static_cast<uint16_t>(y), static_cast<uint16_t>(rows), made);
        vmem_write_block(static_cast<uint16_t>((y - 1) * frame_width), made,
                         static_cast<uint32_t>(rows * frame_width));
    }
}
