// The parallax star field: 75 stars drifting left at four speeds behind everything on page 1.
#pragma once

#include <cstdint>

namespace stars {

// The program's star table: star k is x = word 2k, y = word 2k + 1.
constexpr int table_words = 201;
// Stars 1..75 move; star 0 is seeded but never moved or drawn.
constexpr int moving_stars = 75;
// The seeding fills words 0..151: the pairs of stars 0..75.
constexpr int seeded_words = 2 * (moving_stars + 1);

// The colour a star is drawn in, and the empty sky it may be drawn on.
constexpr uint8_t star_colour = 15;
constexpr uint8_t sky_colour = 0;

// Counts 1..8, one step per SCROLL_STARS; 0 at the start of the program, never reset after.
extern uint8_t STAR_PHASE;
extern uint16_t* STAR_TABLE;

void unit_start();
// Fills words 0..151 of the table with random positions, x 0..319 in the even words and
// y 0..399 in the odd ones (the intro's seeding, after the clock seeded the random generator).
void SEED_STARS(uint16_t* table);
void INIT_STARS(uint16_t* table);
// One step of the field: advances the phase and moves the stars due in it by one pixel left.
void SCROLL_STARS();

// The field's own steps, used by SCROLL_STARS.
void STEP_STAR(uint16_t k);
void ERASE_STAR(uint16_t x, uint16_t y);
void PLOT_STAR(uint16_t x, uint16_t y);

}  // namespace stars
