// The register-script format of vga_script: one command per line, `#` starts a comment,
// numbers are decimal or 0x hex, blank lines are ignored.
//
//   out PORT VALUE                 8-bit output
//   outw PORT VALUE                16-bit output (low byte to PORT, high byte to PORT + 1)
//   in PORT                        8-bit input, value discarded
//   int10 AX [BX]                  BIOS video service with those registers
//   write OFFSET VALUE [VALUE ...] CPU writes of consecutive bytes into the 0xA000 window
//   read OFFSET                    one CPU read from the window (loads the latches)
//   fill OFFSET COUNT VALUE        COUNT writes of VALUE from OFFSET on
//   wait retrace | wait display    poll Input Status 1 until bit 3 is set / clear
//   wait ms N                      let N milliseconds of emulated time pass
//
// The whole text is read before anything runs; the first line that cannot be read is the error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vga_script {

enum class Op : uint8_t { Out, OutW, In, Int10, Write, Read, Fill, WaitRetrace, WaitDisplay, WaitMs };

// The longest `wait ms` a script may ask for (one hour of emulated time).
inline constexpr uint32_t max_wait_ms = 3'600'000;
// The most bytes one `fill` writes: the whole window once.
inline constexpr uint32_t max_fill_count = 65'536;
// The largest script file and the longest line (a `write` of the whole window fits in both).
inline constexpr size_t max_script_bytes = 16u << 20;
inline constexpr size_t max_line_bytes = 1u << 20;

struct Command {
    Op op = Op::Out;
    int line = 0;                // 1-based line of the command in its file
    uint16_t port = 0;           // out, outw, in
    uint16_t value = 0;          // out, outw (8 or 16 bits); fill (8 bits)
    uint16_t ax = 0, bx = 0;     // int10
    uint16_t offset = 0;         // write, read, fill: offset in the window (wraps at 16 bits)
    uint32_t count = 0;          // fill: number of bytes; wait ms: milliseconds
    std::vector<uint8_t> bytes;  // write: the bytes, in order
};

struct Script {
    std::string file;  // the name used in messages
    std::vector<Command> commands;
};

struct ParseResult {
    bool ok = false;
    Script script;            // empty unless ok
    std::string error;        // "FILE:LINE: reason" unless ok
    bool unreadable = false;  // the file itself could not be read ("FILE: reason")
};

// Reads a whole script text; `file` is the name that messages carry.
ParseResult parse_script(std::string_view text, const std::string& file);
// Reads the file and parses it. A file that cannot be read (or is larger than max_script_bytes)
// gives "FILE: reason".
ParseResult load_script(const std::string& path);

// The command's name as it is written in a script.
const char* op_name(Op op);

}  // namespace vga_script
