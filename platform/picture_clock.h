// The monitor's picture moments as an event source: once a frame, at scan line 0 of the frame
// after each vertical retrace, the sound is brought up to that moment and the picture is taken
// (or the last one handed on again when nothing visible changed) for the host's on_frame.
#pragma once

#include <cstdint>
#include <functional>

#include "events.h"
#include "frame.h"

namespace pc {

class Clock;
class Opl2;
class Vga;

// The moment the monitor's picture is taken: the start of the first frame strictly after `after`
// (scan line 0, where the display begins to paint the picture after the vertical retrace and the
// blanking behind it; a frame later if the adapter answers with a time that is not in the future,
// so that the clock always moves on). Not the start of the retrace (Vga::next_retrace_start).
uint64_t next_picture(const Vga& vga, uint64_t after_ps);

class PictureClock final : public EventSource {
public:
    using FrameHook = std::function<void(const Frame&)>;
    using WantsHook = std::function<bool(uint64_t time_ns)>;
    // The hooks are the machine's own (they may be set and unset at any time); opl may be null.
    // Takes the VGA's timing-change callback: the next moment is then found again from the next
    // slow safe point, and the clock's deadline drops to 0 until then.
    PictureClock(Vga& vga, Opl2* opl, Clock& clock, const FrameHook& on_frame, const WantsHook& wants_picture);

    // next_event_ps(): the next picture moment, 0 after a timing change until it is settled.
    void settle(uint64_t now_ps) override;
    void fire(uint64_t now_ps) override;

private:
    Vga& vga_;
    Opl2* opl_;
    const FrameHook& on_frame_;
    const WantsHook& wants_picture_;
    bool known_ = false;  // false after a timing change: found again when settled
    Frame picture_;       // the last picture taken, and what it was taken from
    uint64_t picture_changes_ = 0;
    uint16_t picture_start_ = 0;
    bool have_picture_ = false;
};

}  // namespace pc
