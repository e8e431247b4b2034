// The launcher's command line: the options it knows, their values, and the DOS command line that
// is left for the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "launcher.h"

namespace host {

// One entry of --keys: at an emulated time, or (timed = false) offered when the program blocks
// on a key read with nothing waiting.
struct ScriptKey {
    bool timed = false;
    uint64_t ms = 0;
    pc::Key key;
    friend bool operator==(const ScriptKey&, const ScriptKey&) = default;
};

struct Options {
    bool headless = false;
    std::optional<uint64_t> until_ms;
    std::vector<ScriptKey> keys;
    std::vector<uint64_t> shots_ms;          // in the order given
    std::string shot_dir = ".";
    std::string wav;                         // empty: none
    std::string digest;                      // empty: none
    std::string digest_parts = "bus,frames,sound";
    bool opl = true;
    std::string opl_emulator;                // empty: the chip's default
    bool mouse = true;
    uint32_t memory_kb = 560;
    double speed = 1.0;
    std::vector<std::string> dos_args;
};

enum class Parsed { Run, Help, Version, Error };

// Reads args (without the program name). On Error, `error` holds one line (without the
// program name and the newline).
Parsed parse_options(const std::vector<std::string>& args, const ProgramInfo& info, Options& out,
                     std::string& error);

// The --keys value: comma-separated @MS:KEY, KEY or KEY*N (N >= 1, also @MS:KEY*N: N presses at
// that time). Appends to `out`.
bool parse_keys(std::string_view list, std::vector<ScriptKey>& out, std::string& error);

// The --help text.
std::string usage(const ProgramInfo& info);

}  // namespace host
