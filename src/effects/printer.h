// The typewriter: pages of text in the tiny font with colour escapes, a cursor bar and clicks.
#pragma once

#include <cstdint>

namespace effects {

extern int16_t PRINTL, PRINTX, PRINTY, TEKSTIL, TEKSTIX, PRINTM, PRINTZ;
extern bool FULL;
extern uint8_t PRINTC;
extern int16_t CS, CR;
extern uint8_t CC;

void printer_unit_start();
void PRINTING();

}  // namespace effects
