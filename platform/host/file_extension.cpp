/*
 * Takes a path's extension and lower-cases only its ASCII letters, whatever the locale.
 */
#include "file_extension.h"

#include <filesystem>

namespace host {

std::string file_extension(std::string_view path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext;
}

}  // namespace host
