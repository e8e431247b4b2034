// What a host needs to start a program on the emulated PC: its name, its entry, its own options
// and hooks. Each program exports one (noter_program(), advert_program(), ...), which the native
// launcher (launcher_main) and the web page's host both start; the programs' libraries see this
// header and no other of the host.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

// An output of a run and the option that names it ("--wav"; "" for a file that the program
// names itself).
struct NamedPath {
    std::string option;
    std::string path;
};

}  // namespace host

struct ProgramInfo {
    const char* name = "program";
    const char* version = nullptr;  // nullptr: the version of the whole project
    const char* summary = "";       // one line for --help: "NAME: summary" in 80 columns
    int (*entry)() = nullptr;       // the program's main, run on the emulated PC
    bool window = true;             // false: no window, audio only (still paced)
    // Audio only, and nothing to do without sound: when no audio device opens, the run stops
    // with one line (status 1) unless it writes the sound to a file (--wav, --video).
    bool needs_sound = false;
    // The audio device to open by name (as --list-audio-devices shows them); nullptr or "": the
    // system's default.
    std::function<std::string()> audio_device;

    // Options of the program itself. Called for every argument (before a lone "--") that is not
    // a launcher option, with the whole argument list and the index of that argument
    // ("--name=value" is handed over as "--name" followed by "value"). Returns how many
    // arguments it takes (0: not its own; the argument then goes to the DOS command line, or is
    // an unknown option if it starts with "--"), or -1 with `error` set for a bad value or a
    // missing one.
    std::function<int(const std::vector<std::string>& args, size_t i, std::string& error)> extra_option;
    // Called once the whole command line is read, before any file is opened: false with `error`
    // set refuses the command line (exit status 2).
    std::function<bool(std::string& error)> check;
    // The files the program reads; no output of the run may be one of them.
    std::function<std::vector<std::string>()> inputs;
    // The files the program writes itself (amdplay's --render), each with the option that names
    // it: checked with the launcher's outputs, before anything is written, so that none is an
    // input or another output.
    std::function<std::vector<host::NamedPath>()> outputs;
    // Lines for --help about those options (and positional arguments), each ending in "\n", of
    // at most 80 columns (host::usage_item and host::usage_paragraph break them so).
    std::string extra_usage;
    // Called with the machine once it is built, before the program runs (recorders, traces).
    std::function<void(pc::Machine&)> prepare;
    // Called after the program ended (whatever the reason) with the machine still there; may
    // write reports. Its non-zero result replaces the exit status.
    std::function<int(pc::Machine&)> finish;
};
