// The launcher's command line: the options it knows, their values, and the DOS command line that
// is left for the program. The table of options in options.cpp is the one list: --help is made
// from it, and a test holds the README's table to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digest_parts.h"
#include "host_machine.h"
#include "program_info.h"

namespace host {

// One entry of --keys, pressed `count` times: at an emulated time, or (timed = false) offered
// when the program blocks on a key read with nothing waiting.
struct ScriptKey {
    bool timed = false;
    uint64_t ms = 0;
    pc::Key key;
    uint32_t count = 1;
    friend bool operator==(const ScriptKey&, const ScriptKey&) = default;
};

// The most key presses all --keys lists together may give.
inline constexpr uint64_t max_key_presses = 100'000;
// The latest emulated time an option takes (--until, --shot, --keys @MS), about 115 days: the
// machine counts picoseconds in 64 bits, which hold 213 days.
inline constexpr uint64_t max_time_ms = 10'000'000'000ull;
// The most shots all --shot lists together may ask for.
inline constexpr size_t max_shots = 10'000;
// The slowest and fastest --speed: below the floor one operation would carry the clock seconds
// past a switch-off time.
inline constexpr double min_speed = 0.01;
inline constexpr double max_speed = 1000.0;

struct Options {
    bool headless = false;
    std::optional<uint64_t> until_ms;
    std::vector<ScriptKey> keys;
    std::vector<std::string> key_files;  // the files --keys @FILE read
    std::string record_keys;             // --record-keys: empty: none
    std::vector<uint64_t> shots_ms;      // in the order given
    std::string shot_dir = ".";
    std::string wav;             // empty: none
    std::string opl_log;         // empty: none; .vgm or .dro
    std::string video;           // empty: none; .mkv, .mp4 or .gif
    int video_scale = 0;         // 0: the kind's own (2 for .mp4, else 1)
    uint32_t video_rate = 0;     // at most this many pictures a second; 0: all
    int video_crf = -1;          // .mp4's quality; -1: the recorder's own
    std::string video_preset;    // .mp4's x264 preset; empty: the recorder's own
    bool video_square = false;   // square pixels
    uint64_t video_from_ms = 0;  // the segment recorded
    std::optional<uint64_t> video_until_ms;
    bool quiet = false;         // no progress line
    std::string digest;         // empty: none
    DigestParts digest_parts;   // all by default
    pc::MachineConfig machine;  // the chip, mouse, memory, speed, DOS command line
};

enum class Parsed { Run, Help, Version, Error };

// Reads args (without the program name). On Error, `error` holds one line (without the
// program name and the newline).
Parsed parse_options(const std::vector<std::string>& args, const ProgramInfo& info, Options& out, std::string& error);

// The --keys value: comma-separated @MS:KEY, KEY or KEY*N (N >= 1, also @MS:KEY*N: N presses at
// that time), or @FILE: the entries in FILE, separated by commas or line ends (as --record-keys
// writes them; `files` collects the names; null: inside such a file, where @FILE is not taken).
// Appends to `out`; `out` with the new entries may hold at most max_key_presses.
bool parse_keys(std::string_view list, std::vector<ScriptKey>& out, std::string& error,
                std::vector<std::string>* files = nullptr);

// A time in milliseconds as every option reads it: a whole number up to max_time_ms.
bool parse_ms(std::string_view s, uint64_t& out);
// How every option reads a number: decimal digits only (no sign, no blanks, no 0x), at most `max`.
bool parse_whole_number(std::string_view s, uint64_t max, uint64_t& out);
// A decimal fraction such as 2, 0.5 or 1e2 (no sign, no blanks, no hex, finite).
bool parse_decimal(std::string_view s, double& out);

// A value as an error line shows it: in double quotes, control bytes escaped (\n, \t, \xNN),
// cut with "..." after 60 bytes, so that the message stays one short line.
std::string quoted(std::string_view value);
// The same without the quotes, cut after `most` bytes (file names get more room).
std::string escaped(std::string_view value, size_t most = 60);
// A message as one line: its control bytes (a newline in a file name) escaped, nothing cut.
std::string one_line(std::string_view message);

// The --help text.
std::string usage(const ProgramInfo& info);
// Pieces of a --help text made as usage() makes the launcher's own, for a program's extra_usage:
// an item, "  --loops N" with its text from column 22 on (on the next line when the option
// leaves no two blanks before it), and a paragraph, each broken at blanks to 80 columns and
// ending in a newline.
std::string usage_item(std::string_view option, std::string_view text);
std::string usage_paragraph(std::string_view text);
// The options' names with their argument, as the README's table starts its rows ("--until MS").
std::vector<std::string> option_synopses();

}  // namespace host
