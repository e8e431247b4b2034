#include "module_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "amd_player.h"

bool load_module_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    if (const char* why = amd_check_image(image.data(), image.size())) {
        error = path + ": " + why;
        return false;
    }
    return true;
}
