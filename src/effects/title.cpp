#include "effects/title.h"

namespace effects {

void title_unit_start() {}
void DRAW_TITLE() {}

}  // namespace effects
