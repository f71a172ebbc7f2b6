/*
 * Turns the video state into a picture, either as palette indices with a copy of the DAC or
 * directly as ARGB. Graphics rows are gathered from the four planes, text cells are drawn from the
 * font with blink and cursor phases taken from the frame number. ChangeWatch spares redrawing:
 * changed() compares the text screen with the one it last saw, and next_own_change() tells when
 * blinking alone will next alter it. Nothing here writes to the video state.
 */
#include "platform/render.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/bios.h"
#include "platform/fonts.h"
#include "platform/memory.h"
#include "platform/palettes.h"

namespace platform::render {
namespace {

// The font's rows are eight pixels wide; capture_text() fills the ninth column separately.
constexpr int cell_width = 9;
constexpr int cell_height = 16;
constexpr int glyph_rows = 16;
// Character blink toggles every 16 refreshes, the cursor every 8.
constexpr uint64_t blink_frames = 16;
constexpr uint64_t cursor_frames = 8;
constexpr uint16_t graphics_row_bytes = 80;

void capture_graphics(Frame& f) {
  f.width = graphics_width;
  f.height = graphics_height;
  f.text = false;
  f.pixels.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
  const uint16_t start = vga::start_address();
  // The register's low five bits hold the scan lines per row less one, so the divisor below is
  // never 0. A value of 1 shows each row twice: y = 0 and y = 1 both give row 0.
  const int lines_per_row = (vga::crtc(vga::crtc_max_scan_line) & 0x1F) + 1;
  const bool chain4 = (vga::seq(vga::seq_memory_mode) & vga::memory_mode_chain4) != 0;
  const uint8_t* planes[4] = {vga::plane(0).data(), vga::plane(1).data(), vga::plane(2).data(),
                              vga::plane(3).data()};
  uint8_t* out = f.pixels.data();
  for (int y = 0; y < graphics_height; ++y) {
    const int row = y / lines_per_row;
    if (chain4) {
      // 320 x 200 of mode 13h: address a is plane a mod 4, byte a with its low bits clear
      for (int x = 0; x < graphics_width; ++x) {
        // The start address counts groups of four pixels, hence the factor 4. With start 0, row 1
        // and x = 5, a is 325: plane 1, byte 324. The cast wraps the address at 64K.
        const uint16_t a = static_cast<uint16_t>(start * 4 + row * graphics_width + x);
        *out++ = planes[a & 3][a & 0xFFFC];
      }
      continue;
    }
    const uint16_t base = static_cast<uint16_t>(start + row * graphics_row_bytes);
#if defined(__SSE2__)
    // The largest base that qualifies is 65456. Beyond it a block load would run past offset 65535
    // instead of going on at 0, so such a row takes the byte loop below, where the 16-bit address
    // wraps.
    if (base + graphics_row_bytes <= 0x10000) {
      // A row that does not wrap round the planes: sixteen bytes of each plane at a time,
      // interleaved into the 64 pixels they hold.
      static_assert(graphics_row_bytes % 16 == 0);
      for (int bx = 0; bx < graphics_row_bytes; bx += 16, out += 64) {
        const auto load = [&](int p) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[p] + base + bx));
        };
        const __m128i p0 = load(0), p1 = load(1), p2 = load(2), p3 = load(3);
        // Two rounds of interleaving: bytes first, giving pairs from planes 0 and 1 and pairs from
        // planes 2 and 3, then 16-bit pairs, giving planes 0, 1, 2, 3 for each address. The low
        // halves hold the first eight addresses, so the four stores come out left to right.
        const __m128i lo01 = _mm_unpacklo_epi8(p0, p1), hi01 = _mm_unpackhi_epi8(p0, p1);
        const __m128i lo23 = _mm_unpacklo_epi8(p2, p3), hi23 = _mm_unpackhi_epi8(p2, p3);
        auto* o = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(lo01, lo23));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo01, lo23));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi01, hi23));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi01, hi23));
      }
      continue;
    }
#endif
    for (int bx = 0; bx < graphics_row_bytes; ++bx) {
      const uint16_t a = static_cast<uint16_t>(base + bx);
      out[0] = planes[0][a];
      out[1] = planes[1][a];
      out[2] = planes[2][a];
      out[3] = planes[3][a];
      out += 4;
    }
  }
}

// Looks up each colour once for the whole picture, with alpha at FFh so that every pixel is
// opaque.
void argb_palette(const std::array<vga::Rgb6, 256>& palette, uint32_t (&lut)[256]) {
  for (size_t i = 0; i < 256; ++i) {
    const auto c = palette[i];
    lut[i] = 0xFF000000u | (uint32_t{scale6to8(c.r)} << 16) | (uint32_t{scale6to8(c.g)} << 8) |
             scale6to8(c.b);
  }
}

// For each glyph row byte, its eight pixels as byte masks in memory order (bit 7 leftmost).
const std::array<uint64_t, 256>& pixel_masks() {
  static const std::array<uint64_t, 256> masks = [] {
    std::array<uint64_t, 256> m{};
    for (int bits = 0; bits < 256; ++bits) {
      uint8_t bytes[8];
      for (int gx = 0; gx < 8; ++gx) bytes[gx] = (bits & (0x80 >> gx)) ? 0xFF : 0x00;
      // Copied as bytes, not built by shifts, so the mask matches the order in which
      // capture_text() stores its pixels, whatever the host's byte order.
      std::memcpy(&m[static_cast<size_t>(bits)], bytes, sizeof bytes);
    }
    return m;
  }();
  return masks;
}

// Whether any cell of the text screen blinks (its attribute's bit 7).
bool any_blinking(std::span<const uint8_t> screen) {
  // Attributes are the odd bytes; they are ORed together and bit 7 is tested once at the end.
  uint8_t blinking = 0;
  for (size_t i = 1; i < screen.size(); i += 2) blinking |= screen[i];
  return (blinking & 0x80) != 0;
}

void capture_text(Frame& f, uint64_t frame_number) {
  f.width = text_width;
  f.height = text_height;
  f.text = true;
  f.pixels.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
  const auto screen = memory::text_screen();
  // Blinking characters show in frames 0 to 15 and vanish in 16 to 31; the cursor shows in 0 to 7
  // and is gone in 8 to 15.
  const bool blink_off = (frame_number / blink_frames) % 2 == 1;
  const bool cursor_on = bios::cursor_visible() && (frame_number / cursor_frames) % 2 == 0;
  const int cursor_start = vga::crtc(vga::crtc_cursor_start) & 0x1F;
  const int cursor_end = vga::crtc(vga::crtc_cursor_end) & 0x1F;
  const auto& dac_of = palettes::text_colour_dac_index;
  for (int row = 0; row < text_rows; ++row) {
    for (int col = 0; col < text_columns; ++col) {
      const size_t cell = static_cast<size_t>((row * text_columns + col) * 2);
      const uint8_t ch = screen[cell];
      const uint8_t attr = screen[cell + 1];
      // Bit 7 means blink, so the background has only three bits. Attribute 9Eh is colour 14 on
      // colour 1, blinking: DAC entries 62 and 1.
      const uint8_t bg = dac_of[(attr >> 4) & 7];
      uint8_t fg = dac_of[attr & 0x0F];
      if ((attr & 0x80) && blink_off) fg = bg;
      const bool line_graphics = ch >= 0xC0 && ch <= 0xDF;  // the ninth column repeats the eighth
      const bool cursor_here =
          cursor_on && row == bios::cursor_row() && col == bios::cursor_column();
      const uint8_t* glyph = fonts::vga8x16 + ch * glyph_rows;
      // The product repeats the colour index in all eight bytes: 3Eh becomes 3E3E3E3E3E3E3E3Eh. No
      // byte carries into the next.
      const uint64_t fg8 = 0x0101010101010101ull * fg, bg8 = 0x0101010101010101ull * bg;
      for (int gy = 0; gy < cell_height; ++gy) {
        uint8_t* out = f.pixels.data() + static_cast<size_t>(row * cell_height + gy) * text_width +
                       col * cell_width;
        // Both ends count, and a start below the end is needed for more than one line; with start
        // above end no line matches and no cursor is drawn.
        const bool cursor_line = cursor_here && gy >= cursor_start && gy <= cursor_end;
        const uint8_t bits = cursor_line ? 0xFF : glyph[gy];
        // Eight pixels at once: the glyph row's bits as byte masks choose foreground or background.
        const uint64_t mask = pixel_masks()[bits];
        const uint64_t eight = (fg8 & mask) | (bg8 & ~mask);
        std::memcpy(out, &eight, sizeof eight);
        // The cursor bar spans all nine columns. Otherwise the last column is background, except
        // where a line-drawing glyph has its rightmost pixel set, so that horizontal lines join
        // across cells.
        out[8] = (cursor_line || (line_graphics && (bits & 1))) ? fg : bg;
      }
    }
  }
}

}  // namespace

void capture(Frame& frame, uint64_t frame_number) {
  if (vga::graphics_mode())
    capture_graphics(frame);
  else
    capture_text(frame, frame_number);
  // Pixels are DAC indices in both modes, so the palette must be taken along with them.
  frame.palette = vga::dac();
}

// A true answer also stores the new state, so asking again about the same frame and screen gives
// false: the caller has to draw when told.
bool ChangeWatch::changed(uint64_t frame_number) {
  if (vga::graphics_mode()) {
    // Graphics always count as changed. An empty state cannot match, so the first text screen
    // afterwards is reported too.
    state_.clear();
    return true;
  }
  const auto screen = memory::text_screen();
  const auto& dac = vga::dac();
  // The blink's phase shows only where a cell blinks, and the cursor's phase, place and shape
  // only while it is visible: a still screen without either is drawn once.
  const bool cursor = bios::cursor_visible();
  const bool blink = any_blinking(screen);
  // Whatever cannot be seen is stored as 0, so moving a hidden cursor causes no redraw.
  const uint8_t extra[] = {static_cast<uint8_t>(blink && ((frame_number / blink_frames) & 1)),
                           static_cast<uint8_t>(cursor && ((frame_number / cursor_frames) & 1)),
                           static_cast<uint8_t>(cursor),
                           static_cast<uint8_t>(cursor ? bios::cursor_column() : 0),
                           static_cast<uint8_t>(cursor ? bios::cursor_row() : 0),
                           static_cast<uint8_t>(cursor ? vga::crtc(vga::crtc_cursor_start) : 0),
                           static_cast<uint8_t>(cursor ? vga::crtc(vga::crtc_cursor_end) : 0)};
  const size_t size = screen.size() + sizeof extra + sizeof dac;
  // The size is compared first, which keeps the comparisons within state_. Its layout is screen,
  // extra, DAC, and must agree with the copies below.
  const bool same =
      state_.size() == size && std::memcmp(state_.data(), screen.data(), screen.size()) == 0 &&
      std::memcmp(state_.data() + screen.size(), extra, sizeof extra) == 0 &&
      std::memcmp(state_.data() + screen.size() + sizeof extra, dac.data(), sizeof dac) == 0;
  if (same) return false;
  state_.resize(size);
  std::memcpy(state_.data(), screen.data(), screen.size());
  std::memcpy(state_.data() + screen.size(), extra, sizeof extra);
  std::memcpy(state_.data() + screen.size() + sizeof extra, dac.data(), sizeof dac);
  return true;
}

// Gives the first later frame at which a phase flips by itself, or UINT64_MAX if none will. At
// frame 21 a visible cursor gives 24; blinking cells without a cursor give 32.
uint64_t ChangeWatch::next_own_change(uint64_t frame_number) {
  if (vga::graphics_mode()) return UINT64_MAX;
  // Every blink flip falls on a cursor flip, so with the cursor visible its period alone is
  // enough.
  static_assert(blink_frames % cursor_frames == 0);
  if (bios::cursor_visible()) return (frame_number / cursor_frames + 1) * cursor_frames;
  if (any_blinking(memory::text_screen())) return (frame_number / blink_frames + 1) * blink_frames;
  return UINT64_MAX;
}

void to_argb(const Frame& frame, std::span<uint32_t> out) {
  uint32_t lut[256];
  argb_palette(frame.palette, lut);
  // The shorter of the two sets the count; any rest of out is left as it was.
  const size_t n = std::min(out.size(), frame.pixels.size());
  const uint8_t* __restrict in = frame.pixels.data();
  uint32_t* __restrict o = out.data();
  size_t i = 0;
  // Eight pixels a step: the loads of one step do not wait for the stores of the last.
  for (; i + 8 <= n; i += 8) {
    // The lowest byte is taken as the leftmost pixel, which relies on a little-endian host.
    uint64_t p;
    std::memcpy(&p, in + i, sizeof p);
    o[i + 0] = lut[p & 0xFF];
    o[i + 1] = lut[(p >> 8) & 0xFF];
    o[i + 2] = lut[(p >> 16) & 0xFF];
    o[i + 3] = lut[(p >> 24) & 0xFF];
    o[i + 4] = lut[(p >> 32) & 0xFF];
    o[i + 5] = lut[(p >> 40) & 0xFF];
    o[i + 6] = lut[(p >> 48) & 0xFF];
    o[i + 7] = lut[p >> 56];
  }
  // The last pixels, up to seven, one by one.
  for (; i < n; ++i) o[i] = lut[in[i]];
}

void capture_argb(ArgbFrame& frame, uint64_t frame_number) {
  const bool chain4 = (vga::seq(vga::seq_memory_mode) & vga::memory_mode_chain4) != 0;
  // Only unchained graphics take the direct way below, which looks colours up straight from the
  // planes and needs no indexed picture between.
  if (!vga::graphics_mode() || chain4) {
    // Text (and the chained mode, shown only for an instant): through the indexed picture.
    Frame indexed;
    capture(indexed, frame_number);
    frame.width = indexed.width;
    frame.height = indexed.height;
    frame.text = indexed.text;
    frame.pixels.resize(indexed.pixels.size());
    to_argb(indexed, frame.pixels);
    return;
  }
  frame.width = graphics_width;
  frame.height = graphics_height;
  frame.text = false;
  frame.pixels.resize(static_cast<size_t>(graphics_width) * graphics_height);
  uint32_t lut[256];
  argb_palette(vga::dac(), lut);
  const uint16_t start = vga::start_address();
  const int lines_per_row = (vga::crtc(vga::crtc_max_scan_line) & 0x1F) + 1;
  const uint8_t* __restrict p0 = vga::plane(0).data();
  const uint8_t* __restrict p1 = vga::plane(1).data();
  const uint8_t* __restrict p2 = vga::plane(2).data();
  const uint8_t* __restrict p3 = vga::plane(3).data();
  uint32_t* __restrict out = frame.pixels.data();
  for (int y = 0; y < graphics_height; ++y) {
    // The same row and wrap arithmetic as in capture_graphics(); the two must change together or
    // their pictures will differ.
    const uint16_t base = static_cast<uint16_t>(start + (y / lines_per_row) * graphics_row_bytes);
    for (int bx = 0; bx < graphics_row_bytes; ++bx) {
      // Wraps within the 64K plane: base 65500 with bx 40 reads offset 4.
      const uint16_t a = static_cast<uint16_t>(base + bx);
      out[0] = lut[p0[a]];
      out[1] = lut[p1[a]];
      out[2] = lut[p2[a]];
      out[3] = lut[p3[a]];
      out += 4;
    }
  }
}

}  // namespace platform::render
