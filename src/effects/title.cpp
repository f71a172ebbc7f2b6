#include "effects/title.h"

#include "graphics/mcga400.h"
#include "platform/console.h"

namespace effects {

int16_t C1 = 0;

namespace {

// The outline's colours: a run of twenty that CYCLE turns.
constexpr int16_t outline_first_colour = 50;
constexpr int16_t outline_end_colour = 70;  // one past the last, 69

// The stripes: 64 colours, one per stripe, black until the fade brings them up.
constexpr int16_t stripe_first_colour = 100;
constexpr int16_t stripe_count = 64;
constexpr int16_t block_top = 18;
constexpr int16_t block_bottom = 81;
constexpr int16_t horizontal_left = 55;
constexpr int16_t horizontal_right = 200;
constexpr int16_t vertical_left = 203;

constexpr uint16_t settle_ms = 250;
constexpr int16_t outline_pause_ms = 10;
constexpr int16_t fade_steps = 32;
constexpr uint16_t fade_step_ms = 25;

// A black rectangle, both corners included.
struct Bar {
  int16_t x1, y1, x2, y2;
};

// The carving. The letters it leaves standing in the stripes (both ends included):
//   O  columns  55..118, stems 11 wide, top and bottom strokes rows 18..32 and 67..81;
//      its hole columns 66..107, rows 33..66
//   L  columns 133..188, stem 133..143, foot rows 67..81
//   F  columns 203..265, stem 203..215, top arm rows 18..32 out to column 265,
//      middle arm rows 45..58 out to column 255
// The stems are fewer columns than the strokes are rows, since the mode's pixels are wider than
// tall. Columns 201 and 202 are never striped, so the gap before the F needs no bar there.
constexpr Bar CARVING[] = {
    {66, 33, 107, 66},   // O: the hole
    {119, 18, 132, 81},  // between O and L
    {144, 18, 200, 66},  // L: above the foot, on to the end of the horizontal stripes
    {189, 67, 200, 81},  // L: beyond the end of the foot
    {216, 33, 266, 44},  // F: between the arms
    {256, 45, 266, 58},  // F: beyond the end of the middle arm
    {216, 59, 266, 81},  // F: under the middle arm
    {266, 18, 266, 32},  // F: beyond the end of the top arm
};

// One outline segment, its arguments in the order of the call that draws it:
// PYSTY (X, Y1, Y2) or VAAKA (X1, X2, Y).
enum class Run : uint8_t { PYSTY, VAAKA };
struct Segment {
  Run run;
  int16_t a, b, c;
};
constexpr Run V = Run::PYSTY;
constexpr Run H = Run::VAAKA;

// Vertical segments run two columns outside the letter edge they follow, horizontal ones three
// rows outside, so one black column or two black rows part the outline from the stripes. Each
// path starts at its top-left corner and goes clockwise; every segment starts on the pixel where
// the one before it ended, and the last one closes the path on its first pixel. 1,038 pixels.
constexpr Segment OUTLINE_SEGMENTS[] = {
    // O, outer edge: columns 53..120, rows 15..84
    {H, 53, 120, 15},
    {V, 120, 15, 84},
    {H, 120, 53, 84},
    {V, 53, 84, 15},
    // O, the hole's edge: columns 67..106, rows 35..64
    {H, 67, 106, 35},
    {V, 106, 35, 64},
    {H, 106, 67, 64},
    {V, 67, 64, 35},
    // L: columns 131..190, rows 15..84, the inner corner at column 145, row 64
    {H, 131, 145, 15},
    {V, 145, 15, 64},
    {H, 145, 190, 64},
    {V, 190, 64, 84},
    {H, 190, 131, 84},
    {V, 131, 84, 15},
    // F: columns 201..267, rows 15..84; the stem's side at column 217, the arms' edges at
    // rows 35, 42 and 61, the middle arm's end at column 257
    {H, 201, 267, 15},
    {V, 267, 15, 35},
    {H, 267, 217, 35},
    {V, 217, 35, 42},
    {H, 217, 257, 42},
    {V, 257, 42, 61},
    {H, 257, 217, 61},
    {V, 217, 61, 84},
    {H, 217, 201, 84},
    {V, 201, 84, 15},
};

// Sets one outline pixel in the running colour (or erases it) and moves the colour on.
void outline_pixel(int16_t x, int16_t y, int16_t C, int16_t P) {
  mcga400::PUTPIXEL(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                    C != 0 ? static_cast<uint16_t>(C1) : 0);
  if (P != 0) platform::console::DELAY(static_cast<uint16_t>(P));
  ++C1;
  if (C1 == outline_end_colour) C1 = outline_first_colour;
}

}  // namespace

void title_unit_start() { C1 = 0; }

void PYSTY(int16_t X, int16_t Y1, int16_t Y2, int16_t C, int16_t P) {
  if (Y1 <= Y2) {
    for (int16_t y = Y1;; ++y) {
      outline_pixel(X, y, C, P);
      if (y == Y2) break;
    }
  } else {
    for (int16_t y = Y1;; --y) {
      outline_pixel(X, y, C, P);
      if (y == Y2) break;
    }
  }
}

void VAAKA(int16_t X1, int16_t X2, int16_t Y, int16_t C, int16_t P) {
  if (X1 <= X2) {
    for (int16_t x = X1;; ++x) {
      outline_pixel(x, Y, C, P);
      if (x == X2) break;
    }
  } else {
    for (int16_t x = X1;; --x) {
      outline_pixel(x, Y, C, P);
      if (x == X2) break;
    }
  }
}

void OUTLINE(int16_t C, int16_t PAUSE) {
  C1 = outline_first_colour;
  for (const Segment& s : OUTLINE_SEGMENTS) {
    if (s.run == Run::PYSTY) {
      PYSTY(s.a, s.b, s.c, C, PAUSE);
    } else {
      VAAKA(s.a, s.b, s.c, C, PAUSE);
    }
  }
}

void DRAW_TITLE() {
  // Every stripe colour black first, so the block and its carving are drawn unseen.
  for (int16_t k = 0; k < stripe_count; ++k) {
    mcga400::SETVGAPALETTE(static_cast<uint8_t>(stripe_first_colour + k), 0, 0, 0);
  }
  for (int16_t i = 0; i < stripe_count; ++i) {
    const auto colour = static_cast<uint16_t>(stripe_first_colour + i);
    const auto row = static_cast<uint16_t>(block_top + i);
    const auto column = static_cast<uint16_t>(vertical_left + i);
    mcga400::LINE(horizontal_left, row, horizontal_right, row, colour);
    mcga400::LINE(column, block_top, column, block_bottom, colour);
  }
  platform::console::DELAY(settle_ms);

  for (const Bar& b : CARVING) {
    mcga400::BAR(static_cast<uint16_t>(b.x1), static_cast<uint16_t>(b.y1),
                 static_cast<uint16_t>(b.x2), static_cast<uint16_t>(b.y2), 0);
  }

  OUTLINE(10, outline_pause_ms);

  // The red ramp comes up from both ends of the stripe colours towards the middle: the outer
  // stripes first and dimly, the middle ones last and brightest.
  for (int16_t i = 0; i < fade_steps; ++i) {
    const auto red = static_cast<uint8_t>(2 * i);
    mcga400::SETVGAPALETTE(static_cast<uint8_t>(stripe_first_colour + stripe_count - 1 - i), red, 0,
                           0);
    mcga400::SETVGAPALETTE(static_cast<uint8_t>(stripe_first_colour + i), red, 0, 0);
    platform::console::DELAY(fade_step_ms);
  }
}

}  // namespace effects
