// What the fuzz targets hold their subjects to: a broken rule is reported and stops the run, so
// that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline void check(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "olf fuzz: broken rule: %s\n", rule);
  std::abort();
}

// A message as the user sees it: printable ASCII only, whatever was typed.
inline bool printable_ascii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

}  // namespace fuzz
