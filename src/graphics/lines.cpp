// One-pixel lines and filled bars, written straight to the planes by byte offset and plane mask.
#include <cstdint>

#include "graphics/mcga400.h"
#include "graphics/vga_io.h"

namespace mcga400 {
namespace {

// Map Mask of a bar's edge bytes: the planes from x1 mod 4 to 3, and from 0 to x2 mod 4.
constexpr uint8_t LEFT_MASKS[4] = {0x0F, 0x0E, 0x0C, 0x08};
constexpr uint8_t RIGHT_MASKS[4] = {0x01, 0x03, 0x07, 0x0F};

uint16_t row_offset(uint16_t y) { return static_cast<uint16_t>(y * 16 + y * 64); }

}  // namespace

void LINE(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour) {
  // The walk always runs from the left end, so the pixels depend only on the two points.
  uint16_t xs = x1, ys = y1, xe = x2, ye = y2;
  if (!(x2 > x1)) {
    xs = x2, ys = y2, xe = x1, ye = y1;
  }
  const uint16_t dx = static_cast<uint16_t>(xe - xs);
  uint16_t dy;
  int16_t row_step;  // the row direction is fixed once for the whole walk
  if (ye > ys) {
    row_step = bytes_per_row;
    dy = static_cast<uint16_t>(ye - ys);
  } else {
    row_step = -static_cast<int16_t>(bytes_per_row);
    dy = static_cast<uint16_t>(ys - ye);
  }
  int16_t e = static_cast<int16_t>(2 * dy - dx);
  uint16_t offset = static_cast<uint16_t>(row_offset(ys) + xs / 4);
  uint8_t plane = static_cast<uint8_t>(xs % 4);
  const uint16_t end_offset = static_cast<uint16_t>(row_offset(ye) + xe / 4);
  const uint8_t end_plane = static_cast<uint8_t>(xe % 4);
  const uint8_t c = static_cast<uint8_t>(colour);

  set_map_mask(static_cast<uint8_t>(1 << plane));
  write_page(offset, c);
  // A line has dx + dy + 1 pixels; the bound only matters for points off the page.
  for (uint32_t steps = uint32_t{dx} + dy;
       steps > 0 && (offset != end_offset || plane != end_plane); --steps) {
    if (e > 0) {
      offset = static_cast<uint16_t>(offset + row_step);
      e = static_cast<int16_t>(e - 2 * dx);
    } else {
      if (++plane == 4) {
        plane = 0;
        ++offset;
      }
      set_map_mask(static_cast<uint8_t>(1 << plane));
      e = static_cast<int16_t>(e + 2 * dy);
    }
    write_page(offset, c);
  }
}

void BAR(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour) {
  // Rows upward would wrap the row count over the whole window: such a bar draws nothing.
  if (y2 < y1) return;
  const uint8_t c = static_cast<uint8_t>(colour);
  const uint16_t word = static_cast<uint16_t>(c | (c << 8));
  const uint16_t b1 = x1 / 4, b2 = x2 / 4;
  for (uint32_t y = y1; y <= y2; ++y) {
    if (b2 < b1) continue;
    const uint16_t row = row_offset(static_cast<uint16_t>(y));
    if (b1 == b2) {
      set_map_mask(LEFT_MASKS[x1 % 4] & RIGHT_MASKS[x2 % 4]);
      write_page(static_cast<uint16_t>(row + b1), c);
      continue;
    }
    set_map_mask(LEFT_MASKS[x1 % 4]);
    write_page(static_cast<uint16_t>(row + b1), c);
    // The bytes between the edges, in all planes: words at even addresses.
    uint16_t at = static_cast<uint16_t>(row + b1 + 1);
    const uint16_t end = static_cast<uint16_t>(row + b2);  // first byte past the middle
    if (at != end) {
      set_map_mask(0x0F);
      if (at & 1) write_page(at++, c);
      for (; static_cast<uint16_t>(end - at) >= 2; at = static_cast<uint16_t>(at + 2))
        write_page_word(at, word);
      if (at != end) write_page(at++, c);
    }
    set_map_mask(RIGHT_MASKS[x2 % 4]);
    write_page(static_cast<uint16_t>(row + b2), c);
  }
}

}  // namespace mcga400
