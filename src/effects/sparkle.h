// The glint that grows and fades on the corners of the logo's letters.
#pragma once

#include <cstdint>

namespace effects {

extern int16_t SHINEL;

void sparkle_unit_start();
void SHINING();

}  // namespace effects
