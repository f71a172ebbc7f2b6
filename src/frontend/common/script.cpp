#include "frontend/common/script.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

namespace {

// The length of the UTF-8 sequence of a printable character at the start of text, 0 where there
// is none: a shortest form of a code point from U+00A0 on, not a surrogate and not past
// U+10FFFF. C1 controls (U+0080..U+009F) count as none: terminals obey them as commands.
size_t printable_utf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
    length = 2, point = lead & 0x1Fu;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3, point = lead & 0x0Fu;
  else if (lead >= 0xF0 && lead <= 0xF4)
    length = 4, point = lead & 0x07u;
  else
    return 0;
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(i) & 0x3Fu);
  }
  constexpr uint32_t shortest[] = {0, 0, 0xA0, 0x800, 0x10000};
  if (point < shortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
    return 0;
  return length;
}

}  // namespace

std::string printable(std::string_view text) {
  // A long value is shown by its two ends, so that the message stays readable and whatever
  // follows the value in it is still seen.
  constexpr size_t longest = 512, head = 200, tail = 100;
  if (text.size() > longest) {
    // Cut at character boundaries, never inside a UTF-8 sequence.
    size_t h = head, t = text.size() - tail;
    while (h > 0 && (static_cast<unsigned char>(text[h]) & 0xC0) == 0x80) --h;
    while (t < text.size() && (static_cast<unsigned char>(text[t]) & 0xC0) == 0x80) ++t;
    return printable(text.substr(0, h)) + "[... " + std::to_string(text.size()) +
           " bytes in all ...]" + printable(text.substr(t));
  }
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x20 && u < 0x7F) {
      out += text[i++];
    } else if (const size_t n = u >= 0x80 ? printable_utf8(text.substr(i)) : 0) {
      out += text.substr(i, n);
      i += n;
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", u);
      out += b;
      ++i;
    }
  }
  return out;
}

std::string seconds_text(uint64_t t_us) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", static_cast<double>(t_us) / 1e6);
  return b;
}

std::string clock_text(uint64_t t_us) {
  const uint64_t ms = t_us / 1000;
  char b[32];
  std::snprintf(b, sizeof b, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                static_cast<unsigned long long>(ms / 1000 % 60),
                static_cast<unsigned long long>(ms % 1000));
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

bool read_key_script(const std::filesystem::path& file, std::vector<ScriptedKey>& keys,
                     std::string& error) {
  // A session of hours is a few hundred kilobytes; anything far larger is no key script.
  constexpr std::uintmax_t largest = 64u << 20;
  std::error_code ec;
  // A pipe (--keys @/dev/stdin, a program's output) has no size beforehand: it is read up to
  // the same bound.
  const auto type = std::filesystem::status(file, ec).type();
  const bool stream =
      type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::character;
  const auto size = stream ? 0 : std::filesystem::file_size(file, ec);
  std::ifstream in(file, std::ios::binary);
  if (ec || !in) {
    error = "cannot read '" + printable(file.string()) + "'" + (ec ? ": " + ec.message() : "");
    return false;
  }
  if (size > largest) {
    error =
        "'" + printable(file.string()) + "' is no key script: " + std::to_string(size) + " bytes";
    return false;
  }
  // Read up to the bound, and a byte more to tell a longer one (a pipe or device that never
  // ends is cut off there).
  std::string all;
  char piece[1 << 16];
  while (all.size() <= largest && in.read(piece, sizeof piece).gcount() > 0)
    all.append(piece, static_cast<size_t>(in.gcount()));
  if (all.size() > largest) {
    error = "'" + printable(file.string()) + "' is no key script: more than " +
            std::to_string(largest) + " bytes";
    return false;
  }
  std::istringstream lines(all);
  std::string text, line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (!text.empty()) text += ',';
    text += line;
  }
  if (text.empty()) {
    error = "'" + printable(file.string()) + "' holds no keys";
    return false;
  }
  if (!parse_key_script(text, keys, error)) {
    error = printable(file.string()) + ": " + error;
    return false;
  }
  return true;
}

std::string key_script_entry(const ScriptedKey& key) {
  // To the microsecond, the clock's own step: a replay types the key at the very same moment.
  char t[32];
  std::snprintf(t, sizeof t, "%llu.%06llu", static_cast<unsigned long long>(key.t_us / 1000000),
                static_cast<unsigned long long>(key.t_us % 1000000));
  return t + (":" + key_script_name(key.key));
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
