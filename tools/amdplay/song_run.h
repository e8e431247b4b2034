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
    enum Kind { Go, Next, Previous, Quit, Seek } kind = Go;
    uint8_t order = 0;  // for Seek
};

// A front end's view of a playing song. Times are emulated picoseconds since amd_start.
class SongObserver {
public:
    virtual ~SongObserver() = default;
    // After every row tick.
    virtual void row(const AmdProgress&, uint64_t) {}
    // After every step of the machine (a tick, a retrace or a host event); may block (pause).
    virtual SongAction step(const AmdProgress&, uint64_t) { return {}; }
};

struct SongPlan {
    uint32_t laps = 1;       // play-throughs to play; 0 = for ever
    uint64_t silent_ps = 0;  // without a chip (nothing moves): how long to stay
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
};

// Starts the player (mode 0: it owns the timer) on the image, lets the machine run until the
// plan's play-throughs are done (or the maximum, or the observer says otherwise), stops it.
// A lap's end time is the timer edge of the row tick that begins the next lap.
SongReport play_song(const std::vector<uint8_t>& image, const SongPlan& plan, SongObserver* observer);

// The duration of a song worked out before it plays: the same replay on a machine of its own
// whose chip makes no sound worth hearing (cheap), with the given speed factor. The player's
// static state is put back afterwards.
SongReport measure_song(const std::vector<uint8_t>& image, uint32_t laps, double speed);
