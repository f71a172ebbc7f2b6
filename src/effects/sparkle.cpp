#include "effects/sparkle.h"

namespace effects {

int16_t SHINEL = 0;

void sparkle_unit_start() { SHINEL = 0; }
void SHINING() {}

}  // namespace effects
