// The kind of a file by its name, one way for every option and tool: the extension as
// std::filesystem gives it, lower-cased. "Take.FLAC" has ".flac"; ".flac" alone is a hidden
// file with no extension; "a.tar.gz" has ".gz"; "dir.mkv/x" has none.
#pragma once

#include <string>
#include <string_view>

namespace host {

std::string file_extension(std::string_view path);

}  // namespace host
