/*
 * Turns a layered text source into the character and attribute bytes of a text screen.
 * read_picture fills the screen with default cells, then reads line by line: a header line picks
 * the layer, and each later line overlays one row of it. Text lines go through decode_utf8 and a
 * reverse code page table, colour lines through hex_digit. A line that cannot be used throws with
 * its file and number.
 */
#include "picture.h"

#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace mkdata {
namespace {

constexpr int columns = platform::text_columns;
constexpr int rows = platform::text_rows;

std::vector<uint32_t> decode_utf8(const std::string& s, const std::string& where) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const uint8_t b = static_cast<uint8_t>(s[i]);
    int extra = b < 0x80             ? 0
                : (b & 0xE0) == 0xC0 ? 1
                : (b & 0xF0) == 0xE0 ? 2
                : (b & 0xF8) == 0xF0 ? 3
                                     : -1;
    if (extra < 0) throw std::runtime_error(where + ": bad UTF-8");
    // The mask keeps the lead byte's payload, 0x1F, 0x0F or 0x07 for one to three extra bytes. C3
    // B6 gives 3, then 3 << 6 | 0x36 = 0xF6.
    uint32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (size_t k = 1; k <= static_cast<size_t>(extra); ++k) {
      // A sequence cut off by the end of the line must not read past the string.
      if (i + k >= s.size()) throw std::runtime_error(where + ": bad UTF-8");
      cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Picture read_picture(const std::filesystem::path& source) {
  std::ifstream in(source);
  if (!in) throw std::runtime_error("cannot open " + source.string());
  std::map<uint32_t, uint8_t> to_cp437;
  // emplace keeps the first entry, so a character listed twice would map to its lowest code.
  for (size_t i = 0; i < 256; ++i)
    to_cp437.emplace(platform::cp437::unicode[i], static_cast<uint8_t>(i));

  Picture pic{};
  for (size_t i = 0; i < columns * rows; ++i) {
    pic[i * 2] = ' ';
    pic[i * 2 + 1] = 0x07;
  }
  std::string layer;
  int row = 0, lineno = 0;
  std::string line;
  while (std::getline(in, line)) {
    ++lineno;
    const std::string where = source.string() + ":" + std::to_string(lineno);
    // Dropped before the header comparison and the width checks, which a CRLF file would otherwise
    // fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "[text]" || line == "[fg]" || line == "[bg]") {
      layer = line;
      row = 0;
      continue;
    }
    if (layer.empty()) {
      if (line.empty() || line[0] == ';') continue;
      throw std::runtime_error(where + ": text before the first layer");
    }
    // Blank lines count as rows up to the last one; after it they are only separators.
    if (row >= rows) {
      if (line.empty()) continue;
      throw std::runtime_error(where + ": more than 25 rows");
    }
    if (layer == "[text]") {
      const auto cps = decode_utf8(line, where);
      // Counted in characters, not bytes, since one cell may take several bytes of UTF-8.
      if (cps.size() > columns) throw std::runtime_error(where + ": more than 80 columns");
      for (size_t c = 0; c < cps.size(); ++c) {
        auto it = to_cp437.find(cps[c]);
        if (it == to_cp437.end())
          throw std::runtime_error(where + ": character not in code page 437");
        pic[(static_cast<size_t>(row) * columns + c) * 2] = it->second;
      }
    } else {
      if (line.size() > columns) throw std::runtime_error(where + ": more than 80 columns");
      for (size_t c = 0; c < line.size(); ++c) {
        if (line[c] == ' ') continue;  // keep the default
        const int v = hex_digit(line[c]);
        if (v < 0) throw std::runtime_error(where + ": colours are hex digits");
        // Each colour layer replaces only its own half, so their order does not matter: 0x07 with
        // foreground E and background 1 becomes 0x1E.
        uint8_t& attr = pic[(static_cast<size_t>(row) * columns + c) * 2 + 1];
        if (layer == "[fg]")
          attr = static_cast<uint8_t>((attr & 0xF0) | v);
        else
          attr = static_cast<uint8_t>((attr & 0x0F) | (v << 4));
      }
    }
    ++row;
  }
  return pic;
}

}  // namespace mkdata
