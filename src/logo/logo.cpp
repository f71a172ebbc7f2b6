// The logo unit: the word KOWIRAS in bevelled capitals, drawn once in the intro, and the tiny font
// (its table is generated from data/fontti.txt at build time).
#include "logo/logo.h"

#include "logo/bevel.h"
#include "logo/letters.h"

namespace logo {

// The logo keeps no state: nothing to set up.
void unit_start() {}

// The word, letter by letter from the left, all with top row y; it spans x..x+155, y..y+44.
void DRAW_LOGO(int16_t x, int16_t y) {
  int16_t anchor = x;
  K(anchor, y);
  anchor = plus(anchor, advance_wide);
  O(anchor, y);
  anchor = plus(anchor, advance_wide);
  W(anchor, y);
  anchor = plus(anchor, advance_w);
  I(anchor, y);
  anchor = plus(anchor, advance_narrow);
  R(anchor, y);
  anchor = plus(anchor, advance_wide);
  AA(anchor, y);
  anchor = plus(anchor, advance_wide);
  S(anchor, y);
}

}  // namespace logo
