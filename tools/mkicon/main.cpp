// Draws the program's icon from the demo itself: the logo word's first letter, as the logo unit
// draws it on the VGA model, in the colours the demo's palette gives it, on a black rounded
// square (the demo's black screen) with a transparent surround:
//   mkicon OUT_DIR SIZE...
// writes OUT_DIR/SIZExSIZE/apps/olf.png for each size, as 8-bit RGBA PNG files. The output is
// the same bytes on every run: no time stamp, integer arithmetic only.
#include <png.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "effects/palette.h"
#include "graphics/mcga400.h"
#include "logo/logo.h"
#include "platform/machine.h"
#include "platform/render.h"
#include "platform/vga.h"

namespace fs = std::filesystem;

namespace {

// Where the intro puts the logo; the first letter's cell is the first 24 columns of the word.
constexpr int16_t logo_x = 10;
constexpr int16_t logo_y = 320;
constexpr int letter_cell_width = 24;
constexpr int letter_height = 45;

// A graphics pixel of the 320 x 400 mode is 5 : 3 wide on the 4:3 screen.
constexpr int64_t pixel_width_units = 5;
constexpr int64_t pixel_height_units = 3;

// Each icon pixel is the mean of samples x samples points: the letter's edges and the
// square's corners come out smooth at every size.
constexpr int64_t samples = 8;

struct Rgb {
  uint8_t r, g, b;
};

// The first letter as drawn, cut to the box of its drawn (non-black) pixels, in 8-bit colours.
struct Glyph {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
};

Glyph draw_first_letter() {
  platform::power_on(platform::Settings{});
  mcga400::unit_start();
  effects::palette_unit_start();
  logo::unit_start();
  mcga400::INITGRAPH();
  mcga400::ACTIVEPAGE = mcga400::AFIRST;
  mcga400::BAR(0, 0, 319, 399, 0);
  effects::MAKEPALETTE();
  logo::DRAW_LOGO(logo_x, logo_y);

  int x0 = letter_cell_width, x1 = -1, y0 = letter_height, y1 = -1;
  for (int y = 0; y < letter_height; ++y)
    for (int x = 0; x < letter_cell_width; ++x)
      if (mcga400::GETPIXEL(static_cast<uint16_t>(logo_x + x), static_cast<uint16_t>(logo_y + y))) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  if (x1 < 0) throw std::runtime_error("the logo drew nothing in its first letter's cell");

  Glyph g;
  g.width = x1 - x0 + 1;
  g.height = y1 - y0 + 1;
  const auto& dac = platform::vga::dac();
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const uint8_t c =
          mcga400::GETPIXEL(static_cast<uint16_t>(logo_x + x), static_cast<uint16_t>(logo_y + y));
      const auto& e = dac[c];
      g.pixels.push_back({platform::render::scale6to8(e.r), platform::render::scale6to8(e.g),
                          platform::render::scale6to8(e.b)});
    }
  return g;
}

// Whether the sample point (sx, sy), in 1/(size * samples) steps of the icon, lies on the black
// square with rounded corners of radius size * 3 / 16 that fills the icon.
bool on_square(int64_t sx, int64_t sy, int64_t size) {
  const int64_t full = size * samples, radius = size * samples * 3 / 16;
  // Distance past the straight edges toward the nearest corner, measured from sample centres.
  const int64_t cx = std::max<int64_t>(0, std::max(radius - sx, sx - (full - 1 - radius)));
  const int64_t cy = std::max<int64_t>(0, std::max(radius - sy, sy - (full - 1 - radius)));
  return cx * cx + cy * cy <= radius * radius;
}

// The icon as RGBA rows: the letter fills 3/4 of the height (or of the width, whichever binds
// first), centred, drawn in its own pixels' shape.
std::vector<uint8_t> draw_icon(const Glyph& g, int size_px) {
  const int64_t size = size_px, full = size * samples;
  // The letter's extent in shape units, and the span of the icon it is scaled into.
  const int64_t glyph_w = g.width * pixel_width_units, glyph_h = g.height * pixel_height_units;
  const int64_t inner = full * 3 / 4;
  // Scale: inner / longest, as a fraction; the letter's box on the icon in samples.
  const int64_t longest = std::max(glyph_w, glyph_h);
  const int64_t box_w = glyph_w * inner / longest, box_h = glyph_h * inner / longest;
  const int64_t left = (full - box_w) / 2, top = (full - box_h) / 2;

  std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4));
  for (int64_t oy = 0; oy < size; ++oy)
    for (int64_t ox = 0; ox < size; ++ox) {
      int64_t r = 0, gr = 0, b = 0, covered = 0;
      for (int64_t j = 0; j < samples; ++j)
        for (int64_t i = 0; i < samples; ++i) {
          const int64_t sx = ox * samples + i, sy = oy * samples + j;
          if (!on_square(sx, sy, size)) continue;
          ++covered;
          if (sx < left || sx >= left + box_w || sy < top || sy >= top + box_h) continue;
          const int64_t gx = (sx - left) * g.width / box_w, gy = (sy - top) * g.height / box_h;
          const Rgb& p = g.pixels[static_cast<size_t>(gy * g.width + gx)];
          r += p.r;
          gr += p.g;
          b += p.b;
        }
      uint8_t* out = &rgba[static_cast<size_t>((oy * size + ox) * 4)];
      // Colour is the mean over the covered samples (the rest are transparent), alpha the cover.
      if (covered) {
        out[0] = static_cast<uint8_t>((r + covered / 2) / covered);
        out[1] = static_cast<uint8_t>((gr + covered / 2) / covered);
        out[2] = static_cast<uint8_t>((b + covered / 2) / covered);
      }
      out[3] = static_cast<uint8_t>((covered * 255 + samples * samples / 2) / (samples * samples));
    }
  return rgba;
}

void write_png(const fs::path& file, const std::vector<uint8_t>& rgba, int size) {
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("out of memory for " + file.string());
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write " + file.string());
  }
  png_init_io(png, out.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < size; ++y)
    png_write_row(png, &rgba[static_cast<size_t>(y) * static_cast<size_t>(size) * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(out.get()) != 0) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mkicon OUT_DIR SIZE...\n");
    return 2;
  }
  try {
    const Glyph glyph = draw_first_letter();
    for (int a = 2; a < argc; ++a) {
      const std::string arg = argv[a];
      int size = 0;
      const auto [end, err] = std::from_chars(arg.data(), arg.data() + arg.size(), size);
      if (err != std::errc{} || end != arg.data() + arg.size() || size < 16 || size > 1024)
        throw std::runtime_error("size " + arg + " is not a number of pixels from 16 to 1024");
      const fs::path dir = fs::path(argv[1]) / (arg + "x" + arg) / "apps";
      fs::create_directories(dir);
      write_png(dir / "olf.png", draw_icon(glyph, size), size);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkicon: %s\n", e.what());
    return 1;
  }
  return 0;
}
