// The typewriter on page 1: TEKSTI is typed a character every tenth call in the tiny font, a
// white bar running one cell ahead, a speaker click for every character that is not a space.
// Twenty lines fill a page; it stands for 5000 calls (or until Enter) and is then wiped by
// black blocks closing in from the four sides, and the next twenty lines are typed.
#include "effects/printer.h"

#include <string_view>

#include "effects/texts.h"
#include "graphics/mcga400.h"
#include "platform/console.h"
#include "shared/shared.h"

namespace effects {

int16_t PRINTL, PRINTX, PRINTY, TEKSTIL, TEKSTIX, PRINTM, PRINTZ;
bool FULL;
uint8_t PRINTC;
int16_t CS, CR;
uint8_t CC;

namespace {

constexpr int16_t calls_per_step = 10;      // one typing step every tenth call
constexpr int16_t full_page_line = 21;      // PRINTY past the last line: the page is full
constexpr int16_t page_wait_calls = 5000;   // how long a full page stands before the wipe
constexpr int16_t page_reset_calls = 5601;  // after the 600 calls of the wipe
constexpr int16_t wipe_columns = 30;        // cells per side in one wipe row
constexpr int16_t wipe_rows = 10;           // row pairs, from the top and bottom inwards
constexpr char enter_key = 13;
constexpr uint8_t space = 32;
constexpr uint8_t full_block = 219;
constexpr uint8_t first_colour = 66;  // the colour of the text before its first escape
constexpr uint8_t bar_colour = 32;    // white
constexpr int16_t bar_start_column = 3;
constexpr int16_t bar_start_row = 3;
constexpr uint16_t click_hz = 6000;
constexpr uint16_t line_end_hz = 20000;  // above hearing: the line end makes no audible click

// The text cell of line y, column x: offset 800y + 7609 + x, pixel (4(x + 9), 10y + 95).
uint16_t cell_offset(int16_t y, int16_t x) { return static_cast<uint16_t>(800 * y + 7609 + x); }

// The bar at column S, row R: ten pixel rows on pixel column 4(S - 1).
void bar_line(int16_t S, int16_t R, uint8_t colour) {
  const auto x = static_cast<uint16_t>(4 * (S - 1));
  const auto y = static_cast<uint16_t>(10 * (R - 2) + 4);
  mcga400::LINE(x, y, x, static_cast<uint16_t>(y + 9), colour);
}

void draw_char(uint16_t offset, uint8_t code, uint8_t colour) {
  const char c = static_cast<char>(code);
  mcga400::OUTTINYXY(offset, std::string_view(&c, 1), colour);
}

uint8_t text_byte(int16_t line, int16_t index) {
  return TEKSTI[line - 1][static_cast<uint8_t>(index)];
}

// One step of typing; false when the step only placed the bar at the start of a line, which
// ends the call at once, without the page phase and with the speaker left as it is.
bool typing_step() {
  if (TEKSTIX < 1) {
    TEKSTIX = static_cast<int16_t>(TEKSTIX + 1);
    CURSOR(static_cast<int16_t>(PRINTX + 10), static_cast<int16_t>(PRINTY + 11));
    return false;
  }
  if (text_byte(TEKSTIL, TEKSTIX) == colour_escape) {
    TEKSTIX = static_cast<int16_t>(TEKSTIX + 1);
    PRINTC = text_byte(TEKSTIL, TEKSTIX);
    TEKSTIX = static_cast<int16_t>(TEKSTIX + 1);
  }
  const uint8_t b = text_byte(TEKSTIL, TEKSTIX);
  if (b != 0) {
    if (b != space) platform::console::SOUND(click_hz);
    CURSOR(static_cast<int16_t>(PRINTX + 11), static_cast<int16_t>(PRINTY + 11));
    draw_char(cell_offset(PRINTY, PRINTX), b, PRINTC);
    TEKSTIX = static_cast<int16_t>(TEKSTIX + 1);
    PRINTX = static_cast<int16_t>(PRINTX + 1);
  }
  if (text_byte(TEKSTIL, TEKSTIX) == 0) {
    platform::console::SOUND(line_end_hz);
    PRINTX = 1;
    TEKSTIX = 0;
    TEKSTIL = static_cast<int16_t>(TEKSTIL + 1);
    if (TEKSTIL > RIVEJA) TEKSTIL = 1;
    PRINTY = static_cast<int16_t>(PRINTY + 1);
    if (PRINTY == full_page_line) {
      bar_line(CS, CR, 0);
      PRINTZ = PRINTL;
      FULL = true;
    }
  }
  return true;
}

// Two mirrored cells of a wipe row per call: odd calls on line PRINTM from the top, even calls
// on line 21 - PRINTM from the bottom, which then moves on to the next column pair.
void wipe_step() {
  if (PRINTX == wipe_columns + 1) {
    PRINTX = 1;
    PRINTM = static_cast<int16_t>(PRINTM + 1);
  }
  const auto mirror = static_cast<int16_t>(2 * wipe_columns + 1 - PRINTX);
  if (PRINTL % 2 != 0) {
    draw_char(cell_offset(PRINTM, PRINTX), full_block, 0);
    draw_char(cell_offset(PRINTM, mirror), full_block, 0);
  } else {
    const auto line = static_cast<int16_t>(2 * wipe_rows + 1 - PRINTM);
    draw_char(cell_offset(line, PRINTX), full_block, 0);
    draw_char(cell_offset(line, mirror), full_block, 0);
    PRINTX = static_cast<int16_t>(PRINTX + 1);
  }
}

void page_phase() {
  const auto wipe_start = static_cast<int16_t>(PRINTZ + page_wait_calls);
  const auto reset_at = static_cast<int16_t>(PRINTZ + page_reset_calls);
  if (shared::A == enter_key) {
    PRINTL = wipe_start;
    shared::A = 0;
  }
  if (PRINTL == wipe_start) {
    PRINTX = 1;
    PRINTM = 1;
  }
  if (wipe_start < PRINTL && PRINTL < reset_at) wipe_step();
  if (PRINTL == reset_at) {
    PRINTL = 0;
    PRINTX = 1;
    PRINTY = 1;
    PRINTM = 0;
    PRINTZ = 0;
    FULL = false;
  }
}

}  // namespace

void printer_unit_start() {
  printer_reset();
  PRINTZ = 0;
  cursor_bar_reset();
}

void printer_reset() {
  PRINTL = 0;
  PRINTX = 1;
  PRINTY = 1;
  TEKSTIL = 1;
  TEKSTIX = 1;
  FULL = false;
  PRINTM = 0;
  PRINTC = first_colour;
}

void cursor_bar_reset() {
  CS = bar_start_column;
  CR = bar_start_row;
  CC = bar_colour;
}

void CURSOR(int16_t S, int16_t R) {
  bar_line(CS, CR, 0);
  bar_line(S, R, CC);
  CS = S;
  CR = R;
}

void PRINTING() {
  PRINTL = static_cast<int16_t>(PRINTL + 1);
  if (PRINTL % calls_per_step == 0 && PRINTY < full_page_line) {
    if (!typing_step()) return;
  }
  if (FULL) page_phase();
  platform::console::NOSOUND();
}

}  // namespace effects
