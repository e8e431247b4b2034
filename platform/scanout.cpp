// The picture that the monitor shows, computed from the registers and video memory: display
// start, row offset and addressing mode, character height and double scan, line compare, pel
// panning, the attribute controller and the DAC's pel mask.
#include "vga.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pc {

Frame Vga::scan_out(uint64_t now_ps) { return scan_out_from(latched_start(now_ps)); }

Frame Vga::scan_out_from(uint16_t start_address) const {
    Frame f;
    f.palette = dac_;
    const VgaTiming t = timing();
    const bool graphics = (gc_[6] & 0x01) && (attr_[0x10] & 0x01);
    if (!graphics) {
        f.text_mode = true;
        f.width = int(std::clamp<uint32_t>(t.h_display_chars * t.char_width, 1, 2304));
        f.height = int(std::clamp<uint32_t>(t.v_display, 1, 1024));
        f.pixels.assign(size_t(f.width) * size_t(f.height), 0);
        return f;
    }

    const bool colour256 = attr_[0x10] & 0x40;
    const uint32_t lines_per_row = ((crtc_[0x09] & 0x1F) + 1u) * ((crtc_[0x09] & 0x80) ? 2u : 1u);
    const uint32_t px_per_char = colour256 ? 4 : 8;
    f.width = int(t.h_display_chars * px_per_char);
    f.height = int(std::max<uint32_t>(1, t.v_display / lines_per_row));
    f.pixels.assign(size_t(f.width) * size_t(f.height), 0);

    // Palette address source clear: the attribute controller shows only the overscan colour.
    if (!(attr_index_ & 0x20)) {
        std::fill(f.pixels.begin(), f.pixels.end(), uint8_t(attr_[0x11] & dac_mask_));
        return f;
    }

    // Address counter units: doubleword, byte or word addressing.
    const unsigned shift = (crtc_[0x14] & 0x40) ? 2 : (crtc_[0x17] & 0x40) ? 0 : 1;
    const uint32_t stride = crtc_[0x13] * 2u;
    const uint32_t start = start_address;
    const uint32_t split = line_compare();
    const bool pan_lower = !(attr_[0x10] & 0x20);
    const uint32_t pan = colour256 ? (attr_[0x13] & 7u) >> 1 : (attr_[0x13] & 7u);
    const uint8_t mask = dac_mask_;

    std::vector<uint8_t> clocks(colour256 ? size_t(f.width) + 8 : 0);
    for (int y = 0; y < f.height; ++y) {
        const uint32_t line = uint32_t(y) * lines_per_row;
        uint32_t row_ma;
        uint32_t row_pan = pan;
        if (line > split) {  // the compare line is finished as usual; the address restarts after it
            row_ma = (line - split - 1) / lines_per_row * stride;
            if (!pan_lower) row_pan = 0;
        } else {
            row_ma = start + uint32_t(y) * stride;
        }
        uint8_t* out = &f.pixels[size_t(y) * size_t(f.width)];
        if (colour256 && shift == 2) {
            // Doubleword addressing: character clock c shows the doubleword of offset
            // 4 (row_ma + c), pixel k of it from plane k; the panning shifts the row by whole
            // pixels. That is the run of stored bytes from 4 row_ma + pan, around 64 KB.
            const uint32_t width = uint32_t(f.width);
            uint32_t at = (4 * row_ma + row_pan) & 0xFFFF;
            for (uint32_t x = 0; x < width;) {
                const uint32_t n = std::min(width - x, 0x10000 - at);
                std::memcpy(out + x, &mem_[at], n);
                x += n;
                at = 0;
            }
            if (mask != 0xFF)
                for (uint32_t x = 0; x < width; ++x) out[x] &= mask;
        } else if (colour256) {
            // One character clock is four pixels, one from each plane at one address: the
            // clocks' doublewords in a row, shown from the panning on.
            const uint32_t chars = (uint32_t(f.width) + row_pan + 3) / 4;
            for (uint32_t c = 0; c < chars; ++c)
                std::memcpy(&clocks[4 * c], &mem_[cell_index(uint16_t((row_ma + c) << shift))], 4);
            std::memcpy(out, &clocks[row_pan], size_t(f.width));
            if (mask != 0xFF)
                for (int x = 0; x < f.width; ++x) out[x] &= mask;
        } else {
            const uint8_t enable = attr_[0x12] & 0x0F;
            const uint8_t select = attr_[0x14];
            for (int x = 0; x < f.width; ++x) {
                const uint32_t i = uint32_t(x) + row_pan;
                const uint16_t a = uint16_t((row_ma + i / 8) << shift);
                const unsigned bit = 7 - (i & 7);
                const uint8_t* cell = &mem_[cell_index(a)];
                uint8_t c = 0;
                for (int p = 0; p < 4; ++p) c |= uint8_t(((cell[p] >> bit) & 1) << p);
                c &= enable;
                uint8_t v = attr_[c] & 0x3F;
                if (attr_[0x10] & 0x80) v = uint8_t((v & 0x0F) | ((select & 0x03) << 4));
                v = uint8_t(v | ((select & 0x0C) << 4));
                out[x] = uint8_t(v & mask);
            }
        }
    }
    return f;
}

}  // namespace pc
