// The character sets of the video card, built from console fonts at build time.
#pragma once

#include <cstdint>

namespace platform::fonts {

// Code page 437, 16 rows per glyph, bit 7 the leftmost pixel: the text screen's cells.
extern const uint8_t vga8x16[256 * 16];
// Code page 437, 8 rows per glyph: the BIOS ROM font.
extern const uint8_t rom8x8[256 * 8];

}  // namespace platform::fonts
