// The letters of the logo word. Each is a fixed list of drawing steps in which later steps
// overwrite earlier ones: face bars cut through the inner bands of the stems, black cuts clear
// what the stems drew.
#include "logo/letters.h"

#include "graphics/mcga400.h"
#include "logo/bevel.h"

namespace logo {

namespace {

void line(int16_t x, int dx1, int16_t y, int dy1, int dx2, int dy2, uint16_t colour) {
  mcga400::LINE(at(x, dx1), at(y, dy1), at(x, dx2), at(y, dy2), colour);
}

void bar(int16_t x, int dx1, int16_t y, int dy1, int dx2, int dy2, uint16_t colour) {
  mcga400::BAR(at(x, dx1), at(y, dy1), at(x, dx2), at(y, dy2), colour);
}

void pixel(int16_t x, int dx, int16_t y, int dy, uint16_t colour) {
  mcga400::PUTPIXEL(at(x, dx), at(y, dy), colour);
}

// The closed top of A and R: a face bar on rows y+3..y+5 under one long top band, with a
// bottom-facing band for the space between the stems below it.
void close_top(int16_t x, int16_t y) {
  UP(plus(x, 6), plus(y, 6));
  bar(x, 3, y, 3, 17, 5, logo_face);
  LUP(x, y);
}

}  // namespace

void I(int16_t x, int16_t y) {
  LEFT(x, y);
  UP(x, y);
  RIGHT(plus(x, 8), y);
  DOWN(x, plus(y, 44));
  bar(x, 3, y, 3, 5, 41, logo_face);
}

void H(int16_t x, int16_t y) {
  I(x, y);
  I(plus(x, 12), y);
  // The space between the stems: a bottom band above the crossbar, a top band below it.
  DOWN(plus(x, 6), plus(y, 20));
  UP(plus(x, 6), plus(y, 24));
  bar(x, 3, y, 21, 17, 23, logo_face);
}

void AA(int16_t x, int16_t y) {
  H(x, y);
  close_top(x, y);
}

void K(int16_t x, int16_t y) {
  H(x, y);
  // Widen the face where the notch will point into the right stem.
  bar(x, 13, y, 19, 17, 25, logo_face);
  pixel(x, 12, y, 18, 2);
  pixel(x, 12, y, 26, 2);
  line(x, 13, y, 18, 13, 19, 3);
  line(x, 13, y, 25, 13, 26, 3);
  // The notch, cut in black from the right edge, four columns deep at row y+22.
  pixel(x, 17, y, 22, logo_black);
  line(x, 18, y, 21, 18, 23, logo_black);
  line(x, 19, y, 20, 19, 24, logo_black);
  line(x, 20, y, 19, 20, 25, logo_black);
  line(x, 21, y, 18, 21, 26, logo_black);
  // Its two slanted edges, shaded row by row from the top to the point and back out.
  REUNA(plus(x, 18), plus(y, 18));
  REUNA(plus(x, 17), plus(y, 19));
  REUNA(plus(x, 16), plus(y, 20));
  REUNA(plus(x, 15), plus(y, 21));
  REUNA(plus(x, 14), plus(y, 22));
  REUNA(plus(x, 15), plus(y, 23));
  REUNA(plus(x, 16), plus(y, 24));
  REUNA(plus(x, 17), plus(y, 25));
  REUNA(plus(x, 18), plus(y, 26));
}

void R(int16_t x, int16_t y) {
  K(x, y);
  close_top(x, y);
}

void O(int16_t x, int16_t y) {
  I(x, y);
  I(plus(x, 12), y);
  bar(x, 3, y, 3, 17, 5, logo_face);
  LUP(x, y);
  UP(plus(x, 6), plus(y, 6));
  LDOWN(x, plus(y, 42));
  bar(x, 3, y, 39, 17, 41, logo_face);
  DOWN(plus(x, 6), plus(y, 38));
}

void S(int16_t x, int16_t y) {
  LUP(x, y);
  LDOWN(x, plus(y, 42));
  // The five face bars: top, upper-left stem, middle, lower-right stem, bottom.
  bar(x, 3, y, 3, 17, 5, logo_face);
  bar(x, 3, y, 3, 5, 20, logo_face);
  bar(x, 3, y, 21, 17, 23, logo_face);
  bar(x, 15, y, 21, 17, 41, logo_face);
  bar(x, 3, y, 39, 17, 41, logo_face);
  // Upper left edge.
  line(x, 0, y, 0, 0, 26, 1);
  line(x, 1, y, 1, 1, 25, 2);
  line(x, 2, y, 2, 2, 24, 3);
  // Under the middle bar.
  line(x, 3, y, 24, 14, 24, 6);
  line(x, 2, y, 25, 13, 25, 5);
  line(x, 1, y, 26, 12, 26, 4);
  // Left of the lower stem.
  line(x, 14, y, 24, 14, 38, 3);
  line(x, 13, y, 25, 13, 37, 2);
  line(x, 12, y, 26, 12, 36, 1);
  // Over the bottom bar.
  line(x, 1, y, 36, 12, 36, 4);
  line(x, 2, y, 37, 13, 37, 5);
  line(x, 3, y, 38, 14, 38, 6);
  // Lower left edge.
  line(x, 0, y, 36, 0, 44, 1);
  line(x, 1, y, 37, 1, 43, 2);
  line(x, 2, y, 38, 2, 42, 3);
  // Upper right edge.
  line(x, 18, y, 2, 18, 6, 9);
  line(x, 19, y, 1, 19, 7, 8);
  line(x, 20, y, 0, 20, 8, 7);
  // Under the top bar.
  line(x, 7, y, 6, 17, 6, 4);
  line(x, 8, y, 7, 18, 7, 5);
  line(x, 9, y, 8, 19, 8, 6);
  // Right of the upper stem.
  line(x, 6, y, 6, 6, 20, 9);
  line(x, 7, y, 7, 7, 19, 8);
  line(x, 8, y, 8, 8, 18, 7);
  // Over the middle bar.
  line(x, 9, y, 18, 19, 18, 4);
  line(x, 8, y, 19, 18, 19, 5);
  line(x, 7, y, 20, 17, 20, 6);
  // Lower right edge.
  line(x, 18, y, 20, 18, 42, 9);
  line(x, 19, y, 19, 19, 43, 8);
  line(x, 20, y, 18, 20, 44, 7);
}

void W(int16_t x, int16_t y) {
  I(x, y);
  I(plus(x, 15), y);
  bar(x, 6, y, 33, 17, 41, logo_face);
  // The notch under the middle: its slanted edges, shaded in columns.
  OAREUNA(plus(x, 8), plus(y, 40));
  OAREUNA(plus(x, 9), plus(y, 39));
  OAREUNA(plus(x, 10), plus(y, 38));
  OAREUNA(plus(x, 11), plus(y, 37));
  OAREUNA(plus(x, 12), plus(y, 37));
  OAREUNA(plus(x, 13), plus(y, 38));
  OAREUNA(plus(x, 14), plus(y, 39));
  OAREUNA(plus(x, 15), plus(y, 40));
  line(x, 11, y, 41, 12, 41, logo_black);
  // Where the notch meets the stems' bottom bands.
  pixel(x, 7, y, 41, 6);
  pixel(x, 7, y, 42, 5);
  pixel(x, 7, y, 43, 4);
  pixel(x, 6, y, 42, 6);
  pixel(x, 16, y, 41, 6);
  pixel(x, 16, y, 42, 5);
  pixel(x, 16, y, 43, 4);
  pixel(x, 17, y, 42, 6);
  // Where the face block meets the stems' inner bands.
  line(x, 6, y, 33, 6, 37, 9);
  line(x, 7, y, 33, 7, 34, 8);
  line(x, 17, y, 33, 17, 37, 2);
  line(x, 16, y, 33, 16, 34, 3);
  // The block's upper edge, rising to a point at the two middle columns.
  OYREUNA(plus(x, 8), plus(y, 33));
  OYREUNA(plus(x, 9), plus(y, 32));
  OYREUNA(plus(x, 10), plus(y, 31));
  OYREUNA(plus(x, 11), plus(y, 30));
  OYREUNA(plus(x, 12), plus(y, 30));
  OYREUNA(plus(x, 13), plus(y, 31));
  OYREUNA(plus(x, 14), plus(y, 32));
  OYREUNA(plus(x, 15), plus(y, 33));
  pixel(x, 7, y, 35, 5);
  pixel(x, 7, y, 36, 6);
  pixel(x, 16, y, 35, 5);
  pixel(x, 16, y, 36, 6);
}

}  // namespace logo
