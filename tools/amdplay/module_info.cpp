/*
 * Turns a module image into a ModuleInfo and prints that as aligned text lines or as one JSON
 * object. module_info reads the text fields and instrument slots from the image and takes the song
 * report from measure_song; info_text and info_json then only format the result, so both show the
 * same run. Times stay in whole picoseconds until they are printed as samples, seconds or clock
 * text. Module text is reduced to printable ASCII once, in module_text, while the file name, which
 * comes from outside the module, goes through terminal_text or json_text.
 */
#include "module_info.h"

#include <cstdio>

#include "amd_player.h"
#include "text.h"

// Trims padding (zero, 0xFF, space) from the end only, so the same bytes inside the text survive:
// 41 00 42 20 00 gives A\x00B. A field of nothing but padding gives an empty string, which
// info_text shows as (none) or (no name).
std::string module_text(const uint8_t* bytes, size_t n) {
    while (n > 0 && (bytes[n - 1] == 0 || bytes[n - 1] == 0xFF || bytes[n - 1] == ' ')) n--;
    std::string out;
    for (size_t i = 0; i < n; i++) {
        const uint8_t b = bytes[i];
        // The backslash is doubled so that a real one in the module can't be mistaken for the
        // start of a \x escape.
        if (b == '\\') {
            out += "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", b);
            out += esc;
        }
    }
    return out;
}

ModuleInfo module_info(const std::string& file, const std::vector<uint8_t>& image, double speed) {
    ModuleInfo info;
    info.file = file;
    auto field = [&](size_t at, size_t n) {
        // A module always holds its whole header (load_module_file checks); stay safe anyway.
        if (at >= image.size()) return std::string();
        // The check above also keeps image.size() - at from wrapping round to a huge length.
        return module_text(image.data() + at, std::min(n, image.size() - at));
    };
    info.song = field(0, 24);
    info.author = field(24, 24);
    // Slots are numbered from 1, so slot 1 lies at amd_instruments_at itself. Unused slots are
    // left out, and the stored number keeps the gaps visible.
    for (int n = 1; n <= 26; n++) {
        const size_t at = amd_instruments_at + (n - 1) * sizeof(AmdInstrument);
        bool used = false;
        for (size_t i = 0; i < sizeof(AmdInstrument) && at + i < image.size(); i++) {
            const uint8_t b = image[at + i];
            // The first 23 bytes are the name, where padding doesn't count as use; after them any
            // nonzero byte does. A slot with a blank name but nonzero data is therefore listed,
            // with an empty name.
            used = used || (i < 23 ? b != 0 && b != 0xFF && b != ' ' : b != 0);
        }
        if (used) info.instruments.push_back({n, field(at, 23)});
    }
    info.song_run = measure_song(image, 1, speed);
    return info;
}

// Rounds up, so a started sample counts: 1.5 s at 3 Hz is 3 + 2 = 5. Whole seconds are multiplied
// apart from the rest because ps * rate would overflow 64 bits after about 7 minutes at 44100 Hz.
// The remainder's product fits for rates up to about 18 million.
uint64_t samples_in(uint64_t ps, uint32_t rate) {
    constexpr uint64_t ps_per_s = 1'000'000'000'000ull;
    return ps / ps_per_s * rate + ((ps % ps_per_s) * rate + ps_per_s - 1) / ps_per_s;
}

// Cuts to tenths rather than rounding, and minutes run on past 59: 75.49 s is 754 tenths, printed
// as 1:15.4.
std::string clock_text(uint64_t ps) {
    const uint64_t tenths = ps / 100'000'000'000ull;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llu:%02llu.%llu", static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60), static_cast<unsigned long long>(tenths % 10));
    return buf;
}

namespace {

// 1193182 Hz is the input clock of the PC's timer chip, which takes a divisor of 0 as 65536, about
// 18.2 Hz.
double rate_hz(uint16_t divisor) { return 1193182.0 / (divisor ? divisor : 65536); }

// Bytes from 0x80 up pass through unchanged, so the input must already be valid UTF-8; text from
// module_text is plain ASCII. Its escapes get their backslash doubled here, so a JSON reader gets
// back the same text that info_text prints.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c));
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The maximum is tested first, so it wins even if a loop was also found.
std::string ends_how(const SongReport& r) {
    return r.stop == SongStop::Maximum ? "maximum" : r.loop_found ? "loop" : "stop";
}

}  // namespace

std::string info_text(const ModuleInfo& info) {
    const SongReport& r = info.song_run;
    const AmdLayout& l = r.layout;
    std::string out;
    char buf[256];
    // Callers may pass buf itself as the value: it is copied into a temporary string before the
    // key overwrites buf.
    auto line = [&](const char* key, const std::string& value) {
        std::snprintf(buf, sizeof buf, "%-12s", key);
        out += buf + value + "\n";
    };
    line("file", terminal_text(info.file));
    line("song", info.song.empty() ? "(none)" : "\"" + info.song + "\"");
    line("author", info.author.empty() ? "(none)" : "\"" + info.author + "\"");
    std::snprintf(buf, sizeof buf, "%u", unsigned(l.orders));
    std::string orders = buf;
    // The header's figure is shown only when it differs from the layout's count; the tracks line
    // below does the same.
    if (l.song_length != l.orders) {
        std::snprintf(buf, sizeof buf, " (the header says %u)", unsigned(l.song_length));
        orders += buf;
    }
    line("orders", orders);
    line("patterns", std::to_string(l.patterns));
    std::string tracks = std::to_string(l.tracks_indexed) + " stored";
    if (l.track_count != l.tracks_indexed) tracks += " (the header says " + std::to_string(l.track_count) + ")";
    line("tracks", tracks);
    // Without a played row there is no first speed or divisor to report.
    if (r.rows > 0) {
        std::snprintf(buf, sizeof buf, "%u ticks a row at %.1f Hz (after the first row)", unsigned(r.first_speed),
                      rate_hz(r.first_divisor));
        line("speed", buf);
    } else {
        line("speed", "none: no row was played");
    }
    std::snprintf(buf, sizeof buf, "%s (%.3f s, %llu samples at %u Hz)%s", clock_text(r.end_ps).c_str(),
                  double(r.end_ps) / 1e12, static_cast<unsigned long long>(samples_in(r.end_ps, info.rate)),
                  unsigned(info.rate), r.stop == SongStop::Maximum ? ", no row came back: stopped at the maximum" : "");
    line("duration", buf + std::string(r.loop_found ? ": until the sound repeats" : ""));
    if (r.revisit_found) {
        std::snprintf(buf, sizeof buf, "%s (%.3f s): order %u, row %u played again (where tracker players end)",
                      clock_text(r.revisit_ps).c_str(), double(r.revisit_ps) / 1e12, unsigned(r.revisit_order),
                      unsigned(r.revisit_row));
        line("row again", buf);
    } else {
        line("row again", "none");
    }
    if (r.loop_found) {
        std::snprintf(buf, sizeof buf, "order %u, row %u, at %s", unsigned(r.loop_order), unsigned(r.loop_row),
                      clock_text(r.loop_ps).c_str());
        line("loop", buf);
    } else {
        line("loop", "none");
    }
    if (info.instruments.empty()) {
        line("instruments", "none");
    } else {
        out += "instruments\n";
        for (const auto& ins : info.instruments) {
            std::snprintf(buf, sizeof buf, "  %2d  ", ins.number);
            out += buf + (ins.name.empty() ? std::string("(no name)") : "\"" + ins.name + "\"") + "\n";
        }
    }
    return out;
}

// The keys stay the same for every module, with null where there is nothing to report; only
// file_bytes comes and goes, appearing when the file name isn't valid UTF-8.
std::string info_json(const ModuleInfo& info) {
    const SongReport& r = info.song_run;
    const AmdLayout& l = r.layout;
    char buf[512];
    std::string out = "{\"file\": " + json_text(info.file) +
                      (valid_utf8(info.file) ? "" : ", \"file_bytes\": " + json_bytes(info.file)) +
                      ", \"song\": " + json_string(info.song) + ", \"author\": " + json_string(info.author);
    std::snprintf(buf, sizeof buf,
                  ", \"orders\": %u, \"song_length\": %u, \"patterns\": %u, \"tracks\": %u, \"track_count\": %u",
                  unsigned(l.orders), unsigned(l.song_length), unsigned(l.patterns), unsigned(l.tracks_indexed),
                  unsigned(l.track_count));
    out += buf;
    if (r.rows > 0) {
        std::snprintf(buf, sizeof buf, ", \"speed\": %u, \"timer_hz\": %.4f", unsigned(r.first_speed),
                      rate_hz(r.first_divisor));
    } else {
        std::snprintf(buf, sizeof buf, ", \"speed\": null, \"timer_hz\": null");
    }
    out += buf;
    std::snprintf(buf, sizeof buf,
                  ", \"duration_s\": %.6f, \"duration_samples\": %llu, \"sample_rate\": %u, \"ends\": \"%s\"",
                  double(r.end_ps) / 1e12, static_cast<unsigned long long>(samples_in(r.end_ps, info.rate)),
                  unsigned(info.rate), ends_how(r).c_str());
    out += buf;
    if (r.loop_found) {
        std::snprintf(buf, sizeof buf, ", \"loop\": {\"order\": %u, \"row\": %u, \"time_s\": %.6f}",
                      unsigned(r.loop_order), unsigned(r.loop_row), double(r.loop_ps) / 1e12);
        out += buf;
    } else {
        out += ", \"loop\": null";
    }
    if (r.revisit_found) {
        std::snprintf(buf, sizeof buf, ", \"row_again\": {\"order\": %u, \"row\": %u, \"time_s\": %.6f}",
                      unsigned(r.revisit_order), unsigned(r.revisit_row), double(r.revisit_ps) / 1e12);
        out += buf;
    } else {
        out += ", \"row_again\": null";
    }
    out += ", \"instruments\": [";
    for (size_t i = 0; i < info.instruments.size(); i++) {
        if (i) out += ", ";
        out += "{\"number\": " + std::to_string(info.instruments[i].number) +
               ", \"name\": " + json_string(info.instruments[i].name) + "}";
    }
    return out + "]}";
}
