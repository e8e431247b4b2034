// What --digest covers (--digest-parts), parsed once with the other options (see digest.h).
#pragma once

#include <string_view>

namespace host {

struct DigestParts {
    bool bus = true;
    bool frames = true;
    bool sound = true;
};

// "bus,frames,sound" in any order and subset, or "none". False for anything else.
bool parse_digest_parts(std::string_view list, DigestParts& out);

}  // namespace host
