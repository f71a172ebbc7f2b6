// The title word carved out of a block of colour stripes, traced by a running outline.
#pragma once

#include <cstdint>

namespace effects {

void title_unit_start();
void DRAW_TITLE();

}  // namespace effects
