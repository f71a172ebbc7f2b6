// The palette layout and its animations: the light running round the title outline, the hue
// sweeping over the title's stripes, the tint of the notes line.
#pragma once

#include <cstdint>

namespace effects {

extern uint8_t BLUEPAL[21];  // entries 1..20 are used
extern bool CYCMAIN;
extern int16_t PAMAIN;
extern int16_t PALOOP;
extern int16_t COLOOP;

void palette_unit_start();
void MAKEPALETTE();
void CYCLE();
void SETPAL(int16_t PA, int16_t CO);
void PALETTE_PLAY();
void ALA_SCROLLI_SAVY(int16_t SA, int16_t SM);

}  // namespace effects
