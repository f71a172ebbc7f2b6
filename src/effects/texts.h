// The two texts of the frame loop, built from data/teksti.txt and data/notes.txt when the
// program is built: the typewriter's pages and the notes line's lines.
//
// Each line is a string slot of 256 bytes: byte 0 the length, then the line's bytes, then zero
// bytes to the end of the slot, so every line ends in at least one zero byte.
#pragma once

#include <cstdint>

namespace effects {

constexpr int text_slot_bytes = 256;

// The page text: lines 1..RIVEJA, twenty to a page, at TEKSTI[line - 1]. Colour escapes are
// the byte "~" followed by the palette index of the characters that come after it.
constexpr int16_t RIVEJA = 180;
constexpr int16_t page_lines = 20;
constexpr uint8_t colour_escape = '~';
extern const uint8_t TEKSTI[RIVEJA][text_slot_bytes];

// The notes: lines 1..SMALL_R at NOTES[line - 1], printable ASCII, drawn in the 8 x 8 font.
constexpr int16_t SMALL_R = 32;
extern const uint8_t NOTES[SMALL_R][text_slot_bytes];

}  // namespace effects
