// Build-time font tool.
//
//   mkfont psf OUT.cpp FONT8x16.psf.gz FONT8x8.psf.gz
//     The video card's character sets in code page 437 order, taken from console fonts through
//     their Unicode tables: the 8 x 16 text-mode font and the 8 x 8 ROM font.
//   mkfont tiny OUT.cpp GLYPHS.txt
//     The tiny 4 x 8 font from its glyph pictures: "= HH" starts code HH, eight rows of four
//     characters follow ('#' set, '.' clear, leftmost first); ';' starts a comment line.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr const auto& cp437 = platform::cp437::unicode;

const std::map<int, std::vector<uint16_t>> alternates = {
    {0xE1, {0x03B2}}, {0xE6, {0x03BC}}, {0xED, {0x03D5, 0x2205, 0x00F8}},
    {0xEE, {0x2208}}, {0xF9, {0x22C5}}, {0xFF, {0x0020}},
    {0x00, {0x0020}}};

std::vector<uint8_t> read_gz(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> out;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return out;
}

struct Font {
  int height = 0;
  int glyph_bytes = 0;
  std::vector<uint8_t> glyphs;
  std::map<uint32_t, int> by_unicode;
  int count = 0;
};

Font read_psf(const std::string& path) {
  const auto d = read_gz(path);
  Font f;
  size_t table = 0;
  bool has_table = false;
  bool utf8 = false;
  size_t header = 0;
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
    f.count = (d[2] & 1) ? 512 : 256;
    f.height = d[3];
    f.glyph_bytes = f.height;
    has_table = (d[2] & 0x06) != 0;
    header = 4;
  } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) {
    auto u32 = [&](size_t at) {
      return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
             uint32_t(d[at + 3]) << 24;
    };
    header = u32(8);
    has_table = u32(12) & 1;
    f.count = static_cast<int>(u32(16));
    f.glyph_bytes = static_cast<int>(u32(20));
    f.height = static_cast<int>(u32(24));
    if (u32(28) != 8) throw std::runtime_error(path + ": not 8 pixels wide");
    utf8 = true;
  } else {
    throw std::runtime_error(path + ": not a PSF font");
  }
  const size_t glyph_end =
      header + static_cast<size_t>(f.count) * static_cast<size_t>(f.glyph_bytes);
  if (d.size() < glyph_end) throw std::runtime_error(path + ": truncated");
  f.glyphs.assign(d.begin() + static_cast<long>(header), d.begin() + static_cast<long>(glyph_end));
  table = glyph_end;
  if (!has_table) {
    for (int i = 0; i < 256 && i < f.count; ++i)
      f.by_unicode.emplace(cp437[static_cast<size_t>(i)], i);
    return f;
  }
  int glyph = 0;
  bool in_sequence = false;
  size_t i = table;
  while (i < d.size() && glyph < f.count) {
    if (!utf8) {
      if (i + 1 >= d.size()) break;
      const uint16_t u = static_cast<uint16_t>(d[i] | d[i + 1] << 8);
      i += 2;
      if (u == 0xFFFF) {
        ++glyph;
        in_sequence = false;
        continue;
      }
      if (u == 0xFFFE) {
        in_sequence = true;
        continue;
      }
      if (!in_sequence) f.by_unicode.emplace(u, glyph);
    } else {
      const uint8_t b = d[i];
      if (b == 0xFF) {
        ++glyph;
        in_sequence = false;
        ++i;
        continue;
      }
      if (b == 0xFE) {
        in_sequence = true;
        ++i;
        continue;
      }
      uint32_t cp = 0;
      int extra = 0;
      if (b < 0x80) {
        cp = b;
      } else if ((b & 0xE0) == 0xC0) {
        cp = b & 0x1F;
        extra = 1;
      } else if ((b & 0xF0) == 0xE0) {
        cp = b & 0x0F;
        extra = 2;
      } else {
        cp = b & 0x07;
        extra = 3;
      }
      ++i;
      for (int k = 0; k < extra && i < d.size(); ++k, ++i) cp = (cp << 6) | (d[i] & 0x3F);
      if (!in_sequence) f.by_unicode.emplace(cp, glyph);
    }
  }
  return f;
}

// The font's glyphs in code page 437 order, each cut or padded to rows_out rows.
std::vector<uint8_t> cp437_glyphs(const Font& f, int rows_out, const std::string& name) {
  std::vector<uint8_t> out(256 * static_cast<size_t>(rows_out), 0);
  int missing = 0;
  for (int code = 0; code < 256; ++code) {
    int glyph = -1;
    if (auto it = f.by_unicode.find(cp437[static_cast<size_t>(code)]); it != f.by_unicode.end())
      glyph = it->second;
    if (glyph < 0 && alternates.count(code))
      for (uint16_t u : alternates.at(code))
        if (auto it = f.by_unicode.find(u); it != f.by_unicode.end()) {
          glyph = it->second;
          break;
        }
    if (glyph < 0) {
      ++missing;
      continue;
    }
    for (int r = 0; r < rows_out && r < f.height; ++r)
      out[static_cast<size_t>(code * rows_out + r)] =
          f.glyphs[static_cast<size_t>(glyph * f.glyph_bytes + r)];
  }
  if (missing > 8)
    throw std::runtime_error(name + ": " + std::to_string(missing) + " glyphs missing");
  return out;
}

void write_array(std::ostream& o, const char* name, const std::vector<uint8_t>& bytes) {
  o << "const uint8_t " << name << "[" << bytes.size() << "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) o << "\n   ";
    char b[8];
    std::snprintf(b, sizeof b, " 0x%02X,", bytes[i]);
    o << b;
  }
  o << "\n};\n";
}

int psf_mode(const std::string& out, const std::string& f16, const std::string& f8) {
  const Font big = read_psf(f16);
  const Font small = read_psf(f8);
  if (big.height != 16) throw std::runtime_error(f16 + ": not 16 rows high");
  if (small.height != 8) throw std::runtime_error(f8 + ": not 8 rows high");
  std::ostringstream o;
  o << "// Generated by mkfont from the console fonts; do not edit.\n"
       "#include \"platform/fonts.h\"\n\nnamespace platform::fonts {\n\n";
  write_array(o, "vga8x16", cp437_glyphs(big, 16, f16));
  o << "\n";
  write_array(o, "rom8x8", cp437_glyphs(small, 8, f8));
  o << "\n}  // namespace platform::fonts\n";
  std::ofstream(out) << o.str();
  return 0;
}

int tiny_mode(const std::string& out, const std::string& source) {
  std::ifstream in(source);
  if (!in) throw std::runtime_error("cannot open " + source);
  std::vector<uint8_t> font(256 * 8, 0);
  std::vector<bool> seen(256, false);
  std::string line;
  int lineno = 0, code = -1, row = 8;
  auto fail = [&](const std::string& why) {
    throw std::runtime_error(source + ":" + std::to_string(lineno) + ": " + why);
  };
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '=') {
      if (row != 8) fail("glyph has fewer than eight rows");
      unsigned value = 0;
      if (std::sscanf(line.c_str() + 1, "%x", &value) != 1 || value > 255) fail("bad code");
      if (seen[value]) fail("code given twice");
      seen[value] = true;
      code = static_cast<int>(value);
      row = 0;
      continue;
    }
    if (code < 0 || row >= 8) fail("row outside a glyph");
    const std::string pic = line.substr(0, line.find_first_of(" \t;"));
    if (pic.size() != 4) fail("a row has four pixels");
    uint8_t bits = 0;
    for (size_t k = 0; k < 4; ++k) {
      if (pic[k] == '#')
        bits |= static_cast<uint8_t>(1 << k);
      else if (pic[k] != '.')
        fail("pixels are '#' or '.'");
    }
    font[static_cast<size_t>(code * 8 + row++)] = bits;
  }
  if (row != 8) fail("last glyph has fewer than eight rows");
  std::ostringstream o;
  o << "// Generated by mkfont from "
    << "data/fontti.txt; do not edit.\n"
       "#include \"logo/logo.h\"\n\nnamespace logo {\n\n";
  write_array(o, "FONTTI", font);
  o << "\n}  // namespace logo\n";
  std::ofstream(out) << o.str();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "psf" && argc == 5) return psf_mode(argv[2], argv[3], argv[4]);
    if (mode == "tiny" && argc == 4) return tiny_mode(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: mkfont psf OUT.cpp FONT8x16.psf.gz FONT8x8.psf.gz\n"
                 "       mkfont tiny OUT.cpp GLYPHS.txt\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkfont: %s\n", e.what());
    return 1;
  }
}
