// Playing one module on the current machine, row by row, and finding where the song ends.
//
// A song in this format never stops by itself: after its last order it goes on at order 0, and
// a position jump or pattern break can send it anywhere. Its end is where it comes back to a
// row that it has played before in the same state: the same order and row, with the same speed
// after the row's effects and the same timer rate before and after them (a new rate takes
// effect within the running period, so the old one shapes the next tick's time too). From such
// a row on, the replay goes the same way as the first time, tick for tick (which row follows
// which depends on nothing else), so one play-through ends there and the next begins. The first
// visit of that row is the loop point.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "amd_player.h"

// The longest play-through: a song that finds no played state again stops here.
inline constexpr uint64_t song_max_ps = 3600ull * 1'000'000'000'000ull;

// Finds the play-throughs in the rows of a song.
class LoopFinder {
public:
    // The state of a row tick that decides what follows: the row played and the pace after it.
    static uint64_t key(const AmdProgress& p, uint16_t divisor_before) {
        return uint64_t(p.played_order) << 48 | uint64_t(p.played_row) << 40 | uint64_t(p.speed) << 32 |
               uint64_t(divisor_before) << 16 | p.timer_divisor;
    }
    // A row tick at time t; true when a play-through ends here (this row begins the next one).
    bool row(uint64_t key_value, uint64_t t_ps);
    void reset() { *this = LoopFinder{}; }
    bool found() const { return found_; }
    uint64_t loop_ps() const { return loop_ps_; }  // time of the first visit of the loop row

private:
    std::unordered_map<uint64_t, uint64_t> seen_;  // key -> time of its first visit
    bool found_ = false;
    uint64_t loop_key_ = 0;
    uint64_t loop_ps_ = 0;
};

// Why play_song returned.
enum class SongStop { Laps, Maximum, Next, Previous, Quit };

// What the front end wants after a step of the machine.
struct SongAction {
    enum Kind { Go, Next, Previous, Quit, Seek, Jump } kind = Go;
    uint8_t order = 0;   // for Seek: row 0 of that order, from the song's state as it is
    uint64_t to_ps = 0;  // for Jump: that time of the song as it plays from its start
};

// A front end's view of a playing song. Times are emulated picoseconds since amd_start.
class SongObserver {
public:
    virtual ~SongObserver() = default;
    // After every row tick.
    virtual void row(const AmdProgress&, uint64_t) {}
    // After every step of the machine (a tick, a retrace or a host event); may block (pause).
    // The time is the song's clock (see SongPlan).
    virtual SongAction step(const AmdProgress&, uint64_t) { return {}; }
    // The song's clock was set to this time (a Jump; also at the start).
    virtual void moved(uint64_t) {}
};

// A point of the first play-through that a Jump can go to: the row tick at that time, after
// that many ticks since the start.
struct SongMark {
    uint64_t time_ps;
    uint32_t ticks;
    uint8_t order, row;
};

// How a song is played. The song's clock is the time since the start while nothing jumps; a
// Jump sets it to the time jumped to, and it runs on from there. The song stops after `laps`
// play-throughs found in its rows; once it has jumped (or with end_by_clock), when its clock
// reaches end_ps instead.
struct SongPlan {
    uint32_t laps = 1;       // play-throughs to play; 0 = for ever
    uint64_t silent_ps = 0;  // without a chip (nothing moves): how long to stay
    uint64_t end_ps = 0;     // the song's clock at which it stops after a jump (0: never)
    bool end_by_clock = false;
    uint64_t start_ps = 0;                        // a Jump to this time before the first tick (0: none)
    const struct SongReport* timeline = nullptr;  // the measured first play-through, for Jumps
};

struct SongReport {
    SongStop stop = SongStop::Laps;
    uint64_t start_ps = 0;           // machine time at which amd_start was called
    uint64_t end_ps = 0;             // time since start at which it stopped
    std::vector<uint64_t> lap_ends;  // time since start of the end of each play-through
    bool loop_found = false;
    uint64_t loop_ps = 0;  // time since start of the loop point
    uint8_t loop_order = 0, loop_row = 0;
    uint32_t rows = 0;   // row ticks played
    AmdLayout layout{};  // the module as the player read it
    // The pace once the first row has played.
    uint8_t first_speed = 0;
    uint16_t first_divisor = 0;
    // The end as tracker players count it: the first row tick at an order and row played
    // before, whatever the pace (at or before the end above).
    bool revisit_found = false;
    uint64_t revisit_ps = 0;
    uint8_t revisit_order = 0, revisit_row = 0;
    // Of a measurement: points of the first play-through (every order entered, and at least
    // one every song_mark_ps).
    std::vector<SongMark> marks;

    // The song's clock where `laps` play-throughs end (each after the first repeats the part
    // from the loop point); end_ps when the song has no loop.
    uint64_t end_of_laps(uint32_t laps) const;
    // The time of the first play-through that plays as the song's clock `t` does.
    uint64_t in_first_lap(uint64_t t) const;
};

inline constexpr uint64_t song_mark_ps = 100'000'000'000ull;

// Starts the player (mode 0: it owns the timer) on the image, lets the machine run until the
// plan's play-throughs are done (or the maximum, or the observer says otherwise), stops it.
// A lap's end time is the timer edge of the row tick that begins the next lap.
SongReport play_song(const std::vector<uint8_t>& image, const SongPlan& plan, SongObserver* observer);

// Asked now and then while a song is measured: true ends the measurement early (stop Quit).
inline bool (*song_interrupted)() = nullptr;

// The first mark at or before a time of the first play-through (nullptr when there is none).
const SongMark* mark_before(const SongReport& timeline, uint64_t t_ps);

// The duration of a song worked out before it plays: the same replay on a machine of its own
// whose chip makes no sound worth hearing (cheap), with the given speed factor. The player's
// static state is put back afterwards.
SongReport measure_song(const std::vector<uint8_t>& image, uint32_t laps, double speed);
