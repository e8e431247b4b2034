/*
 * Fans one machine's pictures, sound and ticks out to the sinks of a run, and gathers their
 * failures and progress back. attach() sorts the sinks into lists and sets the machine's hooks;
 * the program may then set its own, and attach_after_program() wraps what it finds. The hooks
 * capture this object, so it must stay in place as long as they can be called.
 */
#include <utility>

#include "host_machine.h"
#include "sink.h"

namespace host {

void Sinks::attach(pc::Machine& m, std::function<void(const pc::Frame&)> after_frame) {
    after_frame_ = std::move(after_frame);
    frame_sinks_.clear();
    picking_sinks_.clear();
    sound_sinks_.clear();
    chip_sinks_.clear();
    // A front end's after_frame needs each picture, so it counts like a sink that takes All.
    bool every_picture = bool(after_frame_);
    for (Sink* s : sinks_) {
        const Sink::Pictures p = s->pictures();
        if (p != Sink::Pictures::None) frame_sinks_.push_back(s);
        if (p == Sink::Pictures::All) every_picture = true;
        if (p == Sink::Pictures::Some) picking_sinks_.push_back(s);
        if (s->sound() != Sink::Sound::None) (s->chip_sound() ? chip_sinks_ : sound_sinks_).push_back(s);
    }
    // The machine scans out a picture only while on_frame is set, and then only those that
    // wants_picture (when set) asks for.
    if (every_picture || !frame_sinks_.empty()) m.on_frame = [this](const pc::Frame& f) { frame(f); };
    // Left unset when every picture is wanted; frame() then hands a Some sink pictures it did not
    // ask for, so such a sink checks the time itself, as ShotSink does.
    if (!every_picture && !picking_sinks_.empty())
        m.wants_picture = [this](uint64_t time_ns) {
            for (const Sink* s : picking_sinks_)
                if (s->wants_picture(time_ns)) return true;
            return false;
        };
    pc::Opl2* opl = m.opl();
    if (!opl) return;
    update_listening(m);
    if (!sound_sinks_.empty())
        opl->on_samples = [this](const int16_t* s, size_t n) {
            for (Sink* k : sound_sinks_) k->samples(s, n);
        };
}

void Sinks::attach_after_program(pc::Machine& m) {
    // Each call wraps the hook it finds, so a second call on the same hook would give the chip
    // sinks every block twice.
    if (pc::Opl2* opl = m.opl(); opl && !chip_sinks_.empty()) {
        // What the program's hook (if any) passes on goes out first, as it did before the chip's
        // own samples were tapped here.
        opl->on_samples = [this, program = std::move(opl->on_samples)](const int16_t* s, size_t n) {
            if (program) program(s, n);
            for (Sink* k : chip_sinks_) k->samples(s, n);
        };
    }
    for (Sink* s : sinks_) s->attach(m);
}

void Sinks::update_listening(pc::Machine& m) const {
    pc::Opl2* opl = m.opl();
    if (!opl) return;
    bool always = false, on_demand = false, now = false;
    for (const Sink* s : sinks_) {
        const Sink::Sound k = s->sound();
        always = always || k == Sink::Sound::Always;
        on_demand = on_demand || k == Sink::Sound::OnDemand;
        now = now || (k == Sink::Sound::OnDemand && s->listening());
    }
    // One idle OnDemand sink alone gives false, false, false: off. An Always sink beside it keeps
    // the chip on, and so does having no OnDemand sink at all.
    opl->set_listening(always || !on_demand || now);
}

void Sinks::frame(const pc::Frame& f) {
    for (Sink* s : frame_sinks_) s->frame(f);
    // At most one failure is told a frame; without on_failure it stays in its sink for a later
    // take_failure().
    if (on_failure) {
        std::string error;
        if (take_failure(error)) on_failure(error);
    }
    if (after_frame_) after_frame_(f);
}

void Sinks::tick(uint64_t now_ns) {
    for (Sink* s : sinks_) s->tick(now_ns);
}

bool Sinks::take_failure(std::string& error) {
    for (Sink* s : sinks_)
        if (s->take_failure(error)) return true;
    return false;
}

bool Sinks::finish(pc::Machine& m, const RunEnd& end, const std::function<void(const std::string&)>& report) {
    bool ok = true;
    for (Sink* s : sinks_) {
        std::string error;
        // A failure does not keep later sinks from finishing. An empty error still fails the run
        // but is not reported, as when ShotSink's failure was told earlier.
        if (!s->finish(m, end, error)) {
            ok = false;
            if (!error.empty()) report(error);
        }
    }
    return ok;
}

std::vector<std::string> Sinks::progress_items() const {
    std::vector<std::string> items;
    for (const Sink* s : sinks_) {
        std::string t = s->progress_text();
        if (!t.empty()) items.push_back(std::move(t));
    }
    return items;
}

}  // namespace host
