// What the fuzz targets hold their subjects to: a broken rule is reported and stops the run, so
// that libFuzzer keeps the input that broke it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void check(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "olf fuzz: broken rule: %s\n", rule);
  std::abort();
}

// A message as the user sees it: whatever was typed, nothing in it that a terminal would obey.
// Printable ASCII, and characters past it only as well-formed UTF-8 of U+00A0 and up (no C1
// controls, no surrogates, no overlong forms).
inline bool shown_safely(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7E) {
      ++i;
      continue;
    }
    const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || c > 0xF4 || i + n > text.size()) return false;
    unsigned long point = c & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      point = point << 6 | (b & 0x3Fu);
    }
    const unsigned long least = n == 2 ? 0xA0 : n == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace fuzz
