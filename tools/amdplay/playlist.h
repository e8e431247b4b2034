// Playlists for amdplay: .m3u and .m3u8 files, one entry a line.
#pragma once

#include <string>
#include <vector>

// Whether a command-line name is a playlist (it ends in .m3u or .m3u8, in any case).
bool is_playlist(const std::string& name);

// The entries of a playlist, in order: blank lines and lines starting with '#' (#EXTM3U,
// #EXTINF and comments) left out, a line's trailing CR and blanks too, a leading UTF-8 byte
// order mark and a "file://" prefix dropped; a relative path is taken from the list's folder.
// False with one line in `error` when the list cannot be read (or holds more than 64 MB).
bool read_playlist(const std::string& list, std::vector<std::string>& entries, std::string& error);
