#include "module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "amd_player.h"

bool load_module_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // A module has at most 65535 bytes: read one more to tell a larger file, and never more,
    // so that a device or a pipe without end cannot keep the tool reading.
    image.assign(65536, 0);
    size_t n = std::fread(image.data(), 1, image.size(), f);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    image.resize(n);
    if (failed) {
        error = path + ": " + (read_errno ? std::strerror(read_errno) : "read error");
        return false;
    }
    if (const char* why = amd_check_image(image.data(), image.size())) {
        error = path + ": " + why;
        return false;
    }
    return true;
}
