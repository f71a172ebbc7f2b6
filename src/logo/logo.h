// The logo: the bevelled word drawn once in the intro, and the tiny 4 x 8 font.
#pragma once

#include <cstdint>
#include <string_view>

namespace logo {

void unit_start();
void DRAW_LOGO(int16_t x, int16_t y);

// The tiny font: 256 glyphs of 8 row bytes; bit k of a row is pixel k from the left.
extern const uint8_t FONTTI[256 * 8];

// The logo word KOWIRAS in the tiny font's logo lettering: eight cells, the W taking two, over
// one underline.
inline constexpr std::string_view tiny_logo_word = "\x82\x83\x85\x87\x88\x89\x8A\x8B";

}  // namespace logo
