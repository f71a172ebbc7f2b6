#include "frontend/sdl/overlay.h"

#include <algorithm>

#include "frontend/common/frame_clock.h"
#include "frontend/common/script.h"
#include "platform/fonts.h"

namespace sdl_frontend {

namespace {

// Opaque, so that drawing it again over itself (the scaler leaves what did not change beneath
// it) gives the same pixels.
constexpr uint32_t ground = 0xFF101010u;
constexpr uint32_t ink = 0xFFFFF0A0u;  // pale yellow: unlike anything the demo draws
constexpr int glyph = 8;
constexpr int margin = 3;  // font pixels of ground around the text

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines(1);
  for (const char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

}  // namespace

OverlayImage draw_overlay(const std::string& text, int scale) {
  OverlayImage image;
  if (text.empty() || scale < 1) return image;
  const auto lines = lines_of(text);
  size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  image.width = (static_cast<int>(longest) * glyph + 2 * margin) * scale;
  image.height = (static_cast<int>(lines.size()) * glyph + 2 * margin) * scale;
  image.argb.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), ground);
  for (size_t l = 0; l < lines.size(); ++l)
    for (size_t c = 0; c < lines[l].size(); ++c) {
      const uint8_t* rows = &platform::fonts::rom8x8[static_cast<uint8_t>(lines[l][c]) * glyph];
      for (int y = 0; y < glyph; ++y)
        for (int x = 0; x < glyph; ++x) {
          if (!(rows[y] & (0x80 >> x))) continue;
          const int left = (margin + static_cast<int>(c) * glyph + x) * scale;
          const int top = (margin + static_cast<int>(l) * glyph + y) * scale;
          for (int dy = 0; dy < scale; ++dy)
            std::fill_n(
                &image.argb[static_cast<size_t>(top + dy) * static_cast<size_t>(image.width) +
                            static_cast<size_t>(left)],
                scale, ink);
        }
    }
  return image;
}

void blend_overlay(const OverlayImage& image, uint32_t* dst, size_t pitch_pixels, int room_w,
                   int room_h) {
  const int w = std::min(image.width, room_w), h = std::min(image.height, room_h);
  for (int y = 0; y < h; ++y) {
    uint32_t* out = dst + static_cast<size_t>(y) * pitch_pixels;
    const uint32_t* in = &image.argb[static_cast<size_t>(y) * static_cast<size_t>(image.width)];
    for (int x = 0; x < w; ++x) {
      const uint32_t a = in[x] >> 24, b = 255 - a;
      uint32_t mixed = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (in[x] >> shift) & 0xFF, d = (out[x] >> shift) & 0xFF;
        mixed |= ((s * a + d * b + 127) / 255) << shift;
      }
      out[x] = mixed;
    }
  }
}

const char* const window_keys_help =
    "The window's keys (Ctrl+F1: this help)\n"
    "Ctrl+F10       the clock\n"
    "Pause          pause and go on\n"
    "  paused: Right Left     a refresh\n"
    "          Up Down        a second\n"
    "          PgUp PgDn      ten seconds\n"
    "          Home           the start\n"
    "Alt+Left       ten seconds back\n"
    "Alt+Up/Down    faster, slower\n"
    "Ctrl+F5 PrtSc  screenshot (Shift: as shown)\n"
    "Ctrl+F6        sound capture\n"
    "Ctrl+F7        video capture\n"
    "Ctrl+F8        mute\n"
    "Ctrl+F9        record the keys\n"
    "Alt+Enter      fullscreen\n"
    "Esc            leave the demo";

std::string clock_line(uint64_t frame_number, const char* act) {
  return frontend::clock_text(frontend::frame_start_us(frame_number)) + "  refresh " +
         std::to_string(frame_number) + "  " + act;
}

}  // namespace sdl_frontend
