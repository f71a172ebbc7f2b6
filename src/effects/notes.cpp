// The notes line at the bottom of page 1: every 750 calls the line shown fades out in its tint,
// is erased, the next line of NOTES is drawn and fades in again. The line is drawn once in
// colour 14 and all the fading is done on that palette entry. The fader is also the frame
// loop's palette clock: the hue sweep every call, the outline's light every second call.
#include "effects/notes.h"

#include <string_view>

#include "effects/palette.h"
#include "effects/texts.h"
#include "graphics/mcga400.h"

namespace effects {

int16_t SMALLMAIN = 0;
int16_t SMALLY = 1;

namespace {

constexpr int16_t calls_per_level = 5;  // the brightness changes on every fifth call
constexpr int16_t erase_call = 315;
constexpr int16_t draw_call = 320;
constexpr int16_t cycle_calls = 750;
constexpr int16_t brightest = 63;
constexpr uint8_t notes_colour = 14;
constexpr uint16_t notes_row_offset = 30400;  // pixel row 380, column 0

// Line n of the notes, its length taken from the slot's length byte.
std::string_view note(int16_t n) {
  const uint8_t* slot = NOTES[n - 1];
  return {reinterpret_cast<const char*>(slot + 1), slot[0]};
}

// Centred on the 320 pixels: 8 pixels, two bytes of a pixel row, per character.
void draw_note(int16_t n, uint8_t colour) {
  const std::string_view text = note(n);
  const int length = static_cast<int>(text.size());
  const auto offset = static_cast<uint16_t>(notes_row_offset + (80 - 2 * length) / 2);
  mcga400::OUTTEXTXY(offset, text, colour);
}

}  // namespace

void notes_unit_start() { notes_reset(); }

void notes_reset() {
  SMALLMAIN = 0;
  SMALLY = 1;
}

void SMALL_SCROLL() {
  SMALLMAIN = static_cast<int16_t>(SMALLMAIN + 1);
  if (SMALLMAIN % calls_per_level == 0) {
    if (SMALLMAIN == erase_call) {
      draw_note(SMALLY, 0);
    } else if (SMALLMAIN == draw_call) {
      SMALLY = static_cast<int16_t>(SMALLY + 1);
      if (SMALLY > SMALL_R) SMALLY = 1;
      draw_note(SMALLY, notes_colour);
    } else {
      // Down from 62 to 1 before the erase, up from 1 to 63 after the draw, then held at 63.
      int16_t SAVY = static_cast<int16_t>(SMALLMAIN / calls_per_level);
      if (SAVY < brightest) SAVY = static_cast<int16_t>(brightest - SAVY);
      if (SAVY > brightest + 1) SAVY = static_cast<int16_t>(SAVY - (brightest + 1));
      if (SAVY > brightest) SAVY = brightest;
      ALA_SCROLLI_SAVY(SAVY, SMALLY);
      if (SMALLMAIN == cycle_calls) SMALLMAIN = 0;
    }
  }
  PALETTE_PLAY();
  if (SMALLMAIN % 2 != 0) CYCLE();
}

}  // namespace effects
