/*
 * Checks and escapes byte strings for a terminal or JSON. The escaping functions and valid_utf8()
 * step through the text with utf8_at(), which decodes one character or reports 0, and the caller
 * then decides what becomes of the bad byte. The column functions do not validate: they count the
 * bytes that are not UTF-8 continuation bytes.
 */
#include "text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point, or 0 when none starts there.
size_t utf8_at(std::string_view s, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // C0 and C1 could only begin overlong forms, and F5 and up would pass U+10FFFF, so neither is
    // a lead byte here.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; k++) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // Smallest code point that needs n bytes, indexed by n. E2 82 AC gives 0x20AC and passes; E0
    // 80 AF gives 0x2F, below 0x800, and is refused as overlong.
    const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string terminal_text(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t n = utf8_at(s, i, cp);
        const bool shown = n > 0 && cp != '\\' && cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0);
        if (shown) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        if (s[i] == '\\') {
            out += "\\\\";
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", static_cast<unsigned char>(s[i]));
            out += esc;
        }
        // Only one byte is consumed, so a C1 control such as C2 85 comes out as \xc2 and then, its
        // second byte being invalid alone, \x85.
        i++;
    }
    return out;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t n = utf8_at(s, i, cp);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string json_text(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t n = utf8_at(s, i, cp);
        if (!n) {
            // One replacement for each bad byte, not for each run of them.
            out += "\\ufffd";
            i++;
            continue;
        }
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp < 0x20 || cp == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(cp));
            out += esc;
        } else {
            out.append(s.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
}

size_t text_columns(std::string_view s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string cut_to_columns(std::string_view s, size_t columns) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // The cut waits for the start of the next character, so the continuation bytes of the last
        // one kept stay with it.
        if (n == columns) return std::string(s.substr(0, i));
        n++;
    }
    return std::string(s);
}

std::string json_bytes(std::string_view s) {
    std::string out = "[";
    for (size_t i = 0; i < s.size(); i++) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(s[i]));
    }
    return out + "]";
}
