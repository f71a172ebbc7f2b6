// Text in the BIOS's 8 x 8 font and in the tiny 4 x 8 font, only the set pixels written.
#include <algorithm>
#include <cstdint>

#include "graphics/mcga400.h"
#include "graphics/vga_io.h"
#include "platform/bios.h"

namespace mcga400 {

platform::FarPtr ROM_FONT{};
const uint8_t* TINY_FONT = nullptr;

namespace {

constexpr size_t longest_text = 255;

// Four glyph bits, leftmost pixel in the highest bit, as a plane mask with that pixel in plane 0.
constexpr uint8_t reversed_nibble(uint8_t n) {
  return static_cast<uint8_t>(((n & 8) >> 3) | ((n & 4) >> 1) | ((n & 2) << 1) | ((n & 1) << 3));
}

}  // namespace

void INITCHARPOINTER(const uint8_t* table) {
  TINY_FONT = table;
  platform::Registers r;
  r.ax = 0x1130;  // font information
  r.bx = 0x0300;  // the ROM's 8 x 8 font
  platform::INTR(0x10, r);
  ROM_FONT = platform::FarPtr{r.es, r.bp};
}

void OUTTEXTXY(uint16_t offset, std::string_view text, uint16_t colour) {
  const uint8_t c = static_cast<uint8_t>(colour);
  const size_t n = std::min(text.size(), longest_text);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t code = static_cast<uint8_t>(text[i]);
    for (uint16_t r = 0; r < 8; ++r) {
      const uint8_t g = platform::memory::peek(
          platform::FarPtr{ROM_FONT.seg, static_cast<uint16_t>(ROM_FONT.off + code * 8 + r)});
      const uint16_t p = static_cast<uint16_t>(offset + 2 * i + 80 * r);
      set_map_mask(reversed_nibble(g >> 4));
      write_page(p, c);
      set_map_mask(reversed_nibble(g & 0x0F));
      write_page(static_cast<uint16_t>(p + 1), c);
    }
  }
}

void OUTTINYXY(uint16_t offset, std::string_view text, uint16_t colour) {
  if (!TINY_FONT) return;  // no font given yet: nothing to draw with
  const uint8_t c = static_cast<uint8_t>(colour);
  const size_t n = std::min(text.size(), longest_text);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* glyph = TINY_FONT + static_cast<uint8_t>(text[i]) * 8;
    for (uint16_t r = 0; r < 8; ++r) {
      set_map_mask(glyph[r]);  // the card takes bits 0..3
      write_page(static_cast<uint16_t>(offset + i + 80 * r), c);
    }
  }
}

}  // namespace mcga400
