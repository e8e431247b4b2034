#include "picture_clock.h"

#include "clock.h"
#include "opl2.h"
#include "vga.h"

namespace pc {

// By the picture moment everything that a program writes when a retrace begins is done: the
// start address written before the retrace (latched at its start), the pel panning written inside
// it (a smooth window move), and the drawing a program paced by the retrace does right after it
// (its first lines are painted only later).
uint64_t next_picture(const Vga& vga, uint64_t after) {
    const uint64_t frame = vga.timing().frame_ps;
    const uint64_t origin = vga.timing_origin_ps();
    uint64_t t = after < origin ? origin : origin + ((after - origin) / frame + 1) * frame;
    return t > after ? t : after + 16 * kPsPerMs;
}

PictureClock::PictureClock(Vga& vga, Opl2* opl, Clock& clock, const FrameHook& on_frame, const WantsHook& wants_picture)
    : vga_(vga), opl_(opl), on_frame_(on_frame), wants_picture_(wants_picture) {
    set_next_event(0);
    vga_.on_timing_change = [this, &clock] {
        known_ = false;
        set_next_event(0);
        clock.set_deadline(0);
    };
}

void PictureClock::settle(uint64_t now_ps) {
    if (known_) return;
    set_next_event(next_picture(vga_, now_ps));
    known_ = true;
}

void PictureClock::fire(uint64_t now_ps) {
    const uint64_t t = next_event_ps();
    set_next_event(next_picture(vga_, t));
    // The sound up to the picture, so that a frame comes after the samples before it.
    if (opl_) opl_->catch_up(now_ps);
    if (!on_frame_ || (wants_picture_ && !wants_picture_(t / kPsPerNs))) return;
    // Nothing visible written since the last picture: the same picture again.
    const uint16_t start = vga_.latched_start(t);
    if (!have_picture_ || vga_.changes() != picture_changes_ || start != picture_start_) {
        picture_ = vga_.scan_out(t);
        picture_changes_ = vga_.changes();
        picture_start_ = start;
        have_picture_ = true;
    }
    picture_.time_ns = t / kPsPerNs;
    on_frame_(picture_);
}

}  // namespace pc
