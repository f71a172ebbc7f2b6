#include "logo/logo.h"

namespace logo {

void unit_start() {}
void DRAW_LOGO(int16_t, int16_t) {}

}  // namespace logo
