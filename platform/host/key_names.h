// The key names of the launcher's --keys list: esc, space, enter, backspace, tab, up, down, left,
// right, f1..f12, or one printable character, each as the (ascii, scan) pair that the BIOS buffers
// for that key of a US keyboard; or #SSAA, any pair as four hex digits (scan code, then ascii: the
// word int 16h reads), for the keys the names do not cover (Ctrl and Alt combinations, Home, ...).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host_machine.h"

namespace host {

std::optional<pc::Key> key_from_name(std::string_view name);
// The name of a key as --keys takes it back: its name or character when it has one, else #SSAA.
std::string key_name(pc::Key key);

}  // namespace host
