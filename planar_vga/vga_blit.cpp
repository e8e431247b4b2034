// Bitmap transfers onto the active page, and page and rectangle copies through the latches.
#include "planar_vga.h"
#include "vga_ports.h"

namespace {

using Offset = uint16_t;

inline Offset add(Offset a, uint32_t b) { return static_cast<Offset>(a + b); }

enum class BlitKind { Opaque, Transparent, Combine };

template <BlitKind Kind>
inline void blit_byte(Offset off, uint8_t value) {
    if constexpr (Kind == BlitKind::Transparent) {
        if (value == 0) return;
    }
    if constexpr (Kind == BlitKind::Combine) (void)vmem_read8(off);
    vmem_write8(off, value);
}

// Four passes, one per plane: pass k writes plane (x + k) mod 4 with the pixels k, k + 4, ... of
// every row, so the Map Mask changes once per pass instead of once per pixel.
template <BlitKind Kind>
void blit(const uint8_t* bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    const uint16_t stride = vga_state.bytes_per_row;
    Offset dest_start = vga_pixel_offset(x, y);
    const uint16_t full = width / 4, extra = width % 4;
    uint8_t planes = static_cast<uint8_t>(0x11u << (x & 3));
    vga_select_map_mask();
    vga_map_mask(planes & 0x0F);
    for (uint16_t k = 0; k < 4; ++k) {
        uint32_t row = k;  // index of pixel k of the current bitmap row
        Offset dest_row = dest_start;
        for (uint16_t r = 0; r < height; ++r, row += width, dest_row = add(dest_row, stride)) {
            uint32_t src = row;
            Offset dest = dest_row;
            // Four destination bytes per iteration, the rest one by one.
            uint16_t n = full;
            for (; n >= 4; n = static_cast<uint16_t>(n - 4), src += 16, dest = add(dest, 4)) {
                blit_byte<Kind>(dest, bitmap[src]);
                blit_byte<Kind>(add(dest, 1), bitmap[src + 4]);
                blit_byte<Kind>(add(dest, 2), bitmap[src + 8]);
                blit_byte<Kind>(add(dest, 3), bitmap[src + 12]);
            }
            for (; n != 0; --n, src += 4, dest = add(dest, 1)) blit_byte<Kind>(dest, bitmap[src]);
            if (k < extra) blit_byte<Kind>(dest, bitmap[src]);
        }
        planes = static_cast<uint8_t>(planes << 1 | planes >> 7);
        vga_map_mask(planes & 0x0F);
        if (planes == 0x11) dest_start = add(dest_start, 1);  // from plane 3 round to plane 0
    }
}

// A read loads all four latches; with Bit Mask 0x00 the write stores them.
inline void latch_copy(Offset from, Offset to) {
    (void)vmem_read8(from);
    vmem_write8(to, 0);
}

void latch_column(Offset from, Offset to, uint16_t rows) {
    const uint16_t stride = vga_state.bytes_per_row;
    for (; rows != 0; --rows, from = add(from, stride), to = add(to, stride)) latch_copy(from, to);
}

}  // namespace

void vga_blit_opaque(const uint8_t* bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    blit<BlitKind::Opaque>(bitmap, x, y, width, height);
}
void vga_blit(const uint8_t* bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    blit<BlitKind::Transparent>(bitmap, x, y, width, height);
}
void vga_blit_op(const uint8_t* bitmap, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    blit<BlitKind::Combine>(bitmap, x, y, width, height);
}

void vga_copy_page(uint16_t source, uint16_t dest) {
    const VgaState& s = vga_state;
    if (source >= s.page_count || dest >= s.page_count || source == dest) return;
    vga_gc_write(vga_port::gc_bit_mask, 0x00);
    vga_seq_write(vga_port::seq_map_mask, 0x0F);
    Offset from = s.page_start[source], to = s.page_start[dest];
    vmem_latch_copy(to, from, s.page_size);
    vga_gc_write(vga_port::gc_bit_mask, 0xFF);
}

bool vga_copy_rect(uint16_t source, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t dest, uint16_t dx,
                   uint16_t dy) {
    const VgaState& s = vga_state;
    if (source >= s.page_count || dest >= s.page_count) return false;
    if ((x1 & 3) != (dx & 3)) return false;  // the latches cannot move a pixel to another plane

    vga_select_map_mask();
    vga_gc_write(vga_port::gc_bit_mask, 0x00);
    const uint16_t stride = s.bytes_per_row;
    const uint16_t rows = static_cast<uint16_t>(y2 - y1 + 1);
    uint16_t columns = static_cast<uint16_t>((x2 >> 2) - (x1 >> 2) + 1);
    Offset from = add(s.page_start[source], static_cast<uint32_t>(y1) * stride + (x1 >> 2));
    Offset to = add(s.page_start[dest], static_cast<uint32_t>(dy) * stride + (dx >> 2));

    if (columns == 1) {
        vga_map_mask(left_edge_mask[x1 & 3] & right_edge_mask[x2 & 3]);
        latch_column(from, to, rows);
    } else {
        // Edge columns first, each over all rows from the top, then the interior row by row:
        // a copy upwards within one page never reads a byte it has already overwritten.
        if ((x1 & 3) != 0) {
            vga_map_mask(left_edge_mask[x1 & 3]);
            latch_column(from, to, rows);
            from = add(from, 1);
            to = add(to, 1);
            --columns;
        }
        if ((x2 & 3) != 3) {
            vga_map_mask(right_edge_mask[x2 & 3]);
            latch_column(add(from, columns - 1u), add(to, columns - 1u), rows);
            --columns;
        }
        if (columns != 0) {
            vga_map_mask(0x0F);
            for (uint16_t r = 0; r < rows; ++r, from = add(from, stride), to = add(to, stride))
                vmem_latch_copy(to, from, columns);
        }
    }
    vga_gc_write(vga_port::gc_bit_mask, 0xFF);
    return true;
}
