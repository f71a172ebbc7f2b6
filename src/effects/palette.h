// The palette layout and its animations: the light running round the title outline, the hue
// sweeping over the title's stripes, the tint of the notes line.
//
// Who draws with which colour numbers:
//   0        background and every erase         15        the stars (faded in by the intro)
//   1..9     logo bevel, blues 20..44           32..34    sparkle rings, cursor (grey 63/48/33)
//   10       logo face, blue 63                 40..42    dark red, green, blue (unused)
//   14       "Presents" and the notes line      50..69    title outline, cycled by CYCLE
//   100..163 title stripes, swept by PALETTE_PLAY
//   200..207 page text: yellow, green, red, light blue, orange, pink, olive, white
#pragma once

#include <cstdint>

namespace effects {

// The blue ramp, rotated in place by CYCLE; entries 1..20 are used.
extern uint8_t BLUEPAL[21];
// The phase of CYCLE: false rotates and writes colours 50..59, true writes colours 60..69.
extern bool CYCMAIN;
// Calls of PALETTE_PLAY, within 0..4005.
extern int16_t PAMAIN;
// The position in the current sweep: the next step writes colour PALOOP + 100.
extern int16_t PALOOP;
// The colour type of the current sweep, 1..6 (0 before the first step).
extern int16_t COLOOP;
// CYCLE's scratch index into BLUEPAL.
extern int16_t M;

void palette_unit_start();
// The hue sweep over the stripes starts again: no step taken, no colour type chosen.
void palette_play_reset();
// Loads the start values of the palette map.
void MAKEPALETTE();
// One half-step of the light round the title outline.
void CYCLE();
// Colour PA of the stripes (100..163) at the brightness of its place in the ramp, in hue CO (1..6).
void SETPAL(int16_t PA, int16_t CO);
// Advances the hue sweep over the stripes: one entry every fifth call.
void PALETTE_PLAY();
// The notes line's colour 14 at brightness SA, in the tint of notes line SM.
void ALA_SCROLLI_SAVY(int16_t SA, int16_t SM);

}  // namespace effects
