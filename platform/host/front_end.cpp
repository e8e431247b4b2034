#include "front_end.h"

#include <SDL.h>

#include "audio.h"
#include "host_machine.h"
#include "pacer.h"
#include "program_run.h"
#include "video_capture.h"
#include "window.h"

namespace host {

void FrontEnd::end() {
    if (!p_.audio) return;
    p_.audio->hand_over();
    p_.audio->out().drain();
}

namespace {

class TickFrontEnd : public FrontEnd {
public:
    explicit TickFrontEnd(FrontEndParts parts) : FrontEnd(std::move(parts)) {}

    void attach(pc::Machine& m) override {
        p_.sinks.attach(m);
        tick(m);
    }

private:
    static constexpr uint64_t tick_ns_sound = 10'000'000;

    // Notices a signal and, with sound only, hands the sound over and paces.
    void tick(pc::Machine& m) {
        const uint64_t now = m.now_ns();
        p_.check(m);
        p_.sinks.tick(now);
        if (p_.pacer) {
            if (pc::Opl2* opl = m.opl()) opl->catch_up(m.now_ps());
            if (p_.audio) p_.audio->hand_over();
            p_.pacer->pace(now);
        }
        m.at(now + (p_.pacer ? tick_ns_sound : headless_tick_ns), [this, &m] { tick(m); });
    }
};

class WindowFrontEnd : public FrontEnd {
public:
    WindowFrontEnd(FrontEndParts parts, Window& window, WindowKeys& keys, uint32_t sample_rate)
        : FrontEnd(std::move(parts)), window_(window), keys_(keys), rate_(sample_rate) {}

    void attach(pc::Machine& m) override {
        window_.on_command = [this, &m](WindowCommand c) {
            if (shown_) keys_.command(c, *shown_);
            p_.sinks.update_listening(m);
            window_.set_title(keys_.title());
        };
        p_.sinks.attach(m, [this, &m](const pc::Frame& f) { frame(m, f); });
        // A recording made from the start (--video) shows in the title from the start.
        window_.set_title(keys_.title());
    }

private:
    // After the sinks (the window among them) took the picture: the window's events, a pause,
    // one frame's worth of sound, the pacing.
    void frame(pc::Machine& m, const pc::Frame& f) {
        ++frames_;
        shown_ = &f;
        p_.check(m);
        bool interrupted = false;
        bool open = window_.pump([this, &m](pc::Key k) { key(m, k); }, interrupted);
        if (open && keys_.paused()) open = hold(m, interrupted);
        shown_ = nullptr;
        p_.check(m);
        if (!open) m.power_off(interrupted ? pc::PowerOff::Interrupted : pc::PowerOff::Closed);
        // The machine has brought the sound up to this retrace: one frame's worth to play.
        if (p_.audio) p_.audio->hand_over();
        if (p_.pacer) p_.pacer->pace(f.time_ns);
    }

    // Paused: the machine holds at this retrace (its time does not move) until Pause again, the
    // window is closed or a signal comes. The sound fades out and back in around the silence,
    // and the pacer takes the host's time from where it goes on.
    bool hold(pc::Machine& m, bool& interrupted) {
        const size_t ramp = rate_ / 200;  // 5 ms
        if (p_.audio) {
            p_.audio->hand_over();
            const auto down = sound_ramp(p_.audio->last_sample(), 0, ramp);
            p_.audio->out().queue(down.data(), down.size());
            p_.audio->out().rest();
        }
        bool open = true;
        while (open && keys_.paused() && !p_.stopping()) {
            SDL_Delay(10);
            open = window_.pump([this, &m](pc::Key k) { key(m, k); }, interrupted);
        }
        if (p_.audio) {
            const auto up = sound_ramp(0, p_.audio->last_sample(), ramp);
            p_.audio->out().queue(up.data(), up.size());
        }
        if (p_.pacer) p_.pacer->restart();
        return open;
    }

    // A key reaches the PC at the next whole millisecond of emulated time, a moment that a --keys
    // list can name: a session whose keys were recorded (--record-keys) plays again exactly.
    void key(pc::Machine& m, pc::Key k) {
        const uint64_t ms = m.now_ns() / 1'000'000 + 1;
        m.key_at(ms * 1'000'000, k.ascii, k.scan);
        if (p_.on_key) p_.on_key(ms, k);
    }

    Window& window_;
    WindowKeys& keys_;
    uint32_t rate_;
    const pc::Frame* shown_ = nullptr;  // the picture on the screen, during its frame
};

}  // namespace

std::unique_ptr<FrontEnd> make_tick_front_end(FrontEndParts parts) {
    return std::make_unique<TickFrontEnd>(std::move(parts));
}

std::unique_ptr<FrontEnd> make_window_front_end(FrontEndParts parts, Window& window, WindowKeys& keys,
                                                uint32_t sample_rate) {
    return std::make_unique<WindowFrontEnd>(std::move(parts), window, keys, sample_rate);
}

}  // namespace host
