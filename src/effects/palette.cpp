#include "effects/palette.h"

namespace effects {

uint8_t BLUEPAL[21];
bool CYCMAIN = false;
int16_t PAMAIN = 0, PALOOP = 0, COLOOP = 0;

void palette_unit_start() {}
void MAKEPALETTE() {}
void CYCLE() {}
void SETPAL(int16_t, int16_t) {}
void PALETTE_PLAY() {}
void ALA_SCROLLI_SAVY(int16_t, int16_t) {}

}  // namespace effects
