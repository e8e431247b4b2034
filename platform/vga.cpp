// VGA registers, the DAC, and video memory with its latches and write modes.
#include "vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vga_modes.h"

namespace pc {

namespace {

constexpr uint8_t rotate_right(uint8_t v, unsigned n) {
    n &= 7;
    return n == 0 ? v : uint8_t((v >> n) | (v << (8 - n)));
}

// The ALU of the graphics controller (Data Rotate bits 3-4), on the four planes' bytes at once.
constexpr uint32_t logical_op(uint32_t data, uint32_t latch, uint8_t op) {
    switch (op & 3) {
    case 1: return data & latch;
    case 2: return data | latch;
    case 3: return data ^ latch;
    default: return data;
    }
}

}  // namespace

Vga::Vga() {
    timing_ = decode_timing();
    // The state the BIOS leaves after power-on: colour text mode 3.
    load_registers(*vga_standard_registers(0x03));
    const DacTable text = vga_default_palette_text();
    for (int i = 0; i < 256; ++i) dac_[i] = text[i];
    timing_ = decode_timing();
}

void Vga::load_registers(const VgaRegisterSet& regs) {
    ++changes_;
    set_misc(regs.misc);
    for (size_t i = 0; i < regs.seq.size(); ++i) set_seq(uint8_t(i), regs.seq[i]);
    set_crtc(0x11, uint8_t(crtc_[0x11] & 0x7F));
    for (size_t i = 0; i < regs.crtc.size(); ++i) {
        if (i != 0x11) set_crtc(uint8_t(i), regs.crtc[i]);
    }
    set_crtc(0x11, regs.crtc[0x11]);
    for (size_t i = 0; i < regs.gc.size(); ++i) set_gc(uint8_t(i), regs.gc[i]);
    for (size_t i = 0; i < regs.attr.size(); ++i) set_attr(uint8_t(i), regs.attr[i]);
    attr_index_ = 0x20;
    attr_flipflop_data_ = false;
    dac_mask_ = 0xFF;
}

// ---- register writes ----------------------------------------------------------------------

void Vga::timing_changed(uint64_t now_ps) {
    note_time(now_ps);
    ++timing_generation_;
    timing_origin_ps_ = last_time_ps_;
    timing_ = decode_timing();
    if (on_timing_change) on_timing_change();
}

void Vga::write_seq(uint8_t i, uint8_t v, uint64_t now_ps) {
    i &= 7;
    if (i == 1) latch_start(now_ps);
    const uint8_t old = seq_[i];
    seq_[i] = v;
    // Clocking mode: 8/9 dot characters and the dot clock divider move the frame timing.
    if (i == 1 && ((old ^ v) & 0x09)) timing_changed(now_ps);
}

void Vga::write_gc(uint8_t i, uint8_t v) { gc_[i & 0x0F] = v; }

void Vga::write_crtc(uint8_t i, uint8_t v, uint64_t now_ps) {
    i &= 0x1F;
    // Register 0x11 bit 7 protects registers 0-7; only the line compare bit 8 (bit 4 of the
    // overflow register) stays writable.
    if (i <= 7 && (crtc_[0x11] & 0x80)) {
        if (i != 7) return;
        v = uint8_t((crtc_[7] & ~0x10) | (v & 0x10));
    }
    latch_start(now_ps);
    const uint8_t old = crtc_[i];
    crtc_[i] = v;
    uint8_t timing_bits = 0;
    switch (i) {
    case 0x00:
    case 0x01:
    case 0x06:
    case 0x10:
    case 0x12:
    case 0x15:
    case 0x16: timing_bits = 0xFF; break;
    case 0x07: timing_bits = 0xEF; break;  // all but line compare bit 8
    case 0x09: timing_bits = 0x20; break;  // vertical blank start bit 9
    case 0x11: timing_bits = 0x0F; break;  // vertical retrace end
    default: break;
    }
    if ((old ^ v) & timing_bits) timing_changed(now_ps);
}

void Vga::write_attr(uint8_t i, uint8_t v) {
    i &= 0x1F;
    if (i < 0x15) attr_[i] = v;
}

void Vga::write_misc(uint8_t v, uint64_t now_ps) {
    latch_start(now_ps);
    const uint8_t old = misc_;
    misc_ = v;
    if ((old ^ v) & 0x0C) timing_changed(now_ps);  // clock select
}

void Vga::set_seq(uint8_t i, uint8_t v) {
    ++changes_;
    write_seq(i, v, last_time_ps_);
}
void Vga::set_gc(uint8_t i, uint8_t v) {
    ++changes_;
    write_gc(i, v);
}
void Vga::set_crtc(uint8_t i, uint8_t v) {
    ++changes_;
    write_crtc(i, v, last_time_ps_);
}
void Vga::set_attr(uint8_t i, uint8_t v) {
    ++changes_;
    write_attr(i, v);
}
void Vga::set_misc(uint8_t v) {
    ++changes_;
    write_misc(v, last_time_ps_);
}

uint16_t Vga::line_compare() const {
    return uint16_t(crtc_[0x18] | ((crtc_[0x07] & 0x10) << 4) | ((crtc_[0x09] & 0x40) << 3));
}

uint16_t Vga::display_end() const {
    return uint16_t(crtc_[0x12] | ((crtc_[0x07] & 0x02) << 7) | ((crtc_[0x07] & 0x40) << 3));
}

// ---- DAC ------------------------------------------------------------------------------------

void Vga::dac_data_write(uint8_t v) {
    dac_pending_[dac_component_] = uint8_t(v & 63);
    if (++dac_component_ == 3) {
        dac_[dac_address_] = dac_pending_;
        ++dac_address_;
        dac_component_ = 0;
    }
}

uint8_t Vga::dac_data_read() {
    const uint8_t v = dac_fetched_[dac_component_];
    if (++dac_component_ == 3) {
        dac_fetched_ = dac_[dac_address_];
        ++dac_address_;
        dac_component_ = 0;
    }
    return v;
}

// ---- ports ----------------------------------------------------------------------------------

void Vga::port_out8(uint16_t port, uint8_t value, uint64_t now_ps) {
    ++changes_;
    note_time(now_ps);
    switch (port) {
    case 0x3C0:
        if (!attr_flipflop_data_)
            attr_index_ = uint8_t(value & 0x3F);
        else
            write_attr(attr_index_ & 0x1F, value);
        attr_flipflop_data_ = !attr_flipflop_data_;
        break;
    case 0x3C2: write_misc(value, now_ps); break;
    case 0x3C4: seq_index_ = value; break;
    case 0x3C5: write_seq(seq_index_, value, now_ps); break;
    case 0x3C6: dac_mask_ = value; break;
    case 0x3C7:
        dac_fetched_ = dac_[value];
        dac_address_ = uint8_t(value + 1);
        dac_component_ = 0;
        dac_state_ = 3;
        break;
    case 0x3C8:
        dac_address_ = value;
        dac_component_ = 0;
        dac_state_ = 0;
        break;
    case 0x3C9: dac_data_write(value); break;
    case 0x3CE: gc_index_ = value; break;
    case 0x3CF: write_gc(gc_index_, value); break;
    case 0x3B4:
    case 0x3D4:
        if (crtc_port(port)) crtc_index_ = value;
        break;
    case 0x3B5:
    case 0x3D5:
        if (crtc_port(port)) write_crtc(crtc_index_, value, now_ps);
        break;
    default: break;
    }
}

uint8_t Vga::port_in8(uint16_t port, uint64_t now_ps) {
    note_time(now_ps);
    switch (port) {
    case 0x3C0: return attr_index_;
    case 0x3C1: return attr_[attr_index_ & 0x1F];
    case 0x3C4: return seq_index_;
    case 0x3C5: return seq_[seq_index_ & 7];
    case 0x3C6: return dac_mask_;
    case 0x3C7: return dac_state_;
    case 0x3C8: return dac_address_;
    case 0x3C9: return dac_data_read();
    case 0x3CC: return misc_;
    case 0x3CE: return gc_index_;
    case 0x3CF: return gc_[gc_index_ & 0x0F];
    case 0x3B4:
    case 0x3D4: return crtc_port(port) ? crtc_index_ : 0xFF;
    case 0x3B5:
    case 0x3D5: return crtc_port(port) ? crtc_[crtc_index_ & 0x1F] : 0xFF;
    case 0x3BA:
    case 0x3DA:
        if (!crtc_port(port)) return 0xFF;
        attr_flipflop_data_ = false;
        return input_status1(now_ps);
    default: return 0xFF;
    }
}

// ---- video memory ---------------------------------------------------------------------------

namespace {

static_assert(std::endian::native == std::endian::little, "plane p is byte p of a doubleword");

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The bytes of the planes in a 4-bit plane mask (bit p: byte p).
constexpr uint32_t byte_mask(uint8_t planes) {
    return ((planes & 1) ? 0x000000FFu : 0) | ((planes & 2) ? 0x0000FF00u : 0) | ((planes & 4) ? 0x00FF0000u : 0) |
           ((planes & 8) ? 0xFF000000u : 0);
}

constexpr uint32_t broadcast(uint8_t v) { return v * 0x01010101u; }

// Calls fn(offset, index, length) for the pieces of a run that do not wrap at 64 KB, in order.
template <class Fn>
void pieces(uint16_t offset, uint32_t count, Fn fn) {
    uint32_t done = 0;
    while (done < count) {
        const uint32_t at = uint16_t(offset + done);
        const uint32_t n = std::min<uint32_t>(count - done, 0x10000 - at);
        fn(at, done, n);
        done += n;
    }
}

}  // namespace

uint8_t Vga::plane_select(uint16_t offset, uint16_t* address) const {
    const uint8_t mem_mode = seq_[4];
    if (mem_mode & 0x08) {  // chain-4: the low two address bits pick the plane
        *address = uint16_t(offset & ~3u);
        return uint8_t(1u << (offset & 3));
    }
    if (!(mem_mode & 0x04)) {  // odd/even: even addresses planes 0/2, odd 1/3
        *address = uint16_t(offset & ~1u);
        return (offset & 1) ? 0x0A : 0x05;
    }
    *address = offset;
    return 0x0F;
}

void Vga::read_plane(int p, uint8_t* out) const {
    for (uint32_t o = 0; o < 65536; ++o) out[o] = mem_[byte_index(p, uint16_t(o))];
}

void Vga::fill_planes(uint8_t planes, uint8_t value, uint32_t from, uint32_t count) {
    ++changes_;
    const uint32_t m = byte_mask(planes), v = broadcast(value) & m;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* cell = &mem_[cell_index(uint16_t(from + i))];
        store32(cell, (load32(cell) & ~m) | v);
    }
}

uint8_t Vga::mem_read8(uint16_t offset) {
    uint16_t a;
    const uint8_t planes = plane_select(offset, &a);
    const uint8_t* cell = &mem_[cell_index(a)];
    latch_ = load32(cell);
    if (gc_[5] & 0x08) {  // read mode 1: colour compare
        const uint32_t care = byte_mask(gc_[7] & 0x0F), colour = byte_mask(gc_[2] & 0x0F);
        const uint32_t differ = (latch_ ^ colour) & care;
        return uint8_t(~(differ | differ >> 8 | differ >> 16 | differ >> 24));
    }
    int p = gc_[4] & 3;
    if (planes != 0x0F) {  // chain-4 and odd/even read the plane the address picks
        if (seq_[4] & 0x08)
            p = offset & 3;
        else
            p = (p & 2) | (offset & 1);
    }
    return cell[p];
}

void Vga::mem_write8(uint16_t offset, uint8_t value) {
    ++changes_;
    if ((seq_[4] & 0x08) && plain_writes()) {  // mode 13h: the byte of CPU address A is at A
        if (seq_[2] & (1u << (offset & 3))) mem_[offset] = value;
        return;
    }
    uint16_t a;
    const uint8_t enable = uint8_t(plane_select(offset, &a) & seq_[2]);
    if (!enable) return;
    uint8_t* cell = &mem_[cell_index(a)];

    // The common case of mode 13h and plain planar writes: replace, no rotation, full mask.
    if (plain_writes()) {
        const uint32_t m = byte_mask(enable);
        store32(cell, (load32(cell) & ~m) | (broadcast(value) & m));
        return;
    }

    // Each plane's byte in its lane of a doubleword.
    const uint8_t mode = gc_[5] & 3;
    const uint8_t rot = gc_[3];
    const uint8_t op = uint8_t((rot >> 3) & 3);
    const uint8_t rotated = rotate_right(value, rot & 7);
    const uint32_t set_reset = byte_mask(gc_[0]);
    uint32_t mask = broadcast(gc_[8]);
    uint32_t data;
    switch (mode) {
    case 0: {
        const uint32_t enable_sr = byte_mask(gc_[1]);
        data = logical_op((broadcast(rotated) & ~enable_sr) | (set_reset & enable_sr), latch_, op);
        break;
    }
    case 1:  // the latches, whatever the bit mask
        data = latch_;
        break;
    case 2: data = logical_op(byte_mask(value), latch_, op); break;
    default:  // mode 3: the rotated data ANDs the bit mask
        mask = broadcast(uint8_t(gc_[8] & rotated));
        data = logical_op(set_reset, latch_, op);
        break;
    }
    const uint32_t result = (data & mask) | (latch_ & ~mask);
    const uint32_t e = byte_mask(enable);
    store32(cell, (load32(cell) & ~e) | (result & e));
}

// ---- runs of accesses ---------------------------------------------------------------------

void Vga::mem_write_block(uint16_t offset, const uint8_t* bytes, uint32_t count) {
    ++changes_;
    const uint8_t map = seq_[2] & 0x0F;
    if (plain_writes() && (seq_[4] & 0x08)) {  // chain-4: CPU address A is byte A
        if (map == 0x0F) {
            pieces(offset, count, [&](uint32_t at, uint32_t i, uint32_t n) { std::memcpy(&mem_[at], bytes + i, n); });
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                const uint16_t o = uint16_t(offset + i);
                if (map & (1u << (o & 3))) mem_[o] = bytes[i];
            }
        }
    } else if (plain_writes() && (seq_[4] & 0x04)) {  // planar: each byte to the mapped planes
        const uint32_t m = byte_mask(map);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* cell = &mem_[cell_index(uint16_t(offset + i))];
            store32(cell, (load32(cell) & ~m) | (broadcast(bytes[i]) & m));
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) mem_write8(uint16_t(offset + i), bytes[i]);
    }
}

void Vga::mem_fill(uint16_t offset, uint8_t value, uint32_t count) {
    ++changes_;
    const uint8_t map = seq_[2] & 0x0F;
    if (plain_writes() && (seq_[4] & 0x0C) == 0x04) {  // planar
        // The doublewords of the offsets with the same offset & 3 lie next to each other.
        const uint32_t m = byte_mask(map), v = broadcast(value) & m;
        pieces(offset, count, [&](uint32_t at, uint32_t, uint32_t n) {
            for (uint32_t k = 0; k < 4 && k < n; ++k) {
                uint8_t* cell = &mem_[cell_index(uint16_t(at + k))];
                const uint32_t cells = (n - k + 3) / 4;
                if (map == 0x0F) {
                    std::memset(cell, value, 4 * cells);
                } else {
                    for (uint32_t j = 0; j < cells; ++j, cell += 4) store32(cell, (load32(cell) & ~m) | v);
                }
            }
        });
    } else {
        for (uint32_t i = 0; i < count; ++i) mem_write8(uint16_t(offset + i), value);
    }
}

void Vga::mem_latch_copy(uint16_t to, uint16_t from, uint32_t count) {
    ++changes_;
    // Planar, and a write that stores the latches whatever the value (write mode 1, or a Bit
    // Mask of 0 in the other modes): byte by byte, the latches loaded and stored.
    const bool stores_latches = (gc_[5] & 3) == 1 || gc_[8] == 0;
    if (stores_latches && (seq_[4] & 0x0C) == 0x04) {
        const uint32_t m = byte_mask(seq_[2] & 0x0F);
        for (uint32_t i = 0; i < count; ++i) {
            latch_ = load32(&mem_[cell_index(uint16_t(from + i))]);
            uint8_t* cell = &mem_[cell_index(uint16_t(to + i))];
            store32(cell, (load32(cell) & ~m) | (latch_ & m));
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            (void)mem_read8(uint16_t(from + i));
            mem_write8(uint16_t(to + i), 0);
        }
    }
}

}  // namespace pc
