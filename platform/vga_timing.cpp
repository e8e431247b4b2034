// Frame timing from the registers: dot clock, character width, horizontal and vertical totals,
// the vertical retrace and the status bits that follow from them.
#include "vga.h"

#include "clock.h"

namespace pc {

VgaTiming Vga::decode_timing() const {
    VgaTiming t;
    t.dot_clock_hz = ((misc_ >> 2) & 3) == 1 ? 28322000u : 25175000u;
    if (seq_[1] & 0x08) t.dot_clock_hz /= 2;
    t.char_width = (seq_[1] & 0x01) ? 8u : 9u;
    t.h_total_chars = crtc_[0x00] + 5u;
    t.h_display_chars = crtc_[0x01] + 1u;
    const uint8_t ovf = crtc_[0x07];
    const uint32_t vt = crtc_[0x06] | ((ovf & 0x01) << 8) | ((ovf & 0x20) << 4);
    const uint32_t vrs = crtc_[0x10] | ((ovf & 0x04) << 6) | ((ovf & 0x80) << 2);
    t.v_total = vt + 2;
    t.v_display = display_end() + 1u;
    if (t.v_display > t.v_total) t.v_display = t.v_total;
    // A retrace start beyond the frame would never come; the model takes it at the last line
    // instead, so that nothing that waits for a retrace can wait forever.
    t.v_retrace_start = vrs < t.v_total ? vrs : t.v_total - 1;
    // The retrace ends at the first line whose low four bits equal register 0x11 bits 0-3.
    const uint32_t len = ((crtc_[0x11] & 0x0F) - t.v_retrace_start) & 0x0F;
    t.v_retrace_lines = len == 0 ? 16 : len;
    const uint64_t dots = uint64_t(t.h_total_chars) * t.char_width;
    t.line_ps = (dots * 1000000000000ull + t.dot_clock_hz / 2) / t.dot_clock_hz;
    t.frame_ps = t.line_ps * t.v_total;
    return t;
}

double Vga::refresh_hz() const { return 1e12 / double(timing().frame_ps); }

uint64_t Vga::next_retrace_start(uint64_t after_ps) const {
    const VgaTiming& t = timing_;
    const uint64_t first = timing_origin_ps_ + t.v_retrace_start * t.line_ps;
    if (after_ps < first) return first;
    const uint64_t k = (after_ps - first) / t.frame_ps + 1;
    return first + k * t.frame_ps;
}

uint64_t Vga::last_retrace_start(uint64_t now_ps) const {
    const VgaTiming& t = timing_;
    const uint64_t first = timing_origin_ps_ + t.v_retrace_start * t.line_ps;
    if (now_ps < first) return kNever;
    return first + (now_ps - first) / t.frame_ps * t.frame_ps;
}

void Vga::latch_start(uint64_t now_ps) {
    const uint64_t r = last_retrace_start(now_ps);
    if (r == kNever || (start_latched_ && r <= start_latch_retrace_)) return;
    // No write to the start registers since that retrace began: they still hold what it took.
    start_latch_ = display_start();
    start_latch_retrace_ = r;
    start_latched_ = true;
}

uint16_t Vga::latched_start(uint64_t now_ps) {
    latch_start(now_ps);
    return start_latched_ ? start_latch_ : display_start();
}

uint8_t Vga::input_status1(uint64_t now_ps) const {
    const VgaTiming& t = timing_;
    const uint64_t since = now_ps > timing_origin_ps_ ? now_ps - timing_origin_ps_ : 0;
    const uint64_t in_frame = since % t.frame_ps;
    const uint32_t line = uint32_t(in_frame / t.line_ps);
    const uint64_t in_line = in_frame % t.line_ps;
    const uint32_t ch = uint32_t(in_line * t.h_total_chars / t.line_ps);
    uint8_t status = 0;
    const uint32_t from_start = (line + t.v_total - t.v_retrace_start) % t.v_total;
    if (from_start < t.v_retrace_lines) status |= 0x08;
    if (line >= t.v_display || ch >= t.h_display_chars) status |= 0x01;
    return status;
}

uint64_t Vga::port_steady_until(uint16_t port, uint8_t mask, uint64_t now_ps) {
    if (port != 0x3BA && port != 0x3DA) return now_ps;
    if (!crtc_port(port) || !(mask & 0x09)) return kNever;  // nothing, or bits always clear
    if ((mask & 0x01) || now_ps < timing_origin_ps_) return now_ps;
    // Bit 3 alone: it changes at the first scan line where the retrace begins or ends.
    const VgaTiming& t = timing_;
    if (t.v_retrace_lines >= t.v_total) return kNever;  // a retrace that never ends
    const uint64_t since = now_ps - timing_origin_ps_;
    const uint64_t frame_start = now_ps - since % t.frame_ps;
    const uint32_t line = uint32_t(since % t.frame_ps / t.line_ps);
    const uint32_t from_start = (line + t.v_total - t.v_retrace_start) % t.v_total;
    const uint32_t lines = from_start < t.v_retrace_lines ? t.v_retrace_lines - from_start : t.v_total - from_start;
    return frame_start + uint64_t(line + lines) * t.line_ps;
}

}  // namespace pc
