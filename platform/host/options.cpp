/*
 * Turns the launcher's command line into an Options record and builds the --help text from the
 * same table. Each row pairs an option's name, argument and help with a setter that checks the
 * value, stores it, or leaves a message in `error`. parse_options tries that table first, then the
 * program's own extra_option, and leaves other words to the DOS command line. Checks between
 * options wait until the whole line is read, so the order of options does not affect them. On an
 * error the record may be partly filled, so callers must go by the Parsed result.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "chip_log.h"
#include "digest.h"
#include "host_machine.h"
#include "key_names.h"
#include "video_recorder.h"

namespace host {

namespace {

// The most that --memory accepts, not what the program gets: its help text says that more than 572
// gives 572.
constexpr uint64_t max_memory_kb = 640;
// The limit for one KEY*N entry; parse_key_list checks the sum over all entries separately,
// against max_key_presses.
constexpr uint64_t max_repeat = 100'000;

// Every emulator name is followed by a comma, so the closing "none" needs no special case and the
// list reads well even with no emulators. The help of --opl and its error message both use it.
std::string opl_names() {
    std::string names;
    for (const auto& n : chip_emulators()) names += n + ", ";
    return names + "none";
}

// Built from the same max_time_ms that parse_ms checks, so the message and the check agree when
// the limit changes.
const std::string ms_range = "a time in milliseconds from 0 to " + std::to_string(max_time_ms);

// The value of an option that takes a time MS; false with the one line in `error`.
bool option_ms(const char* name, const std::string& v, uint64_t& out, std::string& error) {
    // A refused value leaves `out` as it was, because parse_whole_number stores only on success.
    if (parse_ms(v, out)) return true;
    error = std::string(name) + ": " + quoted(v) + " is not " + ms_range;
    return false;
}

// x264's presets, fastest first (for --video-preset).
const std::vector<std::string>& video_presets() {
    // The --video-preset setter compares the value exactly with these names and prints them in
    // this order when it refuses one.
    static const std::vector<std::string> names = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                                   "medium",    "slow",      "slower",   "veryslow", "placebo"};
    return names;
}

// One launcher option: its name, its argument (nullptr for a flag), the text of --help about it
// (usage() flows it into lines) and what it does with the value.
struct OptionRow {
    // Includes the leading dashes; find_option compares the whole name, so abbreviations are not
    // recognised.
    const char* name;
    // Decides the parsing as well as the help: with nullptr, parse_options refuses an inline value
    // and does not consume the next argument.
    const char* arg;
    std::string help;
    // Returns true when the value was accepted; on false, `error` must hold the message. It is
    // empty for --help and --version, which parse_options handles before it would call it.
    std::function<bool(Options&, const std::string& value, std::string& error)> set;
};

// Refuses an empty value such as --wav= with nothing after it. An empty string in Options stands
// for an option that was not given, as parse_options' tests of `video` and `digest` show, so an
// empty value must not get through.
bool needs_text(const std::string& v, const char* what, const char* name, std::string& error) {
    if (!v.empty()) return true;
    error = std::string(name) + " needs " + what;
    return false;
}

// Built once, at the first call, and kept for the life of the program, so pointers to its rows
// stay valid. The order of the rows is the order in --help and in option_synopses.
const std::vector<OptionRow>& option_table() {
    static const std::vector<OptionRow> table = {
        {"--headless", nullptr,
         "no window, no audio device; runs as fast as the host allows, "
         "the same options give the same pictures and sound every run",
         [](Options& o, const std::string&, std::string&) { return o.headless = true; }},
        {"--until", "MS", "switch the machine off at emulated time MS ms (exit 124)",
         [](Options& o, const std::string& v, std::string& error) {
             // Parsed into a local first, so a bad value does not touch until_ms. The comma
             // expression makes the setter's result true whatever the time is; 0 is an accepted
             // time.
             uint64_t ms = 0;
             return option_ms("--until", v, ms, error) && (o.until_ms = ms, true);
         }},
        {"--keys", "LIST",
         "key presses, comma-separated: @MS:KEY at MS ms, KEY when the "
         "program waits for a key, KEY*N N times; KEY is esc, space, "
         "enter, backspace, tab, up, down, left, right, f1..f12 or one "
         "printable character (at most 100000 presses in all)",
         [](Options& o, const std::string& v, std::string& error) {
             // parse_keys appends, so several --keys options add up to one script in command-line
             // order. The paths of @FILE entries are gathered in key_files.
             return parse_keys(v, o.keys, error, &o.key_files);
         }},
        {"--record-keys", "FILE",
         "in the window: write every key with the time it reaches the "
         "PC to FILE, as a --keys list (replay it with --keys @FILE)",
         [](Options& o, const std::string& v, std::string& error) {
             return needs_text(v, "a file name", "--record-keys", error) && (o.record_keys = v, true);
         }},
        {"--shot", "MS[,MS...]",
         "write shot-MS.png (8-bit indexed, one pixel per displayed "
         "pixel) at the first vertical retrace at or after each MS "
         "(at most 10000 shots in all)",
         [](Options& o, const std::string& v, std::string& error) {
             // Walks the comma-separated items: for "100,250" the first comma is at 3, giving
             // "100", then pos becomes 4 and the rest is "250". An empty item, as in "100,,250" or
             // after a trailing comma, is refused by option_ms because it has no digit.
             size_t pos = 0;
             while (true) {
                 const size_t comma = v.find(',', pos);
                 const std::string item = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                 uint64_t ms = 0;
                 if (!option_ms("--shot", item, ms, error)) return false;
                 // Counts the shots of earlier --shot options too, since they share the vector.
                 // Testing before the push lets exactly max_shots in.
                 if (o.shots_ms.size() == max_shots) {
                     error = "--shot: more than " + std::to_string(max_shots) + " shots in all";
                     return false;
                 }
                 o.shots_ms.push_back(ms);
                 if (comma == std::string::npos) return true;
                 pos = comma + 1;
             }
         }},
        {"--shot-dir", "DIR", "directory for the shots (default ., made when missing)",
         [](Options& o, const std::string& v, std::string& error) {
             return needs_text(v, "a directory", "--shot-dir", error) && (o.shot_dir = v, true);
         }},
        {"--wav", "FILE",
         "write everything the OPL2 sounded as 16-bit PCM WAV (RF64 "
         "past 4 GB), or FLAC when FILE ends in .flac",
         [](Options& o, const std::string& v, std::string& error) {
             return needs_text(v, "a file name", "--wav", error) && (o.wav = v, true);
         }},
        {"--opl-log", "FILE",
         "write every chip register write with its time: VGM 1.51 "
         "(.vgm, waits of 1/44100 s) or DOSBox raw OPL 2.0 (.dro, waits of 1 ms)",
         [](Options& o, const std::string& v, std::string& error) {
             // Checks the name during parsing, so that a wrong one ends the command line as an
             // error instead of surfacing during the run. Only the name is stored, not the kind
             // found.
             if (!ChipLog::kind_for(v)) {
                 error = "--opl-log: " + quoted(v) + " is not a .vgm or .dro file";
                 return false;
             }
             o.opl_log = v;
             return true;
         }},
        {"--digest", "FILE",
         "write hashes of the whole run (bus accesses, pictures, sound, "
         "the end time and state) to FILE, to compare runs exactly",
         [](Options& o, const std::string& v, std::string& error) {
             return needs_text(v, "a file name", "--digest", error) && (o.digest = v, true);
         }},
        {"--digest-parts", "LIST", "what --digest covers: bus,frames,sound (default) or none",
         [](Options& o, const std::string& v, std::string& error) {
             if (!parse_digest_parts(v, o.digest_parts)) {
                 error = "--digest-parts: " + quoted(v) + " is not a list of bus, frames, sound (or none)";
                 return false;
             }
             return true;
         }},
        {"--video", "FILE",
         "record every picture with the sound: .mkv (lossless), "
         ".mp4 (H.264 and AAC) or .gif (no sound)",
         [](Options& o, const std::string& v, std::string& error) {
             if (!video_kind_for(v)) {
                 error = "--video: " + quoted(v) + " is not a .mkv, .mp4 or .gif file";
                 return false;
             }
             o.video = v;
             return true;
         }},
        {"--video-scale", "N", "repeat each pixel N x N times in the video, 1 to 8 (default 2 for .mp4, else 1)",
         [](Options& o, const std::string& v, std::string& error) {
             uint64_t n = 0;
             // The parser enforces the upper bound but lets 0 through, hence the extra test. With
             // both, n is small enough for the cast to int below.
             if (!parse_whole_number(v, uint64_t(VideoRecorder::max_scale), n) || n < 1) {
                 error = "--video-scale: " + quoted(v) + " is not a whole factor from 1 to " +
                         std::to_string(VideoRecorder::max_scale);
                 return false;
             }
             o.video_scale = int(n);
             return true;
         }},
        {"--video-rate", "HZ", "at most HZ pictures a second in the video (default: all)",
         [](Options& o, const std::string& v, std::string& error) {
             uint64_t n = 0;
             if (!parse_whole_number(v, VideoRecorder::max_rate_limit, n) || n < 1) {
                 error = "--video-rate: " + quoted(v) + " is not a whole rate from 1 to " +
                         std::to_string(VideoRecorder::max_rate_limit);
                 return false;
             }
             o.video_rate = uint32_t(n);
             return true;
         }},
        {"--video-square", nullptr,
         "square pixels in the video: each pixel repeated by the smallest "
         "whole numbers that show 4:3 (320 x 200: 5 x 6), times --video-scale",
         [](Options& o, const std::string&, std::string&) { return o.video_square = true; }},
        {"--video-crf", "N",
         ".mp4's quality, x264's constant rate factor: 0 (lossless) to 51 "
         "(default " +
             std::to_string(VideoRecorder::default_crf) + "; 6 more halves the size)",
         [](Options& o, const std::string& v, std::string& error) {
             uint64_t n = 0;
             // No lower test as for --video-scale: 0 is a valid value here, the lossless one.
             if (!parse_whole_number(v, uint64_t(VideoRecorder::max_crf), n)) {
                 error = "--video-crf: " + quoted(v) + " is not a whole number from 0 to " +
                         std::to_string(VideoRecorder::max_crf);
                 return false;
             }
             o.video_crf = int(n);
             return true;
         }},
        {"--video-preset", "NAME",
         ".mp4's x264 preset, ultrafast (default) ... placebo: slower "
         "ones make smaller files of the same quality",
         [](Options& o, const std::string& v, std::string& error) {
             const auto& names = video_presets();
             if (std::find(names.begin(), names.end(), v) == names.end()) {
                 std::string list;
                 // The separator goes before every name but the first, which is the one that finds
                 // the list still empty.
                 for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
                 error = "--video-preset: " + quoted(v) + " is not one of " + list;
                 return false;
             }
             o.video_preset = v;
             return true;
         }},
        {"--video-from", "MS", "record from MS ms of emulated time on (the picture shown then first)",
         [](Options& o, const std::string& v, std::string& error) {
             // Stored directly as a plain number, so the value alone does not tell whether the
             // option was given; parse_options looks that up in its list of given names.
             return option_ms("--video-from", v, o.video_from_ms, error);
         }},
        {"--video-until", "MS", "record until MS ms of emulated time (the run goes on)",
         [](Options& o, const std::string& v, std::string& error) {
             // Assigned only after a good parse, because parse_options takes a set video_until_ms
             // as a request and compares it with video_from_ms.
             uint64_t ms = 0;
             return option_ms("--video-until", v, ms, error) && (o.video_until_ms = ms, true);
         }},
        {"--quiet", nullptr, "no progress line on a terminal for a headless --until run",
         [](Options& o, const std::string&, std::string&) { return o.quiet = true; }},
        {"--opl", "NAME", "OPL2 emulator: " + opl_names() + " (default " + default_chip_emulator() + ")",
         [](Options& o, const std::string& v, std::string& error) {
             // Handled before the emulator names, and leaves opl_emulator alone. With --opl given
             // twice the last one wins, which is why the other branch sets opl back to true.
             if (v == "none") {
                 o.machine.opl = false;
             } else if (known_chip_emulator(v)) {
                 o.machine.opl = true;
                 o.machine.opl_emulator = v;
             } else {
                 error = "--opl: unknown emulator " + quoted(v) + " (one of " + opl_names() + ")";
                 return false;
             }
             return true;
         }},
        {"--no-mouse", nullptr, "no mouse driver",
         [](Options& o, const std::string&, std::string&) { return !(o.machine.mouse = false); }},
        {"--memory", "KB",
         "conventional memory free for the program, 0 to 640 (default 560); more than 572 gives 572, "
         "all there is above the program's code",
         [](Options& o, const std::string& v, std::string& error) {
             uint64_t kb = 0;
             if (!parse_whole_number(v, max_memory_kb, kb)) {
                 error = "--memory: " + quoted(v) + " is not a size in KB from 0 to 640";
                 return false;
             }
             o.machine.memory_kb = uint32_t(kb);
             return true;
         }},
        {"--speed", "X", "emulated speed factor, 0.01 to 1000 (default 1)",
         [](Options& o, const std::string& v, std::string& error) {
             double s = 0;
             // Both limits are included. A sign is refused by parse_decimal already, so the range
             // test only sees values from 0 up.
             if (!parse_decimal(v, s) || s < min_speed || s > max_speed) {
                 error = "--speed: " + quoted(v) + " is not a factor from 0.01 to 1000";
                 return false;
             }
             o.machine.speed = s;
             return true;
         }},
        {"--help", nullptr, "show this and exit", nullptr},
        {"--version", nullptr, "show the version and exit", nullptr},
    };
    return table;
}

// Returns nullptr for a name that is not the launcher's, which parse_options uses to pass the
// argument on to the program.
const OptionRow* find_option(std::string_view name) {
    for (const OptionRow& s : option_table())
        if (name == s.name) return &s;
    return nullptr;
}

}  // namespace

bool parse_ms(std::string_view s, uint64_t& out) { return parse_whole_number(s, max_time_ms, out); }

bool parse_whole_number(std::string_view s, uint64_t max, uint64_t& out) {
    // Insists on a digit first, so an empty string, a sign or a leading blank is refused before
    // anything is converted.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    const char* end = s.data() + s.size();
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), end, v);
    // All three tests are needed: ec catches a number too large for 64 bits, p != end catches
    // trailing text as in "12x", and the last one applies the caller's limit, which is itself
    // allowed. `out` is written only after all have passed.
    if (ec != std::errc() || p != end || v > max) return false;
    out = v;
    return true;
}

bool parse_decimal(std::string_view s, double& out) {
    // strtod by itself would accept leading blanks, a sign, "inf" and "nan"; requiring a digit or
    // a point first keeps them out.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return false;
    // strtod, not from_chars: the web build's C++ library has no from_chars for floating point.
    // The hexadecimal forms that only strtod reads are refused.
    if (s.find_first_of("xXpP") != std::string_view::npos) return false;
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string text(s);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // The end test refuses trailing text as in "1.5s", and also a lone ".", where strtod converts
    // nothing and leaves `end` at the start.
    if (errno == ERANGE || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Makes a value printable on one line. `most` counts bytes of the input, not of the result: "abcd"
// with most 2 gives ab followed by three dots, while a value of exactly `most` bytes gets no dots.
std::string escaped(std::string_view value, size_t most) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (i == most) {
            out += "...";
            break;
        }
        // As unsigned, bytes from 0x80 up, such as those of UTF-8 text, do not compare as
        // negative; they pass through unchanged instead of being taken for control characters.
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\' || c == '"')
            out += {'\\', char(c)};
        else if (c < 0x20 || c == 0x7F) {
            // The two halves of the byte index the digits: 0x1b gives hex[1] and hex[11], written
            // as \x1b.
            static const char hex[] = "0123456789abcdef";
            out += {'\\', 'x', hex[c >> 4], hex[c & 15]};
        } else
            out += char(c);
    }
    return out;
}

// For a whole message, not a value: only control characters are escaped. Backslashes and quotes
// stay, so text that quoted() already escaped inside the message is not escaped a second time.
std::string one_line(std::string_view message) {
    std::string out;
    for (char c : message) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F)
            out += c;
        else
            out += escaped(std::string_view(&c, 1));
    }
    return out;
}

// Gives no length of its own, so the default limit of escaped() applies and a long value is cut
// inside the quotes.
std::string quoted(std::string_view value) {
    std::string out(1, '"');
    out += escaped(value);
    out += '"';
    return out;
}

namespace {

// A --keys file (@FILE): the same entries, separated by commas or line ends; empty lines count
// for nothing. At most this many bytes (100000 presses fit many times over).
constexpr size_t max_keys_file = 16 * 1024 * 1024;

// Appends to `text`, so the caller must pass it empty: the size limit is tested on the whole
// string.
bool read_keys_file(const std::string& path, std::string& text, std::string& error) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "--keys: cannot read " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // The loop below stops once the text is past the limit, so a huge or endless file costs at
    // most about one buffer more than max_keys_file. The size test after it then refuses the file.
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= max_keys_file) text.append(buf, n);
    // Must be read before fclose, after which the stream may no longer be used.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad || text.size() > max_keys_file) {
        error = "--keys: " + quoted(path) + (bad ? " could not be read" : " is larger than 16 MB");
        return false;
    }
    // Line ends become commas, so one parser serves the file and the command line. A CR LF pair
    // gives two commas with an empty entry between them, which parse_key_list skips when in_file
    // is set.
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ',';
    return true;
}

// Used to tell the two meanings of '@' apart: in "@500:a" the part before the colon is all digits,
// so it is a time, while "@keys.txt" is a file. "@500" without a colon counts as a time too, and
// is then refused as incomplete.
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool parse_key_list(std::string_view list, std::vector<ScriptKey>& out, std::string& error,
                    std::vector<std::string>* files, bool in_file) {
    // Starts with the presses already in `out`, so the limit holds over several --keys options and
    // over files.
    uint64_t presses = 0;
    for (const ScriptKey& k : out) presses += k.count;
    // Entries gather here and reach `out` only at the end, so a list with a bad entry adds nothing
    // to it.
    std::vector<ScriptKey> keys;
    size_t pos = 0;
    while (true) {
        const size_t comma = list.find(',', pos);
        const std::string_view item =
            list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        if (item.empty() && in_file) {
            // Inside a file an empty line is nothing.
            if (comma == std::string_view::npos) break;
            pos = comma + 1;
            continue;
        }
        // On the command line an empty entry, as in "a,,b" or after a trailing comma, is taken for
        // a mistake, unlike in a file.
        if (item.empty()) {
            error = "--keys: empty entry in " + quoted(list);
            return false;
        }
        // @FILE: the entries written in FILE (what --record-keys writes); not inside a file.
        if (!in_file && item.size() > 1 && item[0] == '@' && !all_digits(item.substr(1, item.find(':') - 1))) {
            const std::string path(item.substr(1));
            std::string text;
            if (!read_keys_file(path, text, error)) return false;
            // The nested call gets a copy of everything read so far, so its own count starts from
            // the right total and the limit covers what came before the file.
            std::vector<ScriptKey> from_file = out;
            from_file.insert(from_file.end(), keys.begin(), keys.end());
            // Marks where the file's entries begin: with 3 entries in `out` and 2 in `keys` it is
            // 5, and only those from index 5 on are taken over below.
            const size_t before = from_file.size();
            // With in_file true an @FILE entry inside the file is not opened but read as @MS:KEY
            // and refused, so files cannot include each other or themselves.
            if (!parse_key_list(text, from_file, error, nullptr, true)) return false;
            // Needs no limit test here: the nested call has already checked the same total.
            for (size_t i = before; i < from_file.size(); ++i) presses += from_file[i].count;
            keys.insert(keys.end(), from_file.begin() + long(before), from_file.end());
            if (files) files->push_back(path);
            if (comma == std::string_view::npos) break;
            pos = comma + 1;
            continue;
        }
        ScriptKey k;
        std::string_view name = item;
        // @MS:KEY (a lone "@" is the key of that character).
        if (name.size() > 1 && name[0] == '@') {
            // The first colon ends the time, so the colon key itself can be timed: "@500::" has it
            // at index 4 and leaves ":" as the name.
            const size_t colon = name.find(':');
            if (colon == std::string_view::npos || !parse_ms(name.substr(1, colon - 1), k.ms)) {
                error =
                    "--keys: " + quoted(item) + " is not @MS:KEY (MS from 0 to " + std::to_string(max_time_ms) + ")";
                return false;
            }
            k.timed = true;
            name = name.substr(colon + 1);
        }
        // KEY*N (the last '*' with a count behind it; "*" alone is a key).
        uint64_t count = 1;
        // Searching from the end lets the star key be repeated: "**5" splits at index 1 into "*"
        // and 5. A star at index 0 is left as part of the name, which makes "*" alone a key.
        const size_t star = name.rfind('*');
        if (star != std::string_view::npos && star > 0) {
            // A star with nothing behind it, as in "a*", fails here, since an empty count is not a
            // number.
            if (!parse_whole_number(name.substr(star + 1), max_repeat, count) || count == 0) {
                error = "--keys: bad repeat count in " + quoted(item) + " (1 to 100000)";
                return false;
            }
            name = name.substr(0, star);
        }
        const auto key = key_from_name(name);
        if (!key) {
            error = "--keys: unknown key " + quoted(name);
            return false;
        }
        // The sum cannot wrap: one entry adds at most max_repeat, and the total is tested after
        // each addition.
        presses += count;
        if (presses > max_key_presses) {
            error = "--keys: more than 100000 key presses in all";
            return false;
        }
        k.key = *key;
        k.count = uint32_t(count);
        keys.push_back(k);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    // The single place where `out` changes, reached only when every entry was good.
    out.insert(out.end(), keys.begin(), keys.end());
    return true;
}

}  // namespace

// The entry point for a list from the command line, where @FILE is allowed. `files` may be nullptr
// when the caller does not need the paths.
bool parse_keys(std::string_view list, std::vector<ScriptKey>& out, std::string& error,
                std::vector<std::string>* files) {
    return parse_key_list(list, out, error, files, false);
}

// Scans the arguments once from left to right, then checks how the options fit together. The first
// bad argument ends the scan, so an error beats --help wherever it stands; --help in turn beats
// --version, and both skip the checks between options.
Parsed parse_options(const std::vector<std::string>& args, const ProgramInfo& info, Options& out, std::string& error) {
    bool help = false, version = false;
    std::vector<std::string> given;  // the launcher's options on the command line
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // What follows goes to the program untouched, even if it looks like an option. It is added
        // behind the words already collected, so the DOS command line keeps its order.
        if (a == "--") {
            out.machine.args.insert(out.machine.args.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        // --name=value or --name value, for the launcher's options and the program's alike.
        std::string name = a, inline_value;
        bool has_inline = false;
        // Only arguments that begin with "--" are split; a word such as "x=1" stays whole for the
        // DOS command line. The split is at the first '=', so --wav=a=b.wav gives the value
        // "a=b.wav".
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                inline_value = a.substr(eq + 1);
                has_inline = true;
            }
        }
        // The launcher's table comes first, so a program's extra option with the same name would
        // not be reached.
        if (const OptionRow* s = find_option(name)) {
            std::string v;
            if (!s->arg) {
                if (has_inline) {
                    error = name + " takes no value";
                    return Parsed::Error;
                }
            } else if (has_inline) {
                v = inline_value;
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value whatever it looks like, even with
                // leading dashes; the increment keeps the loop from reading it again.
                v = args[++i];
            } else {
                error = name + " needs a value";
                return Parsed::Error;
            }
            given.push_back(name);
            // --help and --version must be caught before the setter call: their `set` is empty,
            // and calling an empty std::function throws.
            if (name == "--help")
                help = true;
            else if (name == "--version")
                version = true;
            else if (!s->set(out, v, error))
                return Parsed::Error;
            continue;
        }
        // The hook is also offered plain words, not just names with dashes. Its result is negative
        // for an error, 0 when the argument is not the program's, and otherwise the number of
        // arguments used, the option itself included.
        if (info.extra_option) {
            // The program sees --name=value as --name followed by value.
            std::vector<std::string> split;
            const std::vector<std::string>* view = &args;
            if (has_inline) {
                // Rebuilds the list with the inline value as an argument of its own. The name
                // lands at index i again, so the same index serves both views; later arguments are
                // left out, as the value is already there.
                split.assign(args.begin(), args.begin() + long(i));
                split.push_back(name);
                split.push_back(inline_value);
                view = &split;
            }
            const int taken = info.extra_option(*view, i, error);
            if (taken < 0) return Parsed::Error;
            // The program used only the name, so the text after '=' would be lost without a word.
            if (taken == 1 && has_inline) {
                error = name + " takes no value";
                return Parsed::Error;
            }
            if (taken > 0) {
                // The loop's own ++i accounts for one argument, hence the -1. "--level 3" with 2
                // taken moves i by 1, while "--level=3" with 2 taken moves it by 0, since both
                // parts are one argument on the real command line.
                i += size_t(taken) - 1 - (has_inline ? 1 : 0);
                continue;
            }
        }
        // Only a double dash makes an unknown option an error; a word such as "-x" or "/x" goes on
        // to the DOS program.
        if (a.rfind("--", 0) == 0) {
            error = "unknown option " + escaped(name) + " (see --help)";
            return Parsed::Error;
        }
        out.machine.args.push_back(a);
    }
    if (help) return Parsed::Help;
    if (version) return Parsed::Version;
    // An option that would change nothing is a mistake on the command line, not a silence.
    auto was_given = [&given](const char* name) { return std::find(given.begin(), given.end(), name) != given.end(); };
    // Depends on `headless`, so it has to wait until the scan is over: --headless may come after
    // the video options.
    const bool window = info.window && !out.headless;  // Ctrl+F12 records as --video would
    for (const char* name : {"--video-scale", "--video-rate", "--video-square", "--video-crf", "--video-preset"}) {
        if (was_given(name) && out.video.empty() && !window) {
            error = std::string(name) + " needs --video";
            return Parsed::Error;
        }
    }
    for (const char* name : {"--video-from", "--video-until"}) {  // --video's alone, not Ctrl+F12's
        if (was_given(name) && out.video.empty()) {
            error = std::string(name) + " needs --video";
            return Parsed::Error;
        }
    }
    // Equal times are refused too: from 500 until 500 leaves nothing to record.
    if (out.video_until_ms && *out.video_until_ms <= out.video_from_ms) {
        error = "--video-until: " + std::to_string(*out.video_until_ms) + " is not after --video-from " +
                std::to_string(out.video_from_ms);
        return Parsed::Error;
    }
    // An empty digest name surely means --digest was not given, because its setter refuses an
    // empty value.
    if (was_given("--digest-parts") && out.digest.empty()) {
        error = "--digest-parts needs --digest";
        return Parsed::Error;
    }
    return Parsed::Run;
}

// Gives the forms that --help shows, such as "--until MS" or "--headless", from the same rows and
// in the same order.
std::vector<std::string> option_synopses() {
    std::vector<std::string> out;
    for (const OptionRow& s : option_table())
        out.push_back(std::string(s.name) + (s.arg ? std::string(" ") + s.arg : ""));
    return out;
}

namespace {

// `text` in lines of at most help_width columns, broken at its blanks: the first line after
// `first` (whose last line it continues), the others after `indent` blanks.
std::string flowed(std::string_view text, const std::string& first, size_t indent) {
    constexpr size_t help_width = 80;
    std::string out = first;
    // The column is counted from the last line break in `first`, so an option on a line of its own
    // does not add to the width of the text below it.
    size_t col = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    // While this is false no break is made, so a word longer than the line stands alone instead of
    // leaving an empty line before it.
    bool words = false;  // on the line being made
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        // find gives npos for the last word; the minimum turns that into the end of the text.
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view word = text.substr(pos, end - pos);
        // The 1 is the blank before the word. At column 74 a word of 5 ends at exactly 80 and
        // stays; one of 6 would reach 81 and goes to the next line.
        if (words && col + 1 + word.size() > help_width) {
            out += "\n" + std::string(indent, ' ');
            col = indent;
            words = false;
        }
        if (words) out += ' ', ++col;
        out += word;
        col += word.size();
        words = true;
        pos = end;
    }
    return out + "\n";
}

// Where the help texts start, and their indent on the following lines.
constexpr size_t usage_column = 22;

}  // namespace

std::string usage_item(std::string_view option, std::string_view text) {
    // "--record-keys FILE" comes to 20 columns with the indent, so exactly two blanks reach column
    // 22. "--video-preset NAME" comes to 21, which leaves too few, so its text starts on the next
    // line.
    std::string left = "  " + std::string(option);
    // At least two blanks between an option and its text, as help2man reads an item.
    left += left.size() + 2 <= usage_column ? std::string(usage_column - left.size(), ' ')
                                            : "\n" + std::string(usage_column, ' ');
    return flowed(text, left, usage_column);
}

// Runs of blanks in the text become one, since flowed() puts the words together anew.
std::string usage_paragraph(std::string_view text) { return flowed(text, "", 0); }

std::string usage(const ProgramInfo& info) {
    std::string u;
    u += std::string("Usage: ") + info.name + " [OPTION]... [--] [DOS ARGUMENT]...\n";
    // One line, never broken: the manual page takes its NAME from it (man/make_man.py); with the
    // name it fits in 80 columns, as the rest does (tests/packaging/check_man_page.py).
    if (info.summary && *info.summary) u += std::string(info.name) + ": " + info.summary + "\n";
    u += "Runs on an emulated PC with a VGA and an OPL2 (AdLib) chip";
    u += info.window ? ", in a window.\n" : ", with sound only.\n";
    u += "\nOptions (a value goes after the option or after '=': --until 500, --until=500;\n"
         "a time MS is at most " +
         std::to_string(max_time_ms) + ", about 115 days):\n";
    // Walks the table that the parser uses, so a new row shows up in the help without a change
    // here.
    for (const OptionRow& s : option_table())
        u += usage_item(std::string(s.name) + (s.arg ? std::string(" ") + s.arg : ""), s.help);
    if (info.window) {
        const std::string n = info.name;
        u +=
            "\nKeys of the window itself (they do not reach the PC; MS is the emulated time):\n" +
            usage_item("F12", "a snapshot, " + n + "-MS.png in --shot-dir") +
            usage_item("Ctrl+F12", "start or stop a recording, " + n + "-MS.mkv in --shot-dir (or of --video's kind)") +
            usage_item("Pause", "hold the machine, and again to go on") + usage_item("Alt+Enter", "fullscreen or not");
    }
    // Added as it is, not flowed, so the program must supply its own line breaks and indents, for
    // which usage_item and usage_paragraph can be used.
    if (!info.extra_usage.empty()) u += "\n" + info.extra_usage;
    u += "\nAnything else, and everything after a lone --, is the program's DOS\n"
         "command line.\n"
         "\nExit status:\n"
         "  N    the program's own exit code N, when it ended by itself;\n"
         "  1    the host could not do what was asked (no display, a file that could not\n"
         "       be written, also by F12 or Ctrl+F12, standard output failed or is a\n"
         "       closed pipe, out of memory);\n"
         "  2    a bad option or argument, outputs that are one file or an input, a shot\n"
         "       directory that cannot be made (nothing is written);\n"
         "  124  --until switched the machine off;\n"
         "  125  headless, the program waited for a key that --keys does not give;\n"
         "  129, 130, 143  stopped by SIGHUP, Ctrl+C (SIGINT), SIGTERM, the files\n"
         "       complete; a second such signal ends the process at once, with the\n"
         "       same status;\n"
         "  137  killed by SIGKILL: the files hold what was written;\n"
         "  0    the window was closed.\n";
    return u;
}

}  // namespace host
