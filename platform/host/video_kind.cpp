// The kinds of video file, by their names (for the options, the window's recordings and the
// recorder module alike).
#include <cctype>
#include <filesystem>

#include "video_recorder.h"

namespace host {

std::optional<VideoKind> video_kind_for(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".mkv") return VideoKind::Mkv;
    if (ext == ".mp4") return VideoKind::Mp4;
    if (ext == ".gif") return VideoKind::Gif;
    return std::nullopt;
}

const char* video_extension(VideoKind kind) {
    switch (kind) {
    case VideoKind::Mkv: return ".mkv";
    case VideoKind::Mp4: return ".mp4";
    case VideoKind::Gif: return ".gif";
    }
    return "";
}

}  // namespace host
