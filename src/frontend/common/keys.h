// Keys as the PC keyboard gives them: character code and scan code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

namespace frontend {

// A key by name (Esc, Enter, Space, Tab, Backspace, F1..F10, Up, Down, Left, Right, Home, End,
// PgUp, PgDn, Ins, Del; case-insensitive), a single printable character, or any key as the
// buffer holds it: 0x and four hex digits, its character code then its scan code (0x9427: the
// code page's o-umlaut on the ; key).
std::optional<platform::keyboard::Key> key_by_name(std::string_view name);

// How a key script writes the key so that key_by_name gives it back: its name, its character,
// or 0xCCSS.
std::string key_script_name(platform::keyboard::Key key);

// The scan code of the key that types a character on a US keyboard (0 when there is none).
uint8_t scan_code_of_char(char c);

// The code page 437 character of a Unicode code point, if the code page has it (32..255).
std::optional<uint8_t> cp437_from_unicode(char32_t code_point);

}  // namespace frontend
