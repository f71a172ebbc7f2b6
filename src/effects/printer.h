// The typewriter: pages of text in the tiny font with colour escapes, a cursor bar and clicks.
#pragma once

#include <cstdint>

namespace effects {

// Typing, the full page and its wipe; one call's worth per frame.
extern int16_t PRINTL, PRINTX, PRINTY, TEKSTIL, TEKSTIX, PRINTM, PRINTZ;
extern bool FULL;
extern uint8_t PRINTC;
// Where the cursor bar stands (column and row in CURSOR's units) and its colour.
extern int16_t CS, CR;
extern uint8_t CC;

void printer_unit_start();
// Typing starts again on an empty page at the first line and column, from the text's first line,
// in the colour of the text before its first escape.
void printer_reset();
// The cursor bar starts at its first place, in white.
void cursor_bar_reset();
void PRINTING();
// Moves the cursor bar: erases it at (CS, CR), draws it at (S, R) in colour CC.
void CURSOR(int16_t S, int16_t R);

}  // namespace effects
