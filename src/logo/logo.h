// The logo: the bevelled word drawn once in the intro, and the tiny 4 x 8 font.
#pragma once

#include <cstdint>

namespace logo {

void unit_start();
void DRAW_LOGO(int16_t x, int16_t y);

// The tiny font: 256 glyphs of 8 row bytes; bit k of a row is pixel k from the left.
extern const uint8_t FONTTI[256 * 8];

}  // namespace logo
