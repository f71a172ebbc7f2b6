#include "stars/stars.h"

namespace stars {

uint8_t STAR_PHASE = 0;
uint16_t* STAR_TABLE = nullptr;

void unit_start() {
  STAR_PHASE = 0;
  STAR_TABLE = nullptr;
}
void SEED_STARS(uint16_t*) {}
void INIT_STARS(uint16_t* table) { STAR_TABLE = table; }
void SCROLL_STARS() {}

}  // namespace stars
