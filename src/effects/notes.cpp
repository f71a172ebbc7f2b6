#include "effects/notes.h"

namespace effects {

int16_t SMALLMAIN = 0;
int16_t SMALLY = 1;

void notes_unit_start() {}
void SMALL_SCROLL() {}

}  // namespace effects
