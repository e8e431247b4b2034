// The words' font: the adapter's own character set, printed on the mode 13h screen under a black
// palette and read back pixel by pixel.
#include <cstring>

#include "advert.h"
#include "pc.h"

constexpr uint8_t first_printed = 32;
constexpr uint8_t last_printed = 254;
constexpr int text_columns = 40;  // 8 x 8 cells of the graphics mode's text layout

void font_capture()
{
    bios_set_mode(0x13);
    for (int i = 0; i <= 254; i++) {
        outp(0x3C8, static_cast<uint8_t>(i));
        outp(0x3C9, 0);
        outp(0x3C9, 0);
        outp(0x3C9, 0);
    }
    std::memset(glyph_table, 0, sizeof glyph_table);

    for (int g = first_printed; g <= last_printed; g++)
        dos_put_char(static_cast<uint8_t>(g));

    for (int g = first_printed; g <= last_printed; g++) {
        int n = g - first_printed;
        int top = (n / text_columns) * 8;
        int left = (n % text_columns) * 8;
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++)
                glyph_table[g][8 * r + k] =
                    vmem_read8(static_cast<uint16_t>((top + r) * 320 + left + k));
    }
    bios_set_mode(0x13);
}
