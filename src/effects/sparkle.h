// The glint that grows and fades on the corners of the logo's letters.
//
// A glint is a diagonal cross of 13 pixels (the centre and three rings of four) that lights up
// ring by ring on a corner of a letter's face and goes out again, over 225 calls of SHINING.
#pragma once

#include <cstdint>

namespace effects {

// Calls since the current glint began; 0 when none is under way.
extern int16_t SHINEL;
// The pixel the current glint is centred on.
extern int16_t SHINEX;
extern int16_t SHINEY;
// The colours of the 7 x 7 pixels round the centre as they were saved: SHINE[dx + 3][dy + 3] is
// pixel (SHINEX + dx, SHINEY + dy).
extern uint8_t SHINE[7][7];

void sparkle_unit_start();
// No glint under way: the next call of SHINING begins one.
void sparkle_reset();
// One step of the glint; the frame loop calls it once a frame.
void SHINING();

}  // namespace effects
