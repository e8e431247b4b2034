// The kinds of video file, by their names (for the options, the window's recordings and the
// recorder module alike).
#include "file_extension.h"
#include "video_recorder.h"

namespace host {

std::optional<VideoKind> video_kind_for(const std::string& path) {
    const std::string ext = file_extension(path);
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
