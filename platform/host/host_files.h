// What the launcher and the tools share about the files of a run.
#pragma once

#include <string>
#include <vector>

namespace host {

// True when both names lead to the same file: the same device and inode when both exist, or the
// same path once made absolute and normalised when one does not exist yet.
bool same_file(const std::string& a, const std::string& b);

// The first output that is one of the inputs or one of the outputs before it, as one line
// ("--wav x.amd would overwrite the input x.amd"); empty when none is.
struct NamedPath {
    std::string option;  // "--wav", or "" for a file the program names itself
    std::string path;
};
std::string clash(const std::vector<NamedPath>& outputs, const std::vector<std::string>& inputs);

// Standard input, output and error that are closed are opened on /dev/null, so that no file the
// run opens gets their numbers. Output and error are opened for reading only, so that writing to
// them fails as it would have while they were closed (and is reported).
void reopen_closed_standard_descriptors();

}  // namespace host
