#include "frontend/web/dom_keys.h"

#include <array>
#include <span>

#include "frontend/common/keys.h"

namespace web {
namespace {

using platform::keyboard::Key;

// Keys that give no character, by their place, under the names the key scripts use.
struct Named {
  std::string_view code;
  std::string_view name;
};
constexpr std::array<Named, 15> named_keys = {{
    {"Escape", "esc"},
    {"Enter", "enter"},
    {"NumpadEnter", "enter"},
    {"Tab", "tab"},
    {"Backspace", "backspace"},
    {"ArrowUp", "up"},
    {"ArrowDown", "down"},
    {"ArrowLeft", "left"},
    {"ArrowRight", "right"},
    {"Home", "home"},
    {"End", "end"},
    {"PageUp", "pgup"},
    {"PageDown", "pgdn"},
    {"Insert", "ins"},
    {"Delete", "del"},
}};

// With Num Lock off a keypad key reports what it stands for ("ArrowUp", "Home", "Insert"): the
// last ten of the keys above, from the arrows on.
constexpr std::span<const Named> keypad_names = std::span(named_keys).last(10);
static_assert(keypad_names.front().code == "ArrowUp" && keypad_names.back().code == "Delete");

// The character a place gives on a US keyboard, which frontend::scan_code_of_char turns into the
// PC's scan code.
char us_char_of(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<char>(code[3] - 'A' + 'a');
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
    return code[5];
  constexpr std::array<std::pair<std::string_view, char>, 12> punctuation = {{
      {"Minus", '-'},
      {"Equal", '='},
      {"BracketLeft", '['},
      {"BracketRight", ']'},
      {"Semicolon", ';'},
      {"Quote", '\''},
      {"Backquote", '`'},
      {"Backslash", '\\'},
      {"Comma", ','},
      {"Period", '.'},
      {"Slash", '/'},
      {"Space", ' '},
  }};
  for (const auto& [name, c] : punctuation)
    if (code == name) return c;
  return 0;
}

uint8_t keypad_scan_code(std::string_view code) {
  constexpr std::array<std::pair<std::string_view, uint8_t>, 15> keypad = {{
      {"Numpad0", 0x52},
      {"Numpad1", 0x4F},
      {"Numpad2", 0x50},
      {"Numpad3", 0x51},
      {"Numpad4", 0x4B},
      {"Numpad5", 0x4C},
      {"Numpad6", 0x4D},
      {"Numpad7", 0x47},
      {"Numpad8", 0x48},
      {"Numpad9", 0x49},
      {"NumpadDecimal", 0x53},
      {"NumpadAdd", 0x4E},
      {"NumpadSubtract", 0x4A},
      {"NumpadMultiply", 0x37},
      {"NumpadDivide", 0x35},
  }};
  for (const auto& [name, scan] : keypad)
    if (code == name) return scan;
  return 0;
}

// Decodes text that holds exactly one code point; 0 when it holds none or more.
char32_t single_code_point(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<uint8_t>(text[0]);
  const size_t length = b0 < 0x80                 ? 1
                        : b0 >= 0xF0 && b0 < 0xF8 ? 4
                        : b0 >= 0xE0              ? 3
                        : b0 >= 0xC0              ? 2
                                                  : 0;
  if (length == 0 || text.size() != length) return 0;
  if (length == 1) return b0;
  char32_t cp = b0 & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

}  // namespace

uint8_t pc_scan_code(std::string_view code) {
  if (const char c = us_char_of(code)) return frontend::scan_code_of_char(c);
  if (const uint8_t scan = keypad_scan_code(code)) return scan;
  for (const auto& n : named_keys)
    if (code == n.code) return frontend::key_by_name(n.name)->scan;
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    if (const auto k = frontend::key_by_name(code); k && k->ascii == 0) return k->scan;
  }
  return 0;
}

DomResult key_down(const DomKey& k) {
  DomResult r;
  // The browser's and the system's shortcuts stay theirs.
  if (k.ctrl || k.alt || k.meta) return r;
  // Function keys: F1..F10 as the BIOS gives them, shifted ones 19h further on.
  if (k.code.size() >= 2 && k.code.size() <= 3 && k.code[0] == 'F') {
    if (const auto f = frontend::key_by_name(k.code); f && f->ascii == 0) {
      r.keys.push_back(k.shift ? Key{0, static_cast<uint8_t>(f->scan + 0x19)} : *f);
      r.taken = true;
      return r;
    }
  }
  for (const auto& n : named_keys) {
    if (k.code != n.code) continue;
    auto key = *frontend::key_by_name(n.name);
    if (n.name == "tab" && k.shift) key = Key{0, key.scan};  // Shift-Tab: the back tab
    r.keys.push_back(key);
    r.taken = true;
    return r;
  }
  // A keypad key without Num Lock names the grey key it stands for.
  if (keypad_scan_code(k.code) != 0) {
    for (const auto& n : keypad_names)
      if (k.key == n.code) {
        r.keys.push_back(Key{0, frontend::key_by_name(n.name)->scan});
        r.taken = true;
        return r;
      }
  }
  // A key that types: the layout's character in code page 437, with the scan code of its place.
  if (const char32_t cp = single_code_point(k.key)) {
    if (const auto c = frontend::cp437_from_unicode(cp)) {
      r.keys.push_back(Key{*c, pc_scan_code(k.code)});
      r.taken = true;
    }
  }
  return r;
}

}  // namespace web
