#include "playlist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "file_extension.h"

bool is_playlist(const std::string& name) {
    const std::string ext = host::file_extension(name);
    return ext == ".m3u" || ext == ".m3u8";
}

bool read_playlist(const std::string& list, std::vector<std::string>& entries, std::string& error) {
    std::FILE* f = std::fopen(list.c_str(), "rb");
    if (!f) {
        error = list + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    errno = 0;
    size_t n = 0;
    // A list of a million entries is far less; a device or a pipe without end stops here.
    constexpr size_t most = 64u << 20;
    while (text.size() <= most && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    if (!failed && text.size() > most) {
        std::fclose(f);
        error = list + ": too large for a playlist (more than 64 MB)";
        return false;
    }
    const int err = errno;
    std::fclose(f);
    if (failed) {
        error = list + ": " + (err ? std::strerror(err) : "read error");
        return false;
    }
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    const std::filesystem::path folder = std::filesystem::path(list).parent_path();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t lead = 0;
        while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) lead++;
        line.erase(0, lead);
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("file://", 0) == 0) line.erase(0, 7);
        const std::filesystem::path p(line);
        entries.push_back(p.is_absolute() || folder.empty() ? line : (folder / p).string());
    }
    return true;
}
