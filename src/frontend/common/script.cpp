#include "frontend/common/script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "frontend/common/keys.h"

namespace frontend {

std::optional<uint64_t> parse_seconds(std::string_view text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
  if (std::count(text.begin(), text.end(), '.') > 1 || text == ".") return std::nullopt;
  const std::string s(text);
  const double seconds = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(seconds) || seconds > 1e9) return std::nullopt;
  return static_cast<uint64_t>(std::llround(seconds * 1e6));
}

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", u);
      out += b;
    }
  }
  return out;
}

std::string seconds_text(uint64_t t_us) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", static_cast<double>(t_us) / 1e6);
  return b;
}

bool parse_key_script(std::string_view text, std::vector<ScriptedKey>& keys, std::string& error) {
  keys.clear();
  if (text.empty()) {
    error = "the key list is empty";
    return false;
  }
  size_t i = 0;
  while (i < text.size()) {
    const size_t colon = text.find(':', i);
    if (colon == std::string_view::npos) {
      error = "a key needs a time: '" + printable(text.substr(i)) + "'";
      return false;
    }
    const auto t = parse_seconds(text.substr(i, colon - i));
    if (!t) {
      error = "not a time in seconds: '" + printable(text.substr(i, colon - i)) + "'";
      return false;
    }
    // The key: a name running to the next comma, or else one character (a comma or colon too).
    const size_t start = colon + 1;
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view name = text.substr(start, comma - start);
    size_t next = comma;
    if (name.empty() && start < text.size()) {
      name = text.substr(start, 1);  // the comma itself is the key
      next = start + 1;
    }
    auto key = key_by_name(name);
    if (!key) {
      error = "unknown key '" + printable(name) + "'";
      return false;
    }
    keys.push_back(ScriptedKey{*t, *key});
    if (next < text.size() && text[next] != ',') {
      error = "expected ',' after a key";
      return false;
    }
    i = next + 1;
    if (next + 1 == text.size()) {
      error = "the key list ends with ','";
      return false;
    }
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.t_us < b.t_us; });
  return true;
}

bool parse_snapshot(std::string_view text, Snapshot& snap, std::string& error) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon + 1 >= text.size()) {
    error = "a snapshot is TIME:FILE, not '" + printable(text) + "'";
    return false;
  }
  const auto t = parse_seconds(text.substr(0, colon));
  if (!t) {
    error = "not a time in seconds: '" + printable(text.substr(0, colon)) + "'";
    return false;
  }
  snap.t_us = *t;
  snap.file = std::string(text.substr(colon + 1));
  return true;
}

}  // namespace frontend
