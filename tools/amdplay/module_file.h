// Reading a module file for amdplay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the file and checks that it is a module the player can play. On failure returns false
// with `error` set to one line (without the program name).
bool load_module_file(const std::string& path, std::vector<uint8_t>& image, std::string& error);
