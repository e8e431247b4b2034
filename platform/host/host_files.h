// What the launcher and the tools share about the files of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program_info.h"  // NamedPath

namespace host {

struct Options;

// True when both names lead to the same file: the same device and inode when the file exists
// (under any name: a hard link, a symbolic link), or the same absolute, normalised path, with
// every symbolic link on the way followed (a dangling one too), when it does not exist yet.
bool same_file(const std::string& a, const std::string& b);

// The first output that is one of the inputs or one of the outputs before it, as one line
// ("--wav x.amd would overwrite the input x.amd"); empty when none is. Linear in the number of
// names: each is looked up once.
std::string clash(const std::vector<NamedPath>& outputs, const std::vector<std::string>& inputs);

// Every file and directory a run with these options writes, in the order of the check: --wav,
// --digest, --video, the shot directory (when a shot or the window's F12 may go there), each
// shot, then the program's own (info.outputs).
std::vector<NamedPath> outputs_of(const Options& opt, const ProgramInfo& info);

// Every file a run with these options reads: the program's own (info.inputs), then the files of
// --keys @FILE.
std::vector<std::string> inputs_of(const Options& opt, const ProgramInfo& info);

// The whole command line's files, before anything is made: the shot directory can be made (it
// is a directory or can become one, and its name is not too long for the system), and no output
// is an input (info.inputs) or another output. One line (ending in "; nothing written") or "".
std::string check_outputs(const Options& opt, const ProgramInfo& info);

// The line for a run that a signal stopped early with its files complete, or "" when it wrote
// none: "stopped early by SIGTERM at 1.25 s of emulated time; complete up to there: a.wav, 2 of
// 3 shots".
std::string stopped_early(const std::string& why, uint64_t end_ns, const std::vector<std::string>& written);

// What a run made before it could start, taken away again when it cannot: files, and the
// directories it created (each only while empty), the last made first.
class MadeFiles {
public:
    // Notes `path` once made. For a directory, every part of the name that `make_directory`
    // will create: call it before making it.
    void file(const std::string& path) { made_.push_back(path); }
    void directory(const std::string& path);
    void remove_all();

private:
    std::vector<std::string> made_;
};

// Standard input, output and error that are closed are opened on /dev/null, so that no file the
// run opens gets their numbers. Output and error are opened for reading only, so that writing to
// them fails as it would have while they were closed (and is reported). A closed pipe on any of
// them is a failed write too (EPIPE), not the end of the process by SIGPIPE.
void guard_standard_descriptors();

}  // namespace host
