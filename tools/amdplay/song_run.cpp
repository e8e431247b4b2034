/*
 * Runs a song on the current machine one event at a time and works out where its play-throughs
 * end. play_song turns each new row into a key for LoopFinder, whose answer closes a lap, and an
 * observer, if given, can seek or stop between events. measure_song makes the same run without an
 * observer on a temporary machine. Both use the one song_state and the global amd_static, so runs
 * must not overlap.
 */
#include "song_run.h"

#include "machine.h"
#include "pc.h"

// The first key to come back becomes the loop key; after that only this key counts, so the map can
// go. A row first seen at 2 s and again at 10 s gives loop_ps 2 s, and its next return, at 18 s,
// ends the second lap.
bool LoopFinder::row(uint64_t key_value, uint64_t t_ps) {
    if (found_) return key_value == loop_key_;
    auto [it, fresh] = seen_.try_emplace(key_value, t_ps);
    if (fresh) return false;
    found_ = true;
    loop_key_ = key_value;
    loop_ps_ = it->second;
    seen_.clear();
    return true;
}

namespace {
AmdPlayerState song_state;
}

SongReport play_song(const std::vector<uint8_t>& image, const SongPlan& plan, SongObserver* observer) {
    pc::Machine& m = *pc::Machine::current();
    SongReport rep;
    amd_reset_static();
    rep.start_ps = m.now_ps();
    amd_start_sized(image.data(), static_cast<uint16_t>(image.size()), &song_state, 0);
    amd_get_layout(&rep.layout);
    const bool moves = amd_static.opl_present != 0;
    LoopFinder finder;
    AmdProgress p{};
    amd_get_progress(&p);
    uint32_t rows_seen = p.rows;
    uint16_t divisor = p.timer_divisor;
    for (;;) {
        // Taken before the machine moves on: lap ends need the time of the event itself, not the
        // time after its handling.
        const uint64_t t = m.next_event_ps();
        if (!m.idle_until_next_event()) break;
        const uint64_t rel = t - rep.start_ps;
        amd_get_progress(&p);
        if (p.rows != rows_seen) {
            rows_seen = p.rows;
            rep.rows++;
            if (rep.rows == 1) {
                rep.first_speed = p.speed;
                rep.first_divisor = p.timer_divisor;
            }
            const bool was_found = finder.found();
            // divisor still holds the previous row's value here, so it must be updated only after
            // the key is made.
            const uint64_t key = LoopFinder::key(p, divisor);
            divisor = p.timer_divisor;
            if (finder.row(key, rel)) {
                if (!was_found) {
                    rep.loop_found = true;
                    rep.loop_ps = finder.loop_ps();
                    rep.loop_order = p.played_order;
                    rep.loop_row = p.played_row;
                }
                rep.lap_ends.push_back(rel);
                if (plan.laps && rep.lap_ends.size() >= plan.laps) {
                    rep.end_ps = rel;
                    rep.stop = SongStop::Laps;
                    break;
                }
            }
            // The row that ends the last lap has already left the loop, so it counts in rep.rows
            // but is not reported here.
            if (observer) observer->row(p, rel);
        }
        // With laps at 0 neither limit applies, nor once a loop is found.
        if (plan.laps && !finder.found() && rel >= (moves ? song_max_ps : plan.silent_ps)) {
            rep.end_ps = rel;
            rep.stop = moves ? SongStop::Maximum : SongStop::Laps;
            if (!moves) rep.lap_ends.push_back(rel);
            break;
        }
        if (!observer) continue;
        const SongAction a = observer->step(p, m.now_ps() - rep.start_ps);
        if (a.kind == SongAction::Go) continue;
        if (a.kind == SongAction::Seek) {
            cpu_cli();
            amd_seek_order(a.order);
            cpu_sti();
            finder.reset();  // the way through the song starts again from here
            continue;
        }
        rep.end_ps = m.now_ps() - rep.start_ps;
        rep.stop = a.kind == SongAction::Next       ? SongStop::Next
                   : a.kind == SongAction::Previous ? SongStop::Previous
                                                    : SongStop::Quit;
        break;
    }
    amd_stop();
    return rep;
}

SongReport measure_song(const std::vector<uint8_t>& image, uint32_t laps, double speed) {
    const AmdStatic saved = amd_static;
    pc::MachineConfig cfg;
    cfg.speed = speed;
    // The timeline does not depend on the synthesis; a cheap emulator at a low rate keeps the
    // measurement fast.
    cfg.opl_emulator = "mame";
    cfg.sample_rate = 1000;
    SongReport rep;
    {
        pc::Machine m(cfg);
        pc::CurrentMachine current(m);
        SongPlan plan;
        plan.laps = laps ? laps : 1;
        rep = play_song(image, plan, nullptr);
    }
    amd_static = saved;
    return rep;
}
