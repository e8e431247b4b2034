// Text that comes from outside (file names, a list's lines) on its way to a terminal or into
// JSON, and the width of what the status line shows.
#pragma once

#include <string>
#include <string_view>

// A name as a terminal may show it: valid UTF-8 of printable characters as it is, every other
// byte (control characters, C1 controls, bytes that are not UTF-8) and the backslash as \xHH
// and \\, so that nothing in a name can move the cursor or change the terminal.
std::string terminal_text(std::string_view s);

// Whether the bytes are valid UTF-8 (no overlong forms, no surrogates).
bool valid_utf8(std::string_view s);

// A JSON string (with its quotes) of valid UTF-8: bytes that are not UTF-8 become U+FFFD.
std::string json_text(std::string_view s);

// Columns that UTF-8 text takes (one a character; a terminal_text never holds a wider one that
// matters here).
size_t text_columns(std::string_view s);
// The text cut to at most `columns` columns, at a character's boundary.
std::string cut_to_columns(std::string_view s, size_t columns);

// The bytes as a JSON array of numbers ("[99, 233]").
std::string json_bytes(std::string_view s);
