#include "module_file.h"

#include <cerrno>
#include <cstring>

#include "amd_player.h"

bool load_module_stream(std::FILE* f, const std::string& name, std::vector<uint8_t>& image, std::string& error) {
    // A module has at most 65535 bytes: read one more to tell a larger file, and never more,
    // so that a device or a pipe without end cannot keep the tool reading.
    image.assign(65536, 0);
    errno = 0;
    size_t n = 0;
    while (n < image.size()) {
        const size_t k = std::fread(image.data() + n, 1, image.size() - n, f);
        if (k == 0) break;
        n += k;
    }
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    image.resize(n);
    image.shrink_to_fit();
    if (failed) {
        error = name + ": " + (read_errno ? std::strerror(read_errno) : "read error");
        return false;
    }
    if (const char* why = amd_check_image(image.data(), image.size())) {
        error = name + ": " + why;
        return false;
    }
    return true;
}

bool load_module_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = load_module_stream(f, path, image, error);
    std::fclose(f);
    return ok;
}
