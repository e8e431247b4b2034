#include "song_run.h"

#include <algorithm>
#include <bitset>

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

uint64_t SongReport::end_of_laps(uint32_t laps) const {
    if (!loop_found || laps <= 1 || end_ps <= loop_ps) return end_ps;
    const uint64_t lap = end_ps - loop_ps;
    if (uint64_t(laps - 1) > (UINT64_MAX - end_ps) / lap) return UINT64_MAX;
    return end_ps + uint64_t(laps - 1) * lap;
}

uint64_t SongReport::in_first_lap(uint64_t t) const {
    if (t < end_ps) return t;
    if (!loop_found || end_ps <= loop_ps) return end_ps;
    return loop_ps + (t - end_ps) % (end_ps - loop_ps);
}

const SongMark* mark_before(const SongReport& timeline, uint64_t t_ps) {
    const auto& m = timeline.marks;
    auto it = std::upper_bound(m.begin(), m.end(), t_ps, [](uint64_t t, const SongMark& k) { return t < k.time_ps; });
    return it == m.begin() ? nullptr : &*(it - 1);
}

namespace {
AmdPlayerState song_state;
}

SongReport play_song(const std::vector<uint8_t>& image, const SongPlan& plan, SongObserver* observer) {
    pc::Machine& m = *pc::Machine::current();
    SongReport rep;
    amd_reset_static();
    rep.start_ps = m.now_ps();
    const uint16_t size = static_cast<uint16_t>(image.size());
    amd_start_sized(image.data(), size, &song_state, 0);
    amd_get_layout(&rep.layout);
    const bool moves = amd_static.opl_present != 0;
    const bool measuring = observer == nullptr;
    LoopFinder finder;
    std::bitset<128 * 64> visited;
    AmdProgress p{};
    amd_get_progress(&p);
    uint32_t rows_seen = p.rows;
    uint16_t divisor = p.timer_divisor;
    // The song's clock: clock_base at the machine's time clock_at since the start.
    uint64_t clock_base = 0, clock_at = 0;
    bool straight = true;  // the song plays as from its start (no order was sought)
    bool jumped = false;   // the play-throughs are no longer counted in the rows, but on the clock
    const auto clock = [&](uint64_t rel) { return clock_base + (rel - clock_at); };

    // Goes to a time of the song: to the mark before it, from the start again when the mark is
    // behind, ticks run at once (the chip takes their writes at this moment) up to the mark.
    const auto jump = [&](uint64_t to_ps) {
        if (!plan.timeline || !moves) return;
        const SongReport& tl = *plan.timeline;
        const uint64_t first = tl.in_first_lap(to_ps);
        const SongMark* mk = mark_before(tl, first);
        const uint32_t ticks = mk ? mk->ticks : 0;
        cpu_cli();
        if (!straight || ticks < amd_static.ticks) {
            amd_stop();
            amd_reset_static();
            amd_start_sized(image.data(), size, &song_state, 0);
        }
        while (amd_static.ticks < ticks) {
            const uint32_t before = amd_static.ticks;
            amd_timer_handler();
            if (amd_static.ticks == before) break;
        }
        cpu_sti();
        straight = true;
        jumped = true;
        amd_get_progress(&p);
        rows_seen = p.rows;
        divisor = p.timer_divisor;
        finder.reset();
        clock_base = (mk ? mk->time_ps : 0) + (to_ps - first);
        clock_at = m.now_ps() - rep.start_ps;
        observer->moved(clock_base);
    };
    if (observer) {
        if (plan.start_ps)
            jump(plan.start_ps);
        else
            observer->moved(0);
    }

    for (uint32_t events = 1;; events++) {
        if (measuring && (events & 4095) == 0 && song_interrupted && song_interrupted()) {
            rep.end_ps = m.now_ps() - rep.start_ps;
            rep.stop = SongStop::Quit;
            break;
        }
        const uint64_t t = m.next_event_ps();
        if (!m.idle_until_next_event()) break;
        const uint64_t rel = t - rep.start_ps;
        if (plan.end_ps && (plan.end_by_clock || jumped) && clock(rel) >= plan.end_ps) {
            rep.end_ps = rel;
            rep.stop = SongStop::Laps;
            break;
        }
        amd_get_progress(&p);
        if (p.rows != rows_seen) {
            rows_seen = p.rows;
            rep.rows++;
            if (rep.rows == 1) {
                rep.first_speed = p.speed;
                rep.first_divisor = p.timer_divisor;
            }
            const bool was_found = finder.found();
            const uint64_t key = LoopFinder::key(p, divisor);
            divisor = p.timer_divisor;
            if (measuring && !was_found) {
                const size_t at = size_t(p.played_order & 127) * 64 + (p.played_row & 63);
                if (visited[at] && !rep.revisit_found) {
                    rep.revisit_found = true;
                    rep.revisit_ps = rel;
                    rep.revisit_order = p.played_order;
                    rep.revisit_row = p.played_row;
                }
                visited[at] = true;
            }
            if (finder.row(key, rel)) {
                if (!was_found) {
                    rep.loop_found = true;
                    rep.loop_ps = finder.loop_ps();
                    rep.loop_order = p.played_order;
                    rep.loop_row = p.played_row;
                }
                rep.lap_ends.push_back(rel);
                if (!plan.end_by_clock && !jumped && plan.laps && rep.lap_ends.size() >= plan.laps) {
                    rep.end_ps = rel;
                    rep.stop = SongStop::Laps;
                    break;
                }
            }
            if (measuring && !finder.found() &&
                (rep.marks.empty() || rep.marks.back().order != p.played_order || p.played_row == 0 ||
                 rel - rep.marks.back().time_ps >= song_mark_ps)) {
                rep.marks.push_back({rel, p.ticks, p.played_order, p.played_row});
            }
            if (observer) observer->row(p, clock(rel));
        }
        if (!plan.end_by_clock && !jumped && plan.laps && !finder.found() &&
            rel >= (moves ? song_max_ps : plan.silent_ps)) {
            rep.end_ps = rel;
            rep.stop = moves ? SongStop::Maximum : SongStop::Laps;
            if (!moves) rep.lap_ends.push_back(rel);
            break;
        }
        if (!observer) continue;
        const SongAction a = observer->step(p, clock(m.now_ps() - rep.start_ps));
        if (a.kind == SongAction::Go) continue;
        if (a.kind == SongAction::Jump) {
            jump(a.to_ps);
            continue;
        }
        if (a.kind == SongAction::Seek) {
            cpu_cli();
            amd_seek_order(a.order);
            cpu_sti();
            straight = false;
            jumped = true;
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
