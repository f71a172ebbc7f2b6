// The start-up checks: the VGA, text mode, the start picture and the speed calibration.
#pragma once

#include <cstdint>

namespace startup {

// Milliseconds waited at the end of every frame, set once by the calibration.
extern int16_t HIDASTUS_AIKA;

void unit_start();
bool VGA256();
void CURSOR(uint8_t E, uint8_t S);
uint16_t SEKUNTI();
void CALCULATE_SPEED();
void LOADPIC();

}  // namespace startup
