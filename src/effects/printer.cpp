#include "effects/printer.h"

namespace effects {

int16_t PRINTL, PRINTX, PRINTY, TEKSTIL, TEKSTIX, PRINTM, PRINTZ;
bool FULL;
uint8_t PRINTC;
int16_t CS, CR;
uint8_t CC;

void printer_unit_start() {}
void PRINTING() {}

}  // namespace effects
