// The bevel kit: every piece is a fixed list of lines or pixels at offsets from its anchor, drawn
// in order. Nothing is clipped; the letters keep their strokes inside the page.
#include "logo/bevel.h"

#include "graphics/mcga400.h"

namespace logo {

void LEFT(int16_t x, int16_t y) {
  mcga400::LINE(at(x, 0), at(y, 0), at(x, 0), at(y, 44), 1);
  mcga400::LINE(at(x, 1), at(y, 1), at(x, 1), at(y, 43), 2);
  mcga400::LINE(at(x, 2), at(y, 2), at(x, 2), at(y, 42), 3);
}

void UP(int16_t x, int16_t y) {
  mcga400::LINE(at(x, 1), at(y, 0), at(x, 8), at(y, 0), 4);
  mcga400::LINE(at(x, 2), at(y, 1), at(x, 7), at(y, 1), 5);
  mcga400::LINE(at(x, 3), at(y, 2), at(x, 6), at(y, 2), 6);
}

void RIGHT(int16_t x, int16_t y) {
  // The inner lines stop short at the bottom, where the bottom band's slant takes over.
  mcga400::LINE(at(x, 0), at(y, 0), at(x, 0), at(y, 44), 7);
  mcga400::LINE(at(x, -1), at(y, 1), at(x, -1), at(y, 42), 8);
  mcga400::LINE(at(x, -2), at(y, 2), at(x, -2), at(y, 41), 9);
}

void DOWN(int16_t x, int16_t y) {
  mcga400::LINE(at(x, 1), at(y, 0), at(x, 8), at(y, 0), 4);
  mcga400::LINE(at(x, 2), at(y, -1), at(x, 7), at(y, -1), 5);
  mcga400::LINE(at(x, 3), at(y, -2), at(x, 6), at(y, -2), 6);
}

void LUP(int16_t x, int16_t y) {
  mcga400::LINE(at(x, 1), at(y, 0), at(x, 19), at(y, 0), 4);
  mcga400::LINE(at(x, 2), at(y, 1), at(x, 18), at(y, 1), 5);
  mcga400::LINE(at(x, 3), at(y, 2), at(x, 17), at(y, 2), 6);
}

void LDOWN(int16_t x, int16_t y) {
  mcga400::LINE(at(x, 3), at(y, 0), at(x, 17), at(y, 0), 6);
  mcga400::LINE(at(x, 2), at(y, 1), at(x, 18), at(y, 1), 5);
  mcga400::LINE(at(x, 1), at(y, 2), at(x, 19), at(y, 2), 4);
}

void REUNA(int16_t x, int16_t y) {
  mcga400::PUTPIXEL(at(x, 0), at(y, 0), 6);
  mcga400::PUTPIXEL(at(x, 1), at(y, 0), 5);
  mcga400::PUTPIXEL(at(x, 2), at(y, 0), 4);
}

void OAREUNA(int16_t x, int16_t y) {
  mcga400::PUTPIXEL(at(x, 0), at(y, 0), 6);
  mcga400::PUTPIXEL(at(x, 0), at(y, 1), 5);
  mcga400::PUTPIXEL(at(x, 0), at(y, 2), 4);
  mcga400::PUTPIXEL(at(x, 0), at(y, 3), 3);
}

void OYREUNA(int16_t x, int16_t y) {
  mcga400::PUTPIXEL(at(x, 0), at(y, 0), 4);
  mcga400::PUTPIXEL(at(x, 0), at(y, 1), 5);
  mcga400::PUTPIXEL(at(x, 0), at(y, 2), 6);
}

}  // namespace logo
