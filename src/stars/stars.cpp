// The parallax star field. Each star is one pixel of colour 15 on page 1. It is drawn only on
// empty sky (colour 0) and erased only where it still shows (colour 15), so the stars pass behind
// every picture without saving or restoring what lies under them.
#include "stars/stars.h"

#include "platform/dos.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/vga.h"

namespace stars {

uint8_t STAR_PHASE = 0;
uint16_t* STAR_TABLE = nullptr;

namespace {

constexpr uint16_t screen_width_px = 320;
constexpr uint16_t screen_height_px = 400;
constexpr uint16_t rightmost_x = screen_width_px - 1;
// A star leaving the left edge comes back at the right on another row of its 128-row block.
constexpr uint16_t wrap_row_xor = 0x57;
constexpr uint8_t phases = 8;
// Page 1, whatever page the drawing routines are set to.
constexpr uint16_t page1_seg = platform::graphics_window_seg;

// How many stars are due in each phase 1..8: the first 5 every call, the first 15 every second
// call, the first 35 every fourth, all 75 every eighth.
constexpr uint8_t due_in_phase[phases + 1] = {0, 5, 15, 5, 35, 5, 15, 5, moving_stars};

// Byte of the pixel in its plane: y * 80 + x div 4, with the row offset formed as y*16 + y*64.
inline uint16_t pixel_offset(uint16_t x, uint16_t y) {
  return static_cast<uint16_t>((y << 4) + (y << 6) + (x >> 2));
}

// Read Map Select := the pixel's plane; then the byte there.
inline uint8_t read_pixel(uint16_t x, uint16_t offset) {
  platform::ports::out16(
      platform::vga::gc_index_port,
      static_cast<uint16_t>(((x & 3u) << 8) | platform::vga::gc_read_map_select));
  return platform::memory::peek(platform::FarPtr{page1_seg, offset});
}

// Map Mask := only the pixel's plane; then the byte there.
inline void write_pixel(uint16_t x, uint16_t offset, uint8_t colour) {
  platform::ports::out16(
      platform::vga::seq_index_port,
      static_cast<uint16_t>((1u << ((x & 3u) + 8)) | platform::vga::seq_map_mask));
  platform::memory::poke(platform::FarPtr{page1_seg, offset}, colour);
}

}  // namespace

void unit_start() {
  STAR_PHASE = 0;
  STAR_TABLE = nullptr;
}

void SEED_STARS(uint16_t* table) {
  for (int i = 0; i < seeded_words; ++i) {
    table[i] = platform::dos::RANDOM(i % 2 == 0 ? screen_width_px : screen_height_px);
  }
}

void INIT_STARS(uint16_t* table) { STAR_TABLE = table; }

void ERASE_STAR(uint16_t x, uint16_t y) {
  const uint16_t offset = pixel_offset(x, y);
  if (read_pixel(x, offset) == star_colour) write_pixel(x, offset, sky_colour);
}

void PLOT_STAR(uint16_t x, uint16_t y) {
  const uint16_t offset = pixel_offset(x, y);
  if (read_pixel(x, offset) == sky_colour) write_pixel(x, offset, star_colour);
}

void STEP_STAR(uint16_t k) {
  uint16_t* star = STAR_TABLE + 2 * k;
  uint16_t x = star[0];
  uint16_t y = star[1];
  ERASE_STAR(x, y);
  if (x == 0) {
    x = rightmost_x;
    y ^= wrap_row_xor;
    star[1] = y;
  } else {
    --x;
  }
  star[0] = x;
  PLOT_STAR(x, y);
}

void SCROLL_STARS() {
  ++STAR_PHASE;
  if (STAR_PHASE == phases + 1) STAR_PHASE = 1;
  for (uint16_t k = due_in_phase[STAR_PHASE]; k >= 1; --k) STEP_STAR(k);
}

}  // namespace stars
