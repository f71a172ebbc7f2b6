// Keys as the PC keyboard gives them: character code and scan code.
#pragma once

#include <optional>
#include <string_view>

#include "platform/keyboard.h"

namespace frontend {

// A key by name (Esc, Enter, Space, Tab, Backspace, F1..F10, Up, Down, Left, Right, Home, End,
// PgUp, PgDn, Ins, Del; case-insensitive) or a single printable character.
std::optional<platform::keyboard::Key> key_by_name(std::string_view name);

// The scan code of the key that types a character on a US keyboard (0 when there is none).
uint8_t scan_code_of_char(char c);

// The code page 437 character of a Unicode code point, if the code page has it (32..255).
std::optional<uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace frontend
