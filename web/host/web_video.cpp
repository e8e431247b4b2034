// The page records no video (that takes FFmpeg's libraries, which the web build has not): the
// launcher's options refuse every --video name.
#include "video_recorder.h"

namespace host {

std::optional<VideoKind> video_kind_for(const std::string&) { return std::nullopt; }

}  // namespace host
