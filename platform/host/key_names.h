// The key names of the launcher's --keys list: esc, space, enter, backspace, tab, up, down, left,
// right, f1..f12, or one printable character, each as the (ascii, scan) pair that the BIOS buffers
// for that key of a US keyboard.
#pragma once

#include <optional>
#include <string_view>

#include "host_machine.h"

namespace host {

std::optional<pc::Key> key_from_name(std::string_view name);

}  // namespace host
