/*
 * Turns the text of a register script into a list of commands, or into one message saying why it
 * cannot be read. load_script reads the file within a size limit and hands the text to
 * parse_script, which cuts it into lines. For each line read_line drops the comment, splits the
 * rest into words, looks the first one up in the syntax table and has a LineReader check the
 * arguments. The first bad line ends the reading and empties the command list, so a failed parse
 * leaves nothing to run.
 */
#include "script.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace vga_script {
namespace {

struct Syntax {
    const char* name;
    Op op;
    const char* usage;  // the arguments, as a message shows them
};

// Names must be in lower case here, since read_line compares them with the lowered first word. All
// three waits share one row: its op only leads to the wait branch, where the second word picks the
// real one.
constexpr Syntax syntax_table[] = {
    {"out", Op::Out, "PORT VALUE"},
    {"outw", Op::OutW, "PORT VALUE"},
    {"in", Op::In, "PORT"},
    {"int10", Op::Int10, "AX [BX]"},
    {"write", Op::Write, "OFFSET VALUE [VALUE ...]"},
    {"read", Op::Read, "OFFSET"},
    {"fill", Op::Fill, "OFFSET COUNT VALUE"},
    {"wait", Op::WaitRetrace, "retrace | display | ms N"},
};

// A word as a message quotes it: bytes that would not print are shown as '?', and a long word
// is cut, so that the message stays one short line.
std::string cut(std::string_view w) {
    // Counted in bytes: a word of 40 is shown whole, one of 41 loses its last byte and gains
    // "...".
    constexpr size_t most = 40;
    std::string out;
    for (size_t i = 0; i < w.size() && i < most; ++i) out += (w[i] >= 0x20 && w[i] < 0x7F) ? w[i] : '?';
    return out + (w.size() > most ? "..." : "");
}
std::string quoted(std::string_view w) {
    std::string out(1, '\'');
    out += cut(w);
    out += '\'';
    return out;
}

// A file name in a message: control bytes escaped, so that the message stays one line.
std::string shown_name(const std::string& path) {
    std::string out;
    for (char c : path) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
        // below; as unsigned they go through unchanged, so UTF-8 names stay readable. A tab
        // becomes \x09.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (u < 0x20 || u == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            out += {'\\', 'x', hex[u >> 4], hex[u & 15]};
        } else
            out += c;
    }
    return out;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Splits a line (comment already removed) into words separated by blanks and tabs.
std::vector<std::string_view> words_of(std::string_view line) {
    // The words are views into the caller's text, which must outlive them.
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Blanks at the end of the line leave i == start, which must not count as an empty word.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Decimal or 0x hex, no sign; nullopt when the word is not such a number or exceeds 32 bits.
std::optional<uint32_t> number_of(std::string_view w) {
    int base = 10;
    // A bare "0x" has only two characters, stays decimal and is refused at the 'x'.
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        base = 16;
        w.remove_prefix(2);
    }
    if (w.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : w) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Testing after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot wrap however long the word is. 4294967295 passes; 4294967296 fails on
        // its last digit.
        if (v > 0xFFFF'FFFFull) return std::nullopt;
    }
    return static_cast<uint32_t>(v);
}

// One line's reading: either a command, nothing (blank or comment), or a reason.
struct LineResult {
    std::optional<Command> command;
    std::string error;
};

// Gives checked access to the words of one line and keeps the reason when an argument is refused.
// It needs at least the command word: with no words arg_count would wrap round to a huge number.
class LineReader {
public:
    explicit LineReader(std::vector<std::string_view> words) : words_(std::move(words)) {}

    // The argument at `i` (counted after the command word) as a number of at most `max`.
    bool arg(size_t i, const char* what, uint32_t max, uint32_t& out) {
        // There is no bounds check here: read_line compares the argument count before it asks for
        // an argument.
        std::string_view w = words_[i + 1];
        std::optional<uint32_t> v = number_of(w);
        if (!v) {
            error = std::string(what) + " " + quoted(w) + " is not a number (decimal or 0x hex)";
            return false;
        }
        if (*v > max) {
            std::ostringstream m;
            m << what << " " << cut(w) << " is out of range (at most ";
            // The two register-width limits are shown in hex, other limits in decimal.
            if (max == 0xFF || max == 0xFFFF)
                m << "0x" << std::hex << std::uppercase << max;
            else
                m << max;
            m << ")";
            error = m.str();
            return false;
        }
        // Written only on success, so after a refusal the caller's variable keeps its earlier
        // value.
        out = *v;
        return true;
    }
    size_t arg_count() const { return words_.size() - 1; }
    std::string_view word(size_t i) const { return words_[i]; }

    std::string error;

private:
    std::vector<std::string_view> words_;
};

// Reads one line without knowing its number; parse_script adds file and line to the error or the
// command. A blank or comment line gives neither, which is not a failure.
LineResult read_line(std::string_view line) {
    LineResult r;
    // A '#' cuts the line even inside a word: "out 0x3C8 5#red" writes 5.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    // The carriage return of a CRLF file is not a blank to words_of and would otherwise stick to
    // the last word, making "5" no number.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> words = words_of(line);
    if (words.empty()) return r;

    std::string name = lower(words[0]);
    const Syntax* syn = nullptr;
    for (const Syntax& s : syntax_table) {
        if (name == s.name) syn = &s;
    }
    if (!syn) {
        r.error = "unknown command " + quoted(words[0]) + " (out, outw, in, int10, write, read, fill, wait)";
        return r;
    }

    LineReader in(std::move(words));
    const size_t n = in.arg_count();
    Command c;
    c.op = syn->op;
    auto wrong_count = [&] {
        r.error = std::string(syn->name) + " expects " + syn->usage + ", got " + std::to_string(n) +
                  (n == 1 ? " argument" : " arguments");
    };
    uint32_t a = 0, b = 0, v = 0;
    bool good = true;
    switch (syn->op) {
    case Op::Out:
    case Op::OutW:
        if (n != 2) {
            wrong_count();
            return r;
        }
        // && stops at the first refused argument, so the message names the leftmost one. "out
        // 0x3C8 0x100" gives "out: VALUE 0x100 is out of range (at most 0xFF)", while outw accepts
        // that value.
        good = in.arg(0, "PORT", 0xFFFF, a) && in.arg(1, "VALUE", syn->op == Op::Out ? 0xFF : 0xFFFF, b);
        c.port = static_cast<uint16_t>(a);
        c.value = static_cast<uint16_t>(b);
        break;
    case Op::In:
        if (n != 1) {
            wrong_count();
            return r;
        }
        good = in.arg(0, "PORT", 0xFFFF, a);
        c.port = static_cast<uint16_t>(a);
        break;
    case Op::Int10:
        if (n < 1 || n > 2) {
            wrong_count();
            return r;
        }
        // Without a second argument b is still 0, so BX is 0.
        good = in.arg(0, "AX", 0xFFFF, a) && (n < 2 || in.arg(1, "BX", 0xFFFF, b));
        c.ax = static_cast<uint16_t>(a);
        c.bx = static_cast<uint16_t>(b);
        break;
    case Op::Write:
        if (n < 2) {
            wrong_count();
            return r;
        }
        good = in.arg(0, "OFFSET", 0xFFFF, a);
        c.offset = static_cast<uint16_t>(a);
        for (size_t i = 1; good && i < n; ++i) {
            good = in.arg(i, "VALUE", 0xFF, v);
            // On a refused value this pushes a stale number, which does no harm: the loop ends and
            // the command is dropped below.
            c.bytes.push_back(static_cast<uint8_t>(v));
        }
        break;
    case Op::Read:
        if (n != 1) {
            wrong_count();
            return r;
        }
        good = in.arg(0, "OFFSET", 0xFFFF, a);
        c.offset = static_cast<uint16_t>(a);
        break;
    case Op::Fill:
        if (n != 3) {
            wrong_count();
            return r;
        }
        good = in.arg(0, "OFFSET", 0xFFFF, a) && in.arg(1, "COUNT", max_fill_count, b) && in.arg(2, "VALUE", 0xFF, v);
        c.offset = static_cast<uint16_t>(a);
        c.count = b;
        c.value = static_cast<uint16_t>(v);
        break;
    case Op::WaitRetrace:
    case Op::WaitDisplay:
    case Op::WaitMs: {
        // word() counts the command word and arg() does not, so word(1) is the kind of wait and
        // arg(1), further down, is the N after "ms".
        std::string kind = n >= 1 ? lower(in.word(1)) : std::string();
        if (kind == "retrace" || kind == "display") {
            if (n != 1) {
                wrong_count();
                return r;
            }
            c.op = kind == "retrace" ? Op::WaitRetrace : Op::WaitDisplay;
        } else if (kind == "ms") {
            if (n != 2) {
                r.error = "wait ms expects N (milliseconds)";
                return r;
            }
            c.op = Op::WaitMs;
            good = in.arg(1, "N", max_wait_ms, a);
            c.count = a;
        } else if (n == 0) {
            wrong_count();
            return r;
        } else {
            r.error = "unknown wait " + quoted(in.word(1)) + " (retrace, display or ms N)";
            return r;
        }
        break;
    }
    }
    if (!good) {
        r.error = std::string(syn->name) + ": " + in.error;
        return r;
    }
    r.command = std::move(c);
    return r;
}

}  // namespace

// Gives the name as a script writes it, both words for a wait; run_script puts it into its timeout
// message.
const char* op_name(Op op) {
    switch (op) {
    case Op::Out: return "out";
    case Op::OutW: return "outw";
    case Op::In: return "in";
    case Op::Int10: return "int10";
    case Op::Write: return "write";
    case Op::Read: return "read";
    case Op::Fill: return "fill";
    case Op::WaitRetrace: return "wait retrace";
    case Op::WaitDisplay: return "wait display";
    case Op::WaitMs: return "wait ms";
    }
    return "?";
}

ParseResult parse_script(std::string_view text, const std::string& file) {
    ParseResult result;
    result.script.file = file;
    int line_no = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a newline runs to the end of the text; pos then lands past the end
        // and stops the loop. A final newline adds no extra empty line.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++line_no;
        // Measured on the raw line, so comments and a carriage return count towards the limit.
        if (line.size() > max_line_bytes) {
            result.script.commands.clear();
            result.error = file + ":" + std::to_string(line_no) + ": the line is longer than " +
                           std::to_string(max_line_bytes) + " bytes";
            return result;
        }
        LineResult lr = read_line(line);
        if (!lr.error.empty()) {
            result.script.commands.clear();
            result.error = file + ":" + std::to_string(line_no) + ": " + lr.error;
            return result;
        }
        if (lr.command) {
            lr.command->line = line_no;
            result.script.commands.push_back(std::move(*lr.command));
        }
    }
    // Reached only when every line was read; a text without commands also succeeds, with an empty
    // list.
    result.ok = true;
    return result;
}

ParseResult load_script(const std::string& path) {
    // The escaped name is for messages and the script's file field; opening the file needs the
    // untouched path.
    const std::string name = shown_name(path);
    auto unreadable = [&](const std::string& why) {
        ParseResult r;
        r.error = name + ": cannot read the script: " + why;
        r.unreadable = true;
        return r;
    };
    std::error_code ec;
    // Asked first because some systems let a directory be opened and fail only on reading. If the
    // query itself fails it returns false, and the open below reports the reason.
    if (std::filesystem::is_directory(path, ec)) return unreadable("it is a directory");
    std::ifstream f(path, std::ios::binary);
    if (!f) return unreadable(std::strerror(errno));
    // One byte more than a script may have tells a larger file, and nothing beyond it is read,
    // so that a device or a pipe without end cannot keep the tool reading.
    std::string text(max_script_bytes + 1, '\0');
    f.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer sets eof and fail, which is the normal case; only bad means a
    // real read error.
    if (f.bad()) return unreadable(std::strerror(errno));
    text.resize(size_t(f.gcount()));
    if (text.size() > max_script_bytes) return unreadable("larger than " + std::to_string(max_script_bytes) + " bytes");
    return parse_script(text, name);
}

}  // namespace vga_script
