#include "frontend/common/png.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/common/letterbox.h"
#include "frontend/common/scaler.h"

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

namespace {

// What libpng says when it gives up, kept for the message.
struct EncodeError {
  char text[128];
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* e = static_cast<EncodeError*>(png_get_error_ptr(png));
  std::snprintf(e->text, sizeof e->text, "%s", message);
  png_longjmp(png, 1);
}
void on_png_warning(png_structp, png_const_charp) {}

// The encoding proper. libpng reports errors by a long jump back to the setjmp here, so nothing
// between the two may need a destructor: this function holds only plain C values, and whatever
// C++ owns lives in the caller.
// An indexed picture with its palette, or (palette null) one of 8-bit RGB triples.
bool encode(std::FILE* f, const uint8_t* pixels, int width, int height, const png_color* palette,
            PixelAspect aspect, png_bytep* rows, EncodeError* error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, error, on_png_error, on_png_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, 256);
  const size_t row_bytes = static_cast<size_t>(width) * (palette ? 1u : 3u);
  // pHYs counts pixels per unit on each axis: a pixel 5 wide and 3 high is 3 to the unit across
  // and 5 down.
  if (aspect.x_units && aspect.y_units)
    png_set_pHYs(png, info, aspect.y_units, aspect.x_units, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * row_bytes);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace {

// The picture into file as a whole file (see output_file.h).
bool write_encoded(const std::filesystem::path& file, const uint8_t* pixels, int width, int height,
                   const png_color* palette, PixelAspect aspect, std::string& error,
                   Existing existing, std::filesystem::path* written) {
  OutputFile out;
  if (!out.open(file, error, existing)) return false;
  // A stream of its own on a copy of the descriptor: closing it leaves the file to commit.
  const int fd = ::dup(out.fd());
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!f) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    error =
        "cannot write " + file.string() + ": " + std::strerror(e) + " (" + out.failure_note() + ")";
    return false;
  }
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  EncodeError encode_error{};
  const bool encoded =
      encode(f, pixels, width, height, palette, aspect, rows.data(), &encode_error);
  const int write_errno = std::ferror(f) ? errno : 0;
  // A full disk shows at the latest when the last buffered bytes are written, here.
  const bool closed = std::fclose(f) == 0;
  const int close_errno = errno;
  if (encoded && closed && write_errno == 0) {
    if (!out.commit(error)) return false;
    if (written) *written = out.file();
    return true;
  }
  // The system's word on a failed write says more than libpng's "Write Error".
  const std::string why = write_errno                        ? std::strerror(write_errno)
                          : !encoded && encode_error.text[0] ? encode_error.text
                          : !closed                          ? std::strerror(close_errno)
                                                             : "the picture could not be encoded";
  // No half-written picture takes the target's place; only our own temporary file goes.
  error = "cannot write " + file.string() + ": " + why + " (" + out.failure_note() + ")";
  return false;
}

}  // namespace

bool write_png(const std::filesystem::path& file, const platform::render::Frame& frame,
               std::string& error, PixelAspect aspect, Existing existing,
               std::filesystem::path* written) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height)) {
    error = "cannot write " + file.string() + ": no picture";
    return false;
  }
  png_color palette[256];
  for (size_t i = 0; i < 256; ++i) {
    palette[i].red = platform::render::scale6to8(frame.palette[i].r);
    palette[i].green = platform::render::scale6to8(frame.palette[i].g);
    palette[i].blue = platform::render::scale6to8(frame.palette[i].b);
  }
  return write_encoded(file, frame.pixels.data(), frame.width, frame.height, palette, aspect, error,
                       existing, written);
}

bool write_shown_png(const std::filesystem::path& file, const platform::render::Frame& frame,
                     int width, int height, std::string& error, Existing existing,
                     std::filesystem::path* written) {
  if (frame.width <= 0 || frame.height <= 0 || width <= 0 || height <= 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height)) {
    error = "cannot write " + file.string() + ": no picture";
    return false;
  }
  // As the window shows it: the 4:3 picture between black bars, scaled sharp.
  const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<uint32_t> xrgb(w * h, 0);
  const aspect::Rect r = aspect::picture_rect(width, height);
  Scaler scaler;
  scaler.scale(frame, Filter::sharp,
               xrgb.data() + static_cast<size_t>(r.y) * w + static_cast<size_t>(r.x), r.w, r.h, w);
  std::vector<uint8_t> rgb(w * h * 3);
  for (size_t i = 0; i < w * h; ++i) {
    rgb[3 * i] = static_cast<uint8_t>(xrgb[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(xrgb[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(xrgb[i]);
  }
  return write_encoded(file, rgb.data(), width, height, nullptr, PixelAspect{1, 1}, error, existing,
                       written);
}

}  // namespace frontend
