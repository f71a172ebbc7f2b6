#include "effects/sparkle.h"

#include "graphics/mcga400.h"
#include "platform/dos.h"

namespace effects {

int16_t SHINEL = 0;
int16_t SHINEX = 0;
int16_t SHINEY = 0;
uint8_t SHINE[7][7] = {};

namespace {

// The logo's face colour, which a glint starts on, and the glint's white and greys.
constexpr uint8_t face_colour = 10;
constexpr uint16_t white = 32;
constexpr uint16_t light_grey = 33;
constexpr uint16_t grey = 34;

// Spots are tried on columns 10..309 of the top and bottom face rows of the logo at row 320.
constexpr uint16_t spot_column_count = 300;
constexpr int16_t spot_first_column = 10;
constexpr int16_t spot_top_row = 323;
constexpr int16_t spot_row_step = 38;  // to row 361

// The calls of a glint at which something happens.
constexpr int16_t at_save = 25;
constexpr int16_t at_centre = 50;
constexpr int16_t at_ring1 = 75;
constexpr int16_t at_ring2 = 100;
constexpr int16_t at_ring3 = 125;
constexpr int16_t at_unring3 = 150;
constexpr int16_t at_unring2 = 175;
constexpr int16_t at_unring1 = 200;
constexpr int16_t at_end = 225;

constexpr int shine_reach = 3;

uint8_t pixel(int16_t x, int16_t y) {
  return mcga400::GETPIXEL(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

void put(int16_t x, int16_t y, uint16_t colour) {
  mcga400::PUTPIXEL(static_cast<uint16_t>(x), static_cast<uint16_t>(y), colour);
}

uint8_t saved(int dx, int dy) { return SHINE[dx + shine_reach][dy + shine_reach]; }

// Ring k: the four pixels at diagonal distance k, top left, top right, bottom right, bottom left.
void light_ring(int16_t k, uint16_t colour) {
  put(SHINEX - k, SHINEY - k, colour);
  put(SHINEX + k, SHINEY - k, colour);
  put(SHINEX + k, SHINEY + k, colour);
  put(SHINEX - k, SHINEY + k, colour);
}

void restore_ring(int16_t k) {
  put(SHINEX - k, SHINEY - k, saved(-k, -k));
  put(SHINEX + k, SHINEY - k, saved(k, -k));
  put(SHINEX + k, SHINEY + k, saved(k, k));
  put(SHINEX - k, SHINEY + k, saved(-k, k));
}

// A glint starts only on a face pixel at the left or right end of a run of face pixels on its
// row, that is, on a corner of a letter's face. The right neighbour is looked at first, and the
// left one only when the right one is face too.
bool spot_taken() {
  if (pixel(SHINEX, SHINEY) != face_colour) return false;
  if (pixel(SHINEX + 1, SHINEY) == face_colour && pixel(SHINEX - 1, SHINEY) == face_colour) {
    return false;
  }
  return true;
}

}  // namespace

void sparkle_unit_start() {
  sparkle_reset();
  SHINEX = 0;
  SHINEY = 0;
  for (auto& column : SHINE) {
    for (uint8_t& c : column) c = 0;
  }
}

void sparkle_reset() { SHINEL = 0; }

void SHINING() {
  ++SHINEL;
  if (SHINEL == 1) {
    // The column is drawn before the row.
    SHINEX = static_cast<int16_t>(platform::dos::RANDOM(spot_column_count) + spot_first_column);
    SHINEY = static_cast<int16_t>(platform::dos::RANDOM(2) * spot_row_step + spot_top_row);
    if (!spot_taken()) {
      SHINEL = 0;
      return;
    }
  }

  switch (SHINEL) {
    case at_save:
      for (int8_t APUX = -shine_reach; APUX <= shine_reach; ++APUX) {
        for (int8_t APUY = -shine_reach; APUY <= shine_reach; ++APUY) {
          SHINE[APUX + shine_reach][APUY + shine_reach] = pixel(SHINEX + APUX, SHINEY + APUY);
        }
      }
      break;
    case at_centre: put(SHINEX, SHINEY, white); break;
    case at_ring1: light_ring(1, white); break;
    case at_ring2: light_ring(2, light_grey); break;
    case at_ring3: light_ring(3, grey); break;
    case at_unring3: restore_ring(3); break;
    case at_unring2: restore_ring(2); break;
    case at_unring1: restore_ring(1); break;
    case at_end:
      put(SHINEX, SHINEY, saved(0, 0));
      SHINEL = 0;
      break;
    default: break;
  }
}

}  // namespace effects
