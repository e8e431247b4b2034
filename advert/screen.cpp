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
        dac_set(static_cast<uint8_t>(i), 63, static_cast<uint8_t>(static_cast<int>(2.5 * (i - 25))), 0);
    for (int i = 50; i <= 99; i++)
        dac_set(static_cast<uint8_t>(i), 0, 0, static_cast<uint8_t>(static_cast<int>(1.28 * (i - 50))));
    for (int i = 100; i <= 149; i++)
        dac_set(static_cast<uint8_t>(i), 0, static_cast<uint8_t>(static_cast<int>(1.28 * (i - 100))), 0);
}

// Rows 1 to 200 are blurred one row upward in increasing order. The pass for row y reads rows
// y - 1 to y + 1 and overwrites row y - 1, which no later pass reads; the row is computed whole
// before it is stored, so every result comes from the picture as it was before the pass. The
// screen row goes out with its buffer row, in one string move.
void blur_show()
{
    uint8_t* b = frame_buffer;
    uint8_t row[frame_width];
    for (uint16_t y = 1; y <= picture_rows; y++) {
        blur_row_wide(b, y, row);
        uint16_t dest = static_cast<uint16_t>((y - 1) * frame_width);
        std::memcpy(b + dest, row, frame_width);
        vmem_write_block(dest, row, frame_width);
    }
}
