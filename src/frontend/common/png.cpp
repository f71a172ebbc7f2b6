#include "frontend/common/png.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace frontend {

PixelAspect pixel_aspect_of(const platform::render::Frame& frame) {
  // The frame fills a 4:3 screen: a pixel is (4 / width) : (3 / height), i.e. 4h : 3w.
  unsigned x = 4u * static_cast<unsigned>(frame.height),
           y = 3u * static_cast<unsigned>(frame.width);
  for (unsigned a = x, b = y; b;) {  // reduce by the greatest common divisor
    const unsigned t = a % b;
    a = b;
    b = t;
    if (!b) {
      x /= a;
      y /= a;
    }
  }
  return PixelAspect{x, y};
}

bool write_png(const std::filesystem::path& file, const platform::render::Frame& frame,
               std::string& error, PixelAspect aspect) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    error = "cannot write " + file.string();
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = "cannot encode " + file.string();
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[256];
  for (size_t i = 0; i < 256; ++i) {
    palette[i].red = platform::render::scale6to8(frame.palette[i].r);
    palette[i].green = platform::render::scale6to8(frame.palette[i].g);
    palette[i].blue = platform::render::scale6to8(frame.palette[i].b);
  }
  png_set_PLTE(png, info, palette, 256);
  // pHYs counts pixels per unit on each axis: a pixel 5 wide and 3 high is 3 to the unit across
  // and 5 down.
  if (aspect.x_units && aspect.y_units)
    png_set_pHYs(png, info, aspect.y_units, aspect.x_units, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  std::vector<png_bytep> rows(static_cast<size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y)
    rows[static_cast<size_t>(y)] = const_cast<png_bytep>(
        frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.width));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    error = "cannot write " + file.string();
    return false;
  }
  return true;
}

}  // namespace frontend
