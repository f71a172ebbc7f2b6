// The logo's letters, private to the logo unit. Each is drawn at its anchor (x, y), the top-left
// pixel of a cell 45 rows tall, from the bevel kit, face bars in colour 10 and black cuts.
#pragma once

#include <cstdint>

namespace logo {

// Advances from one letter's anchor to the next: the letter's width plus a gap of 3 columns.
constexpr int16_t advance_narrow = 12;  // I
constexpr int16_t advance_wide = 24;    // H, A, K, R, O, S
constexpr int16_t advance_w = 27;       // W

void I(int16_t x, int16_t y);   // columns x..x+8
void H(int16_t x, int16_t y);   // columns x..x+20
void AA(int16_t x, int16_t y);  // the letter A, columns x..x+20
void K(int16_t x, int16_t y);   // columns x..x+21, x+21 only in black
void R(int16_t x, int16_t y);   // columns x..x+21, x+21 only in black
void O(int16_t x, int16_t y);   // columns x..x+20
void S(int16_t x, int16_t y);   // columns x..x+20
void W(int16_t x, int16_t y);   // columns x..x+23

}  // namespace logo
