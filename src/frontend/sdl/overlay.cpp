/*
 * Text becomes pixels in two stages: draw_overlay sizes a box, fills it with the ground and has
 * draw_text set the glyphs' pixels, and blend_overlay later mixes the finished box into the
 * caller's frame. The box keeps its alpha until that last stage, so it can be built once and
 * blended again onto another frame. No state is kept between calls. The routines rely on argb
 * holding width times height pixels, row after row without padding, while the destination's rows
 * may be longer than what is drawn.
 */
#include "frontend/sdl/overlay.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frontend/common/frame_clock.h"
#include "frontend/common/script.h"
#include "platform/fonts.h"

namespace sdl_frontend {

namespace {

constexpr int glyph = 8;
constexpr int margin = 3;  // font pixels of ground around the text

// Starts with one empty line, so the result is never empty, and a '\n' at the end adds a blank
// line to the box.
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
  // The margin is scaled with the text: "ab\nc" at scale 2 gives (2 * 8 + 6) * 2 = 44 pixels
  // across, and 44 down for its two lines.
  image.width = (static_cast<int>(longest) * glyph + 2 * margin) * scale;
  image.height = (static_cast<int>(lines.size()) * glyph + 2 * margin) * scale;
  image.argb.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height),
                    overlay_ground);
  for (size_t l = 0; l < lines.size(); ++l)
    draw_text(image, margin * scale, (margin + static_cast<int>(l) * glyph) * scale, lines[l],
              overlay_ink, scale);
  return image;
}

void draw_text(OverlayImage& image, int x, int y, std::string_view text, uint32_t colour,
               int scale) {
  if (scale < 1) return;
  const int size = glyph * scale;
  for (size_t c = 0; c < text.size(); ++c) {
    // The cast keeps characters from 80h up from becoming negative indices where char is signed.
    const uint8_t* rows = &platform::fonts::rom8x8[static_cast<uint8_t>(text[c]) * glyph];
    const int left = x + static_cast<int>(c) * size;
    // Later characters lie further right on the same row, so none of them can show either; one off
    // the left edge is only skipped, as the next may be visible.
    if (left >= image.width || y >= image.height || y + size <= 0) break;
    if (left + size <= 0) continue;
    for (int gy = 0; gy < glyph; ++gy)
      for (int dy = 0; dy < scale; ++dy) {
        const int row = y + gy * scale + dy;
        if (row < 0 || row >= image.height) continue;
        uint32_t* line =
            image.argb.data() + static_cast<size_t>(row) * static_cast<size_t>(image.width);
        for (int gx = 0; gx < glyph; ++gx) {
          if (!(rows[gy] & (0x80 >> gx))) continue;
          const int from = std::max(left + gx * scale, 0);
          const int to = std::min(left + (gx + 1) * scale, image.width);
          for (int px = from; px < to; ++px) line[px] = colour;
        }
      }
  }
}

void blend_overlay(const OverlayImage& image, uint32_t* dst, size_t pitch_pixels, int room_w,
                   int room_h) {
  const int w = std::min(image.width, room_w), h = std::min(image.height, room_h);
  for (int y = 0; y < h; ++y) {
    uint32_t* out = dst + static_cast<size_t>(y) * pitch_pixels;
    const uint32_t* in = &image.argb[static_cast<size_t>(y) * static_cast<size_t>(image.width)];
    int x = 0;
#if defined(__SSE2__)
    // Opaque pixels, as the boxes are made of, four at a time: their own colours.
    const __m128i rgb = _mm_set1_epi32(0x00FFFFFF), opaque = _mm_set1_epi32(0xFF);
    for (; x + 4 <= w; x += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
      // The first group with a pixel that is not opaque ends the fast path for this row; the loop
      // below takes the rest from the same x.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(v, 24), opaque)) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_and_si128(v, rgb));
    }
#endif
    for (; x < w; ++x) {
      const uint32_t a = in[x] >> 24, b = 255 - a;
      uint32_t mixed = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t s = (in[x] >> shift) & 0xFF, d = (out[x] >> shift) & 0xFF;
        // Adding 127 rounds to nearest: s 200 over d 100 at a 128 gives (25600 + 12700 + 127) /
        // 255 = 150. At a 255 it gives s exactly, so both paths agree.
        mixed |= ((s * a + d * b + 127) / 255) << shift;
      }
      out[x] = mixed;
    }
  }
}

const char* const window_keys_help =
    "The window's keys (Ctrl+F1: this help)\n"
    "Ctrl+F10       the clock\n"
    "Ctrl+F11       the machine's state\n"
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
    "Ctrl+Up/Down   louder, softer\n"
    "Ctrl+F9        record the keys\n"
    "Alt+Enter      fullscreen\n"
    "Esc            leave the demo";

// The time is worked out from the refresh number, so the two shown always match.
std::string clock_line(uint64_t frame_number, const char* act) {
  return frontend::clock_text(frontend::frame_start_us(frame_number)) + "  refresh " +
         std::to_string(frame_number) + "  " + act;
}

}  // namespace sdl_frontend
