// Reading a module file for amdplay.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Reads the file and checks that it is a module the player can play. On failure returns false
// with `error` set to one line (without the program name).
bool load_module_file(const std::string& path, std::vector<uint8_t>& image, std::string& error);
// The same from an open stream (standard input); `name` is what the error line calls it.
bool load_module_stream(std::FILE* f, const std::string& name, std::vector<uint8_t>& image, std::string& error);
