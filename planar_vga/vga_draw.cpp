// Pixels, rectangles, lines and circles on the active page, and the write-operation selectors.
#include "planar_vga.h"
#include "vga_ports.h"

namespace {

using Offset = uint16_t;

// Draws pixels, rectangles, lines and circles by turning coordinates into a byte offset, with four
// pixels to a byte column, and a Map Mask that picks the planes to write. Public functions choose
// between a plain template variant and one that reads each byte before writing it, so that the
// operation set by the vga_op_ functions can combine the colour with the screen. Shapes are cut
// into edge columns with partial masks and inner columns with all four planes. Offsets come from
// the page base, stride and row table in vga_state, so a mode must be set first; coordinates are
// not clipped.
inline Offset add(Offset a, uint32_t b) { return static_cast<Offset>(a + b); }

// One byte write, or, for the combining variants, a read (which loads the latches) first.
template <bool Combine>
inline void put(Offset off, uint8_t colour) {
    // The value is dropped; the read matters because it brings this byte of all four planes into
    // the latches, the second operand of AND, OR and XOR.
    if constexpr (Combine) (void)vmem_read8(off);
    vmem_write8(off, colour);
}

inline Offset row_base(uint16_t y) { return add(vga_state.active_base.off, vga_row_offset(y)); }

// The choice stays in force for later writes. AND, OR and XOR work on the latches, so the variants
// that read first combine with the pixel being drawn; the plain ones need replace, or they mix in
// whatever the last read left.
void select_operation(uint8_t data_rotate) {
    vga_gc_write(vga_port::gc_bit_mask, 0xFF);
    vga_gc_write(vga_port::gc_data_rotate, data_rotate);
}

template <bool Combine>
void plot(uint16_t x, uint16_t y, uint8_t colour) {
    // Sets index and value together, so no earlier vga_select_map_mask is needed. For x = 6 the
    // mask is 0x04 and the byte column is 1.
    vga_seq_write(vga_port::seq_map_mask, static_cast<uint8_t>(1u << (x & 3)));
    put<Combine>(add(row_base(y), x >> 2), colour);
}

// One byte column on `rows` rows from `off` down, under the current Map Mask.
template <bool Combine>
void column(Offset off, uint16_t rows, uint8_t colour) {
    const uint16_t stride = vga_state.bytes_per_row;
    // Two rows per pass, as the edge columns are drawn.
    for (uint16_t n = rows / 2; n != 0; --n) {
        put<Combine>(off, colour);
        put<Combine>(add(off, stride), colour);
        off = add(off, 2u * stride);
    }
    if (rows & 1) put<Combine>(off, colour);
}

template <bool Combine>
void run(Offset off, uint16_t count, uint8_t colour) {
    // A block fill does not load the latches before each byte, so it can serve the plain variant
    // alone.
    if constexpr (!Combine) {
        vmem_fill(off, colour, count);  // rep stosb
    } else {
        for (; count != 0; --count, off = add(off, 1)) put<Combine>(off, colour);
    }
}

template <bool Combine>
void fill_rect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    const uint16_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
    const uint16_t left = x1 < x2 ? x1 : x2, right = x1 < x2 ? x2 : x1;
    const uint16_t height = static_cast<uint16_t>(bottom - top + 1);
    const uint16_t stride = vga_state.bytes_per_row;
    Offset start = add(vga_state.active_base.off, static_cast<uint32_t>(top) * stride + (left >> 2));
    vga_select_map_mask();

    // For x from 1 to 10, first = 0 and last = 2: mask 0x0E on column 0, mask 0x07 on column 2,
    // and one full column between them.
    uint16_t first = left >> 2;
    uint16_t last = right >> 2;
    if (first == last) {
        vga_map_mask(left_edge_mask[left & 3] & right_edge_mask[right & 3]);
        column<Combine>(start, height, colour);
        return;
    }
    if ((left & 3) != 0) {
        vga_map_mask(left_edge_mask[left & 3]);
        column<Combine>(start, height, colour);
        start = add(start, 1);
        ++first;
    }
    if ((right & 3) != 3) {
        vga_map_mask(right_edge_mask[right & 3]);
        // start and first moved on together if the left edge was drawn, so last - first still
        // leads to the right column.
        column<Combine>(add(start, last - first), height, colour);
        --last;
    }
    // Two partial edges side by side leave no interior: x from 3 to 4 arrives here with first = 1
    // and last = 0.
    if (last >= first) {
        const uint16_t count = static_cast<uint16_t>(last - first + 1);
        vga_map_mask(0x0F);
        for (uint16_t r = 0; r < height; ++r, start = add(start, stride)) run<Combine>(start, count, colour);
    }
}

// A horizontal span from left to right on one row (left <= right): the first byte column with its
// edge mask, the columns strictly between as one run with 0x0F, the last with its edge mask.
void hspan(Offset row, uint16_t left, uint16_t right, uint8_t colour) {
    const uint16_t first = left >> 2, last = right >> 2;
    if (first == last) {
        vga_map_mask(left_edge_mask[left & 3] & right_edge_mask[right & 3]);
        put<false>(add(row, first), colour);
        return;
    }
    vga_map_mask(left_edge_mask[left & 3]);
    put<false>(add(row, first), colour);
    if (last - first > 1) {
        vga_map_mask(0x0F);
        run<false>(add(row, first + 1), static_cast<uint16_t>(last - first - 1), colour);
    }
    vga_map_mask(right_edge_mask[right & 3]);
    put<false>(add(row, last), colour);
}

// The 16-bit fixed-point run of a line whose endpoints differ in x and in y.
void sloped_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    // The walk goes down the screen, so y only ever grows and x alone needs two directions.
    uint16_t xa = x1, ya = y1, xb = x2, yb = y2;
    if (y2 < y1) {
        xa = x2;
        ya = y2;
        xb = x1;
        yb = y1;
    }
    const uint16_t dy = static_cast<uint16_t>(yb - ya);
    const bool right = xb > xa;
    const uint16_t dx = static_cast<uint16_t>(right ? xb - xa : xa - xb);
    const uint16_t stride = vga_state.bytes_per_row;

    // The plane bit in both nibbles: a one-bit rotation moves to the neighbouring plane, and the
    // wrap into the next byte column shows as the pattern coming round to 0x11 (or 0x88).
    uint8_t planes = static_cast<uint8_t>(0x11u << (xa & 3));
    Offset off = add(row_base(ya), xa >> 2);
    // From x = 3 to x = 4 the pattern turns from 0x88 to 0x11 and the offset grows by one; going
    // left, 0x11 turns to 0x88 and it shrinks by one.
    auto step_x = [&] {
        if (right) {
            planes = static_cast<uint8_t>(planes << 1 | planes >> 7);
            if (planes == 0x11) off = add(off, 1);
        } else {
            planes = static_cast<uint8_t>(planes >> 1 | planes << 7);
            if (planes == 0x88) off = static_cast<Offset>(off - 1);
        }
        vga_map_mask(planes & 0x0F);
    };

    vga_select_map_mask();
    vga_map_mask(planes & 0x0F);
    put<false>(off, colour);
    // Starting at one half rounds the minor coordinate to the nearest pixel instead of down.
    uint16_t acc = 0x8000;
    if (dx >= dy) {
        // With a factor of 65536, dx == dy would give a step that becomes 0 in 16 bits, and y
        // would never move. For dx = 4 and dy = 2 the step is 32767, and the sum passes 0xFFFF at
        // the second and fourth steps.
        const uint16_t step = static_cast<uint16_t>(static_cast<uint32_t>(dy) * 65535u / dx);
        for (uint16_t n = dx; n != 0; --n) {
            const uint32_t sum = static_cast<uint32_t>(acc) + step;
            acc = static_cast<uint16_t>(sum);
            if (sum > 0xFFFF) off = add(off, stride);
            step_x();
            put<false>(off, colour);
        }
    } else {
        // Here dx < dy, so the full factor still gives a step below 65536. For dx = 1 and dy = 2
        // it is 32768, and x moves on the first of the two rows.
        const uint16_t step = static_cast<uint16_t>(static_cast<uint32_t>(dx) * 65536u / dy);
        for (uint16_t n = dy; n != 0; --n) {
            const uint32_t sum = static_cast<uint32_t>(acc) + step;
            acc = static_cast<uint16_t>(sum);
            if (sum > 0xFFFF) step_x();
            off = add(off, stride);
            put<false>(off, colour);
        }
    }
}

// The midpoint walk shared by the circle operations: calls visit(x, y) once per step.
template <typename Visit>
void circle_steps(uint16_t radius, Visit visit) {
    // Walks one eighth of the circle, from x = 0 to the diagonal, and leaves the mirroring to
    // visit. d loses 2x + 1 per step; once it is negative, y moves inwards and d regains 2y.
    // Radius 3 visits (0,3), (1,3) and (2,2); radius 0 still visits (0,0), as the test comes last.
    int16_t x = 0, y = static_cast<int16_t>(radius), d = static_cast<int16_t>(radius);
    do {
        if (d < 0) {
            --y;
            d = static_cast<int16_t>(d + 2 * y);
        }
        visit(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
        d = static_cast<int16_t>(d - 2 * x - 1);
        ++x;
    } while (y > x);
}

template <bool Combine>
void circle(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour) {
    vga_select_map_mask();
    // Two points that share their x: one Map Mask for both.
    auto pair = [&](uint16_t px, uint16_t py1, uint16_t py2) {
        vga_map_mask(static_cast<uint8_t>(1u << (px & 3)));
        put<Combine>(add(row_base(py1), px >> 2), colour);
        put<Combine>(add(row_base(py2), px >> 2), colour);
    };
    // Each step gives the points at (x, y) and, with the roles swapped, at (y, x), mirrored about
    // both axes of the centre.
    circle_steps(radius, [&](uint16_t x, uint16_t y) {
        const auto u = [](int v) { return static_cast<uint16_t>(v); };
        pair(u(xc + x), u(yc + y), u(yc - y));
        pair(u(xc - x), u(yc - y), u(yc + y));
        pair(u(xc + y), u(yc + x), u(yc - x));
        pair(u(xc - y), u(yc - x), u(yc + x));
    });
}

// The same span on two rows: edge column on both, then each inner column on both, then the
// other edge column on both.
template <bool Combine>
void span_pair(uint16_t left, uint16_t right, uint16_t upper, uint16_t lower, uint8_t colour) {
    const Offset up = row_base(upper), down = row_base(lower);
    const uint16_t first = left >> 2, last = right >> 2;
    if (first == last) {
        vga_map_mask(left_edge_mask[left & 3] & right_edge_mask[right & 3]);
        put<Combine>(add(up, first), colour);
        put<Combine>(add(down, first), colour);
        return;
    }
    vga_map_mask(left_edge_mask[left & 3]);
    put<Combine>(add(up, first), colour);
    put<Combine>(add(down, first), colour);
    vga_map_mask(0x0F);
    // The != test relies on first < last, which holds because left <= right and the single-column
    // case has returned. Adjacent columns start with c == last and skip the loop.
    for (uint16_t c = static_cast<uint16_t>(first + 1); c != last; ++c) {
        put<Combine>(add(up, c), colour);
        put<Combine>(add(down, c), colour);
    }
    vga_map_mask(right_edge_mask[right & 3]);
    put<Combine>(add(up, last), colour);
    put<Combine>(add(down, last), colour);
}

template <bool Combine>
void fill_circle(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour) {
    vga_select_map_mask();
    circle_steps(radius, [&](uint16_t x, uint16_t y) {
        const auto u = [](int v) { return static_cast<uint16_t>(v); };
        // This span is 2x + 1 pixels wide on the outer rows; the next is 2y + 1 wide on the rows
        // nearer the centre.
        span_pair<Combine>(u(xc - x), u(xc + x), u(yc - y), u(yc + y), colour);
        span_pair<Combine>(u(xc - y), u(xc + y), u(yc - x), u(yc + x), colour);
    });
}

}  // namespace

void vga_op_replace() { select_operation(0x00); }
void vga_op_and() { select_operation(0x08); }
void vga_op_or() { select_operation(0x10); }
void vga_op_xor() { select_operation(0x18); }

void vga_plot(uint16_t x, uint16_t y, uint8_t colour) { plot<false>(x, y, colour); }
void vga_plot_op(uint16_t x, uint16_t y, uint8_t colour) { plot<true>(x, y, colour); }

uint16_t vga_read_pixel(uint16_t x, uint16_t y) {
    // A read returns a single plane, so x mod 4 must be chosen first. The Map Mask affects writes
    // only and is left alone.
    vga_gc_write(vga_port::gc_read_map, static_cast<uint8_t>(x & 3));
    return vmem_read8(vga_pixel_offset(x, y));
}

void vga_fill_rect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    fill_rect<false>(x1, y1, x2, y2, colour);
}
void vga_fill_rect_op(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    fill_rect<true>(x1, y1, x2, y2, colour);
}

void vga_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t colour) {
    // A single point also takes this branch, which keeps sloped_line from dividing by a dx of 0.
    if (x1 == x2) {
        const uint16_t top = y1 < y2 ? y1 : y2, bottom = y1 < y2 ? y2 : y1;
        vga_select_map_mask();
        vga_map_mask(static_cast<uint8_t>(1u << (x1 & 3)));
        // The 32-bit counter lets the loop end even when bottom is 65535.
        for (uint32_t y = top; y <= bottom; ++y) put<false>(add(row_base(static_cast<uint16_t>(y)), x1 >> 2), colour);
    } else if (y1 == y2) {
        vga_select_map_mask();
        // hspan needs its ends in order, so they are sorted here.
        hspan(row_base(y1), x1 < x2 ? x1 : x2, x1 < x2 ? x2 : x1, colour);
    } else {
        sloped_line(x1, y1, x2, y2, colour);
    }
}

void vga_circle(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour) { circle<false>(xc, yc, radius, colour); }
void vga_circle_op(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour) { circle<true>(xc, yc, radius, colour); }
void vga_fill_circle(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour) {
    fill_circle<false>(xc, yc, radius, colour);
}
void vga_fill_circle_op(uint16_t xc, uint16_t yc, uint16_t radius, uint8_t colour) {
    fill_circle<true>(xc, yc, radius, colour);
}
