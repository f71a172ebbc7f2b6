// What the text tool said about a broken source, for the tests of both texts.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "textsource.h"

namespace text_errors {

// Whether one of the tool's messages contains the expected words.
inline bool reported(const mktext::Text& t, std::string_view message) {
  return std::any_of(t.errors.begin(), t.errors.end(),
                     [&](const std::string& e) { return e.find(message) != std::string::npos; });
}

inline std::string first(const mktext::Text& t) {
  return t.errors.empty() ? "no error" : t.errors.front();
}

}  // namespace text_errors
