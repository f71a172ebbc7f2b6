/*
 * Translates in both directions between script key names and pairs of ASCII code and scan code,
 * and turns Unicode characters into code page 437 bytes. A name is tried as a six-character hex
 * form, then as a single printable character, then as a named key without regard to case. Naming a
 * key prefers the character, then the named key, then hex, so whatever it returns reads back as
 * the same pair.
 */
#include "frontend/common/keys.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>

#include "platform/cp437.h"

namespace frontend {
namespace {

struct Named {
  const char* name;
  uint8_t ascii;
  uint8_t scan;
};

// Order matters when a key is named: the first matching pair wins, so "escape" stays last as an
// input alias and 27/0x01 is reported as "Esc".
constexpr std::array<Named, 26> named_keys = {{
    {"esc", 27, 0x01},      {"enter", 13, 0x1C},  {"space", 32, 0x39}, {"tab", 9, 0x0F},
    {"backspace", 8, 0x0E}, {"f1", 0, 0x3B},      {"f2", 0, 0x3C},     {"f3", 0, 0x3D},
    {"f4", 0, 0x3E},        {"f5", 0, 0x3F},      {"f6", 0, 0x40},     {"f7", 0, 0x41},
    {"f8", 0, 0x42},        {"f9", 0, 0x43},      {"f10", 0, 0x44},    {"up", 0, 0x48},
    {"down", 0, 0x50},      {"left", 0, 0x4B},    {"right", 0, 0x4D},  {"home", 0, 0x47},
    {"end", 0, 0x4F},       {"pgup", 0, 0x49},    {"pgdn", 0, 0x51},   {"ins", 0, 0x52},
    {"del", 0, 0x53},       {"escape", 27, 0x01},
}};

// Scan codes of the US layout's rows, unshifted and shifted.
constexpr std::string_view row1 = "1234567890-=", row1s = "!@#$%^&*()_+";   // 02h..0Dh
constexpr std::string_view row2 = "qwertyuiop[]", row2s = "QWERTYUIOP{}";   // 10h..1Bh
constexpr std::string_view row3 = "asdfghjkl;'`", row3s = "ASDFGHJKL:\"~";  // 1Eh..29h
constexpr std::string_view row4 = "\\zxcvbnm,./", row4s = "|ZXCVBNM<>?";    // 2Bh..35h

}  // namespace

// The position in a row is the offset from its first scan code, so both strings of a row must stay
// aligned: 'd' and 'D' are at index 2 of the third row, giving 0x1E + 2 = 0x20. Characters on no
// row give 0.
uint8_t scan_code_of_char(char c) {
  const struct {
    std::string_view plain, shifted;
    uint8_t first;
  } rows[] = {{row1, row1s, 0x02}, {row2, row2s, 0x10}, {row3, row3s, 0x1E}, {row4, row4s, 0x2B}};
  for (const auto& r : rows) {
    if (auto i = r.plain.find(c); i != std::string_view::npos)
      return static_cast<uint8_t>(r.first + i);
    if (auto i = r.shifted.find(c); i != std::string_view::npos)
      return static_cast<uint8_t>(r.first + i);
  }
  if (c == ' ') return 0x39;
  return 0;
}

std::optional<platform::keyboard::Key> key_by_name(std::string_view name) {
  if (name.size() == 6 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
    unsigned value = 0;
    for (const char c : name.substr(2)) {
      const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
      if (d < 0) return std::nullopt;
      value = value << 4 | static_cast<unsigned>(d);
    }
    // ASCII is the high byte and scan code the low one: "0x0D1C" gives 13 and 0x1C, which is
    // Enter.
    return platform::keyboard::Key{static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value & 0xFF)};
  }
  if (name.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (c >= 32 && c < 127) return platform::keyboard::Key{c, scan_code_of_char(name[0])};
    return std::nullopt;
  }
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& k : named_keys)
    if (lower == k.name) return platform::keyboard::Key{k.ascii, k.scan};
  return std::nullopt;
}

std::string key_script_name(platform::keyboard::Key key) {
  // The scan code must match too: '1' with scan 0x4F is not the top-row key, so it falls through
  // to "0x314F".
  if (key.ascii >= 32 && key.ascii < 127 &&
      key.scan == scan_code_of_char(static_cast<char>(key.ascii)))
    return std::string(1, static_cast<char>(key.ascii));
  for (const auto& k : named_keys)
    if (k.ascii == key.ascii && k.scan == key.scan) {
      std::string name = k.name;
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      return name;
    }
  char raw[8];
  std::snprintf(raw, sizeof raw, "0x%02X%02X", key.ascii, key.scan);
  return raw;
}

// Control characters and 127..159 have no result; from 0xA0 on, the lookup is given the range
// 128..255.
std::optional<uint8_t> cp437_from_unicode(char32_t cp) {
  if (cp >= 32 && cp < 127) return static_cast<uint8_t>(cp);
  if (cp < 0xA0) return std::nullopt;
  return platform::cp437::code_of(cp, 128, 255);
}

}  // namespace frontend
