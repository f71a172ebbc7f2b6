// The notes line at the bottom that fades out and in with the next line; it also drives the
// palette plays every frame.
#pragma once

#include <cstdint>

namespace effects {

extern int16_t SMALLMAIN;
extern int16_t SMALLY;

void notes_unit_start();
// The fader starts again on the first notes line, at the start of its cycle.
void notes_reset();
void SMALL_SCROLL();

}  // namespace effects
