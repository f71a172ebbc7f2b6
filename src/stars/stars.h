// The parallax star field: 75 stars drifting left at four speeds behind everything on page 1.
#pragma once

#include <cstdint>

namespace stars {

constexpr int table_words = 201;

extern uint8_t STAR_PHASE;
extern uint16_t* STAR_TABLE;

void unit_start();
// Fills the table with random positions (the intro's seeding, after the clock seeded the
// random generator).
void SEED_STARS(uint16_t* table);
void INIT_STARS(uint16_t* table);
void SCROLL_STARS();

}  // namespace stars
