// The bevel kit: the shaded bands from which the logo's letters are built. Private to the logo.
//
// Band colours shade from the outer edge toward the face: left band 1, 2, 3 (darkest), top and
// bottom bands and the diagonal pieces 4, 5, 6, right band 7, 8, 9 (lightest); the face, colour 10,
// is drawn by the letters themselves. A standard stem is 9 columns by 45 rows.
#pragma once

#include <cstdint>

namespace logo {

// Colour numbers of the logo, as the palette gives them their blue levels.
constexpr uint16_t logo_black = 0;
constexpr uint16_t logo_face = 10;

// Anchor: the stem's top-left pixel. Three vertical lines, 45, 43 and 41 pixels long.
void LEFT(int16_t x, int16_t y);
// Anchor: the stem's top-left corner. Lines of 8, 6 and 4 pixels on rows y, y+1, y+2.
void UP(int16_t x, int16_t y);
// Anchor: the stem's top row, rightmost column. Lines of 45, 42 and 40 pixels.
void RIGHT(int16_t x, int16_t y);
// Anchor: the stem's bottom row, left column; draws upward, 8 pixels on row y.
void DOWN(int16_t x, int16_t y);
// Long top band of a letter 21 columns wide: 19, 17, 15 pixels on rows y, y+1, y+2.
void LUP(int16_t x, int16_t y);
// Long bottom band, anchored on its top row: 15, 17, 19 pixels on rows y, y+1, y+2.
void LDOWN(int16_t x, int16_t y);
// A diagonal edge piece: three pixels in a row, colours 6, 5, 4 from the left.
void REUNA(int16_t x, int16_t y);
// Four pixels in a column, colours 6, 5, 4, 3 from the top.
void OAREUNA(int16_t x, int16_t y);
// Three pixels in a column, colours 4, 5, 6 from the top.
void OYREUNA(int16_t x, int16_t y);

// An anchor plus an offset, as the graphics routines take it: 16-bit arithmetic that wraps.
inline uint16_t at(int16_t base, int offset) {
  return static_cast<uint16_t>(static_cast<uint16_t>(base) + static_cast<uint16_t>(offset));
}
// The same, as a signed anchor for the next piece.
inline int16_t plus(int16_t base, int offset) { return static_cast<int16_t>(at(base, offset)); }

}  // namespace logo
