// The VGA adapter: sequencer, graphics controller, CRT controller, attribute controller,
// miscellaneous output, DAC, input status, and 256 KB of video memory as four planes with their
// latches. The device knows nothing of the rest of the machine: every access carries the
// emulated time (picoseconds) at which it happens; the machine asks it when the frames begin and
// takes the picture that the monitor shows through scan_out (picture_clock.h: at scan line 0 of
// the frame after each vertical retrace), and the device tells it when the frame timing changes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "frame.h"
#include "ports.h"

namespace pc {

// A complete register file as the video BIOS loads it for a mode (see vga_modes.h).
struct VgaRegisterSet;

// The frame timing that the registers program, in scan lines and picoseconds.
struct VgaTiming {
    uint32_t dot_clock_hz = 0;     // 25175000 or 28322000 (misc bits 2-3), halved by seq 1 bit 3
    uint32_t char_width = 8;       // dots per character clock (seq 1 bit 0: 8, else 9)
    uint32_t h_total_chars = 0;    // CRTC 0 + 5
    uint32_t h_display_chars = 0;  // CRTC 1 + 1
    uint32_t v_total = 0;          // scan lines per frame (vertical total + 2)
    uint32_t v_display = 0;        // displayed scan lines (display end + 1)
    uint32_t v_retrace_start = 0;  // first scan line of the vertical retrace
    uint32_t v_retrace_lines = 0;  // length of the retrace (to the 4-bit end compare), 1..16
    uint64_t line_ps = 0;          // one scan line
    uint64_t frame_ps = 0;         // one frame
};

class Vga final : public PortDevice {
public:
    Vga();

    // ---- the bus ----
    void port_out8(uint16_t port, uint8_t value, uint64_t now_ps) override;
    uint8_t port_in8(uint16_t port, uint64_t now_ps) override;
    // Input Status 1's retrace bit changes only where a retrace begins or ends.
    uint64_t port_steady_until(uint16_t port, uint8_t mask, uint64_t now_ps) override;
    void mem_write8(uint16_t offset, uint8_t value);  // CPU write into the 0xA000 window
    uint8_t mem_read8(uint16_t offset);               // CPU read (loads the latches)
    // Runs of CPU accesses, each the same as its loop of single ones (offsets wrap at 16 bits):
    // bytes[i] to offset + i; value to offset + i; a read of from + i then a write of 0 to to + i.
    void mem_write_block(uint16_t offset, const uint8_t* bytes, uint32_t count);
    void mem_fill(uint16_t offset, uint8_t value, uint32_t count);
    void mem_latch_copy(uint16_t to, uint16_t from, uint32_t count);
    // The CRTC and Input Status 1 answer at 0x3Dx while misc bit 0 selects the colour
    // addresses (as every mode the BIOS sets does), at 0x3Bx otherwise.
    bool crtc_port(uint16_t port) const { return ((port & 0x3F0) == 0x3D0) == bool(misc_ & 1); }

    // ---- timing ----
    // Start of the first vertical retrace strictly after `after_ps`, from the programmed timings.
    uint64_t next_retrace_start(uint64_t after_ps) const;
    // Changes whenever a register that moves the frame timing is written.
    uint32_t timing_generation() const { return timing_generation_; }
    // Called whenever the frame timing changes (a new frame starts at that moment).
    std::function<void()> on_timing_change;
    // Frames per second of the programmed timings.
    double refresh_hz() const;
    // The programmed timing, decoded (once per change of the registers that move it).
    const VgaTiming& timing() const { return timing_; }
    // Input Status 1 as a read of port 0x3DA at that time would give it (without the side effect
    // on the attribute flip-flop): bit 3 vertical retrace, bit 0 display disabled.
    uint8_t input_status1(uint64_t now_ps) const;
    // Tells the device the time for the register writes without a time (set_seq ...): a timing
    // change made through them restarts the frame at the latest time the device has seen.
    void note_time(uint64_t now_ps) {
        if (now_ps > last_time_ps_) last_time_ps_ = now_ps;
    }
    // Time at which the current frame timing started (scan line 0 of a frame).
    uint64_t timing_origin_ps() const { return timing_origin_ps_; }

    // ---- the picture ----
    // The picture as the monitor shows it at this time (the machine takes its pictures at scan
    // line 0 of the frame after each vertical retrace, picture_clock.h): computed from the
    // registers and video memory as they stand, with the display start that the CRTC latched at
    // the start of the last vertical retrace. A start address written during a retrace therefore
    // shows only a frame later, as on a VGA.
    Frame scan_out(uint64_t now_ps);
    // The picture that the registers give as they stand (display start as written).
    Frame scan_out() const { return scan_out_from(display_start()); }
    // Counts the writes that can change a picture (video memory, registers, DAC, a direct view
    // of a plane): with the same count and the same latched start the picture is the same.
    uint64_t changes() const { return changes_; }
    // Decoded display registers.
    uint16_t display_start() const { return uint16_t((crtc_[0x0C] << 8) | crtc_[0x0D]); }
    // The display start as latched at the last vertical retrace start up to this time.
    uint16_t latched_start(uint64_t now_ps);
    uint16_t line_compare() const;  // 10 bits
    uint16_t display_end() const;   // vertical display end register, 10 bits

    // ---- video memory as it is stored ----
    // The four planes' bytes of one plane offset are one doubleword (plane p in byte p), and the
    // doublewords go in the order of offset & 3 first, then offset: byte (p, o) is at
    // ((o & 3) << 16) | (o & 0xFFFC) | p. The doublewords of the offsets that are multiples of 4,
    // all that chain-4 reaches, are then the first 64 KB, where the byte of CPU address A is at
    // A: a mode 13h write run and a mode 13h scan-out row are plain copies, a planar write is a
    // masked doubleword store and the latches are one doubleword load.
    static constexpr uint32_t kMemoryBytes = 4 * 65536;
    static constexpr uint32_t cell_index(uint16_t offset) { return (uint32_t(offset & 3) << 16) | (offset & 0xFFFCu); }
    static constexpr uint32_t byte_index(int p, uint16_t offset) { return cell_index(offset) | uint32_t(p & 3); }

    // ---- direct views (tests, tools, the BIOS) ----
    // One plane's bytes by plane offset (offsets taken modulo 64 KB).
    template <class Byte>
    class PlaneView {
    public:
        PlaneView(Byte* memory, int p) : memory_(memory), p_(p & 3) {}
        Byte& operator[](uint32_t offset) const { return memory_[byte_index(p_, uint16_t(offset))]; }

    private:
        Byte* memory_;
        int p_;
    };
    PlaneView<uint8_t> plane(int p) {
        ++changes_;
        return {mem_.data(), p};
    }
    PlaneView<const uint8_t> plane(int p) const { return {mem_.data(), p}; }
    // Plane p's 64 KB in offset order into out (65536 bytes).
    void read_plane(int p, uint8_t* out) const;
    // Sets `count` bytes of the planes in `planes` (bit p: plane p) from plane offset `from`.
    void fill_planes(uint8_t planes, uint8_t value, uint32_t from = 0, uint32_t count = 65536);
    uint8_t latch(int p) const { return uint8_t(latch_ >> (8 * (p & 3))); }
    uint8_t seq(uint8_t i) const { return seq_[i % seq_.size()]; }
    uint8_t gc(uint8_t i) const { return gc_[i % gc_.size()]; }
    uint8_t crtc(uint8_t i) const { return crtc_[i % crtc_.size()]; }
    uint8_t attr(uint8_t i) const { return attr_[i % attr_.size()]; }
    uint8_t misc() const { return misc_; }
    uint8_t dac_mask() const { return dac_mask_; }
    uint8_t attr_index() const { return attr_index_; }  // with bit 5 (palette address source)
    bool attr_flipflop_data() const { return attr_flipflop_data_; }
    std::array<uint8_t, 3> dac(uint8_t i) const { return dac_[i]; }
    void set_dac(uint8_t i, uint8_t r, uint8_t g, uint8_t b) {
        ++changes_;
        dac_[i] = {uint8_t(r & 63), uint8_t(g & 63), uint8_t(b & 63)};
    }
    // Register writes as the BIOS makes them (no time, no bus cost). The CRTC write protection
    // holds for them as for port writes.
    void set_seq(uint8_t i, uint8_t v);
    void set_gc(uint8_t i, uint8_t v);
    void set_crtc(uint8_t i, uint8_t v);
    void set_attr(uint8_t i, uint8_t v);
    void set_misc(uint8_t v);
    // Loads a whole register file (misc, sequencer, CRTC with the protection lifted first, GC,
    // attribute controller with the display enabled), resets the attribute flip-flop and the
    // DAC pel mask, as a mode setting of the video BIOS does.
    void load_registers(const VgaRegisterSet& regs);

private:
    void write_seq(uint8_t i, uint8_t v, uint64_t now_ps);
    void write_gc(uint8_t i, uint8_t v);
    void write_crtc(uint8_t i, uint8_t v, uint64_t now_ps);
    void write_attr(uint8_t i, uint8_t v);
    void write_misc(uint8_t v, uint64_t now_ps);
    void dac_data_write(uint8_t v);
    uint8_t dac_data_read();
    void timing_changed(uint64_t now_ps);
    VgaTiming decode_timing() const;
    // Start of the last vertical retrace at or before this time (kNever: none yet).
    uint64_t last_retrace_start(uint64_t now_ps) const;
    // Takes the display start into the latch if a retrace started since the last look; called
    // before any register write that can change the start address or the frame timing.
    void latch_start(uint64_t now_ps);
    Frame scan_out_from(uint16_t start) const;
    // Plane enable mask and plane offset of a CPU address, after chain-4 / odd-even.
    uint8_t plane_select(uint16_t offset, uint16_t* address) const;
    // Write mode 0 that replaces the enabled planes' bytes (no rotation, logical operation,
    // set/reset or bit mask): mode 13h and plain planar stores.
    bool plain_writes() const {
        return (gc_[5] & 3) == 0 && (gc_[3] & 0x1F) == 0 && gc_[8] == 0xFF && (gc_[1] & 0x0F) == 0;
    }

    std::array<uint8_t, kMemoryBytes> mem_{};
    uint32_t latch_ = 0;  // plane p in byte p
    std::array<uint8_t, 8> seq_{};
    std::array<uint8_t, 16> gc_{};
    std::array<uint8_t, 32> crtc_{};
    std::array<uint8_t, 32> attr_{};
    std::array<std::array<uint8_t, 3>, 256> dac_{};
    uint8_t misc_ = 0;
    uint8_t seq_index_ = 0, gc_index_ = 0, crtc_index_ = 0, attr_index_ = 0;
    bool attr_flipflop_data_ = false;
    // The DAC has one address register for reading and writing. Setting the read index (0x3C7)
    // fetches that entry at once and moves the address on, so 0x3C8 then reads the index + 1;
    // the next entry is fetched after the third component is read. Writes collect three
    // components and store them at the address, which then moves on.
    uint8_t dac_address_ = 0, dac_component_ = 0;
    uint8_t dac_mask_ = 0xFF;
    uint8_t dac_state_ = 0;                 // read back at 0x3C7: 0 = writing, 3 = reading
    std::array<uint8_t, 3> dac_pending_{};  // components of the entry being written
    std::array<uint8_t, 3> dac_fetched_{};  // the entry being read
    uint16_t start_latch_ = 0;              // display start latched at a retrace start
    uint64_t start_latch_retrace_ = 0;      // that retrace's start time
    bool start_latched_ = false;
    uint32_t timing_generation_ = 0;
    VgaTiming timing_;
    uint64_t timing_origin_ps_ = 0;
    uint64_t last_time_ps_ = 0;
    uint64_t changes_ = 0;
};

}  // namespace pc
