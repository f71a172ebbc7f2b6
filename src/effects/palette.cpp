// The palette map and its animations. Almost everything that moves on the screen moves by
// rewriting palette entries: each picture is drawn once in colour numbers reserved for it, and
// these steps change what those numbers look like.
#include "effects/palette.h"

#include <algorithm>
#include <iterator>

#include "graphics/mcga400.h"

namespace effects {

namespace {

// Blue rising in steps of 3 from 20 to 44, the bright pair, the mirror descent.
constexpr uint8_t blue_ramp_start[21] = {0,  20, 23, 26, 29, 32, 35, 38, 41, 44, 63,
                                         63, 44, 41, 38, 35, 32, 29, 26, 23, 20};
constexpr int16_t ramp_entries = 20;
constexpr int16_t logo_colours = 10;           // colours 1..10: the logo's blues
constexpr uint8_t outline_base_colour = 49;    // BLUEPAL[n] is colour n + 49: the outline, 50..69
constexpr int16_t gradient_base_colour = 100;  // the title stripes, 100..163
constexpr int16_t gradient_top_colour = 163;
constexpr int16_t gradient_peak_colour = 131;  // the brightest of the rising half
constexpr int16_t gradient_colours = 64;
constexpr int16_t hue_types = 6;
constexpr int16_t play_step_calls = 5;     // PALETTE_PLAY steps on every fifth call
constexpr int16_t play_wrap_calls = 4000;  // past this the call count starts again
constexpr uint8_t notes_colour = 14;

struct Entry {
  uint8_t index, r, g, b;
};
// The entries nobody animates: sparkle greys, the three dark primaries, the page text's colours.
constexpr Entry fixed_entries[] = {
    {32, 63, 63, 63}, {33, 48, 48, 48},  {34, 33, 33, 33}, {40, 40, 0, 0},    {41, 0, 40, 0},
    {42, 0, 0, 40},   {200, 63, 63, 0},  {201, 0, 63, 0},  {202, 63, 0, 0},   {203, 32, 32, 63},
    {204, 63, 40, 0}, {205, 63, 32, 32}, {206, 26, 42, 0}, {207, 63, 63, 63},
};

inline void set_entry(int16_t index, int16_t r, int16_t g, int16_t b) {
  // The DAC is given the low byte of each computed component.
  mcga400::SETVGAPALETTE(static_cast<uint8_t>(index), static_cast<uint8_t>(r),
                         static_cast<uint8_t>(g), static_cast<uint8_t>(b));
}

}  // namespace

uint8_t BLUEPAL[21] = {0,  20, 23, 26, 29, 32, 35, 38, 41, 44, 63,
                       63, 44, 41, 38, 35, 32, 29, 26, 23, 20};
bool CYCMAIN = false;
int16_t PAMAIN = 0;
int16_t PALOOP = 0;
int16_t COLOOP = 0;
int16_t M = 0;

void palette_unit_start() {
  std::copy(std::begin(blue_ramp_start), std::end(blue_ramp_start), std::begin(BLUEPAL));
  CYCMAIN = false;
  palette_play_reset();
  M = 0;
}

void palette_play_reset() {
  PALOOP = 0;
  PAMAIN = 0;
  COLOOP = 0;
}

void MAKEPALETTE() {
  for (int16_t n = 1; n <= logo_colours; ++n) set_entry(n, 0, 0, BLUEPAL[n]);
  for (int16_t n = 1; n <= ramp_entries; ++n) set_entry(n + outline_base_colour, 0, 0, BLUEPAL[n]);
  for (const Entry& e : fixed_entries) set_entry(e.index, e.r, e.g, e.b);
}

void CYCLE() {
  if (!CYCMAIN) {
    // Turn the ramp one place towards the lower index, then show the first half of it.
    uint8_t SAILO = BLUEPAL[1];
    for (M = 1; M <= ramp_entries - 1; ++M) BLUEPAL[M] = BLUEPAL[M + 1];
    BLUEPAL[ramp_entries] = SAILO;
    for (SAILO = 1; SAILO <= ramp_entries / 2; ++SAILO) {
      set_entry(SAILO + outline_base_colour, 0, 0, BLUEPAL[SAILO]);
    }
    CYCMAIN = true;
  } else {
    // The second half follows one call later, so a call writes ten entries, never twenty.
    for (uint8_t SAILO = ramp_entries / 2 + 1; SAILO <= ramp_entries; ++SAILO) {
      set_entry(SAILO + outline_base_colour, 0, 0, BLUEPAL[SAILO]);
    }
    CYCMAIN = false;
  }
}

void SETPAL(int16_t PA, int16_t CO) {
  // Brightness rises over the first half of the stripes and falls over the second.
  uint8_t SA = static_cast<uint8_t>(PA <= gradient_peak_colour ? PA - gradient_base_colour
                                                               : gradient_top_colour - PA);
  SA = static_cast<uint8_t>(2 * SA);
  switch (CO) {
    case 1:  // red
      set_entry(PA, SA, 0, 0);
      break;
    case 2:  // yellow
      set_entry(PA, SA, SA, 0);
      break;
    case 3:  // green
      set_entry(PA, 0, SA, 0);
      break;
    case 4:  // cyan
      set_entry(PA, 0, SA, SA);
      break;
    case 5:  // grey
      set_entry(PA, SA, SA, SA);
      break;
    case 6:  // magenta
      set_entry(PA, SA, 0, SA);
      break;
    default: break;
  }
}

void PALETTE_PLAY() {
  ++PAMAIN;
  if (PAMAIN % play_step_calls != 0) return;
  // The wrap falls on 4005, itself a multiple of 5, so the steps stay five calls apart.
  if (PAMAIN > play_wrap_calls) PAMAIN = 0;
  if (PALOOP % gradient_colours == 0) {
    PALOOP = 0;
    ++COLOOP;
    if (COLOOP == hue_types + 1) COLOOP = 1;
  }
  SETPAL(static_cast<int16_t>(PALOOP + gradient_base_colour), COLOOP);
  ++PALOOP;
}

void ALA_SCROLLI_SAVY(int16_t SA, int16_t SM) {
  switch (SM % 7) {
    case 0:  // magenta
      set_entry(notes_colour, SA, 0, SA);
      break;
    case 1:  // yellow
      set_entry(notes_colour, SA, SA, 0);
      break;
    case 2:  // white
      set_entry(notes_colour, SA, SA, SA);
      break;
    case 3:  // red
      set_entry(notes_colour, SA, 0, 0);
      break;
    case 4:  // cyan
      set_entry(notes_colour, 0, SA, SA);
      break;
    case 5:  // pale blue
      set_entry(notes_colour, static_cast<int16_t>(SA / 2 + 10), static_cast<int16_t>(SA / 2 + 10),
                SA);
      break;
    case 6:  // green
      set_entry(notes_colour, 0, SA, 0);
      break;
    default: break;
  }
}

}  // namespace effects
