#include "options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "digest.h"
#include "opl2.h"

namespace host {

namespace {

constexpr uint32_t max_memory_kb = 640;
constexpr uint64_t max_ms = 1'000'000'000'000ull;  // far beyond any run; keeps ns in 64 bits
constexpr double max_speed = 1000.0;

bool parse_ms(std::string_view s, uint64_t& out) {
    if (s.empty()) return false;
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && out <= max_ms;
}

bool parse_count(std::string_view s, uint64_t& out) {
    return parse_ms(s, out) && out >= 1 && out <= 100000;
}

bool parse_double(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(out);
}

std::string opl_names() {
    std::string names;
    for (const auto& n : pc::Opl2::emulator_names()) names += n + ", ";
    return names + "none";
}

}  // namespace

bool parse_keys(std::string_view list, std::vector<ScriptKey>& out, std::string& error) {
    std::vector<ScriptKey> keys;
    size_t pos = 0;
    while (true) {
        const size_t comma = list.find(',', pos);
        const std::string_view item = list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        if (item.empty()) {
            error = "--keys: empty entry in \"" + std::string(list) + "\"";
            return false;
        }
        ScriptKey k;
        std::string_view name = item;
        // @MS:KEY (a lone "@" is the key of that character).
        if (name.size() > 1 && name[0] == '@') {
            const size_t colon = name.find(':');
            if (colon == std::string_view::npos || !parse_ms(name.substr(1, colon - 1), k.ms)) {
                error = "--keys: \"" + std::string(item) + "\" is not @MS:KEY";
                return false;
            }
            k.timed = true;
            name = name.substr(colon + 1);
        }
        // KEY*N (the last '*' with a count behind it; "*" alone is a key).
        uint64_t count = 1;
        const size_t star = name.rfind('*');
        if (star != std::string_view::npos && star > 0) {
            if (!parse_count(name.substr(star + 1), count)) {
                error = "--keys: bad repeat count in \"" + std::string(item) + "\"";
                return false;
            }
            name = name.substr(0, star);
        }
        const auto key = pc::Console::key_from_name(name);
        if (!key) {
            error = "--keys: unknown key \"" + std::string(name) + "\"";
            return false;
        }
        k.key = *key;
        for (uint64_t i = 0; i < count; ++i) keys.push_back(k);
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    out.insert(out.end(), keys.begin(), keys.end());
    return true;
}

Parsed parse_options(const std::vector<std::string>& args, const ProgramInfo& info, Options& out,
                     std::string& error) {
    bool help = false, version = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            out.dos_args.insert(out.dos_args.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        // --name=value or --name value.
        std::string name = a, inline_value;
        bool has_inline = false;
        if (a.rfind("--", 0) == 0) {
            const size_t eq = a.find('=');
            if (eq != std::string::npos) {
                name = a.substr(0, eq);
                inline_value = a.substr(eq + 1);
                has_inline = true;
            }
        }
        auto value = [&](std::string& v) {
            if (has_inline) {
                v = inline_value;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        auto flag = [&] {
            if (has_inline) {
                error = name + " takes no value";
                return false;
            }
            return true;
        };
        std::string v;
        if (name == "--headless") {
            if (!flag()) return Parsed::Error;
            out.headless = true;
        } else if (name == "--help") {
            if (!flag()) return Parsed::Error;
            help = true;
        } else if (name == "--version") {
            if (!flag()) return Parsed::Error;
            version = true;
        } else if (name == "--no-mouse") {
            if (!flag()) return Parsed::Error;
            out.mouse = false;
        } else if (name == "--until") {
            uint64_t ms = 0;
            if (!value(v)) return Parsed::Error;
            if (!parse_ms(v, ms)) {
                error = "--until: \"" + v + "\" is not a time in milliseconds";
                return Parsed::Error;
            }
            out.until_ms = ms;
        } else if (name == "--keys") {
            if (!value(v) || !parse_keys(v, out.keys, error)) return Parsed::Error;
        } else if (name == "--shot") {
            if (!value(v)) return Parsed::Error;
            size_t pos = 0;
            while (true) {
                const size_t comma = v.find(',', pos);
                const std::string item = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                uint64_t ms = 0;
                if (!parse_ms(item, ms)) {
                    error = "--shot: \"" + item + "\" is not a time in milliseconds";
                    return Parsed::Error;
                }
                out.shots_ms.push_back(ms);
                if (comma == std::string::npos) break;
                pos = comma + 1;
            }
        } else if (name == "--shot-dir") {
            if (!value(v)) return Parsed::Error;
            if (v.empty()) {
                error = "--shot-dir needs a directory";
                return Parsed::Error;
            }
            out.shot_dir = v;
        } else if (name == "--wav") {
            if (!value(v)) return Parsed::Error;
            if (v.empty()) {
                error = "--wav needs a file name";
                return Parsed::Error;
            }
            out.wav = v;
        } else if (name == "--digest") {
            if (!value(v)) return Parsed::Error;
            if (v.empty()) {
                error = "--digest needs a file name";
                return Parsed::Error;
            }
            out.digest = v;
        } else if (name == "--digest-parts") {
            if (!value(v)) return Parsed::Error;
            DigestParts parts;
            if (!parse_digest_parts(v, parts)) {
                error = "--digest-parts: \"" + v + "\" is not a list of bus, frames, sound (or none)";
                return Parsed::Error;
            }
            out.digest_parts = v;
        } else if (name == "--opl") {
            if (!value(v)) return Parsed::Error;
            if (v == "none") {
                out.opl = false;
            } else if (pc::Opl2::known_emulator(v)) {
                out.opl = true;
                out.opl_emulator = v;
            } else {
                error = "--opl: unknown emulator \"" + v + "\" (one of " + opl_names() + ")";
                return Parsed::Error;
            }
        } else if (name == "--memory") {
            uint64_t kb = 0;
            if (!value(v)) return Parsed::Error;
            if (!parse_ms(v, kb) || kb > max_memory_kb) {
                error = "--memory: \"" + v + "\" is not a size in KB from 0 to 640";
                return Parsed::Error;
            }
            out.memory_kb = uint32_t(kb);
        } else if (name == "--speed") {
            double s = 0;
            if (!value(v)) return Parsed::Error;
            if (!parse_double(v, s) || !(s > 0) || s > max_speed) {
                error = "--speed: \"" + v + "\" is not a factor above 0 and up to 1000";
                return Parsed::Error;
            }
            out.speed = s;
        } else {
            if (info.extra_option) {
                const int taken = info.extra_option(args, i, error);
                if (taken < 0) return Parsed::Error;
                if (taken > 0) {
                    i += size_t(taken) - 1;
                    continue;
                }
            }
            if (a.rfind("--", 0) == 0) {
                error = "unknown option " + name + " (see --help)";
                return Parsed::Error;
            }
            out.dos_args.push_back(a);
        }
    }
    if (help) return Parsed::Help;
    if (version) return Parsed::Version;
    return Parsed::Run;
}

std::string usage(const ProgramInfo& info) {
    std::string u;
    u += std::string("Usage: ") + info.name + " [OPTION]... [--] [DOS ARGUMENT]...\n";
    if (info.summary && *info.summary) u += std::string(info.name) + ": " + info.summary + "\n";
    u += "Runs on an emulated PC with a VGA and an OPL2 (AdLib) chip";
    u += info.window ? ", in a window.\n" : ", with sound only.\n";
    u += "\n";
    u += "  --headless          no window, no audio device; runs as fast as the host allows,\n"
         "                      the same options give the same pictures and sound every run\n"
         "  --until MS          switch the machine off at MS ms of emulated time (exit 124)\n"
         "  --keys LIST         key presses, comma-separated: @MS:KEY at MS ms, KEY when the\n"
         "                      program waits for a key, KEY*N N times; KEY is esc, space,\n"
         "                      enter, backspace, tab, up, down, left, right, f1..f12 or one\n"
         "                      printable character\n"
         "  --shot MS[,MS...]   write shot-MS.png (8-bit indexed, one pixel per displayed\n"
         "                      pixel) at the first vertical retrace at or after each MS\n"
         "  --shot-dir DIR      directory for the shots (default .)\n"
         "  --wav FILE          write everything the OPL2 sounded as 16-bit PCM WAV (RF64\n"
         "                      past 4 GB), or FLAC when FILE ends in .flac\n"
         "  --opl NAME          OPL2 emulator: " + opl_names() + " (default " +
         pc::Opl2::default_emulator() + ")\n"
         "  --digest FILE       write hashes of the whole run (bus accesses, pictures, sound,\n"
         "                      the end time and state) to FILE, to compare runs exactly\n"
         "  --digest-parts LIST\n"
         "                      what --digest covers: bus,frames,sound (default) or none\n"
         "  --no-mouse          no mouse driver\n"
         "  --memory KB         conventional memory free for the program (default 560)\n"
         "  --speed X           emulated speed factor (default 1)\n"
         "  --help              show this and exit\n"
         "  --version           show the version and exit\n";
    if (!info.extra_usage.empty()) u += "\n" + info.extra_usage;
    u += "\nAnything else, and everything after a lone --, is the program's DOS command line.\n"
         "Exit status: the program's own; 2 bad option; 124 --until reached; 125 waiting for a\n"
         "key that --keys does not give (headless); 130 interrupted; 0 window closed;\n"
         "1 host failure.\n";
    return u;
}

}  // namespace host
