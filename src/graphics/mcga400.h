// The 320 x 400, 256-colour planar mode with two pages: pixels, pages, palette, lines, bars and
// text. The only unit that programs the VGA's mode registers.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/memory.h"

namespace mcga400 {

// Start addresses for SETVISUALPAGE and segments for ACTIVEPAGE.
constexpr uint16_t SFIRST = 0;
constexpr uint16_t SSECOND = 0x7D00;  // 32000
constexpr uint16_t AFIRST = 0xA000;
constexpr uint16_t ASECOND = 0xA7D0;

constexpr uint16_t bytes_per_row = 80;

// The segment that every drawing routine draws into.
extern uint16_t ACTIVEPAGE;

// Where the fonts lie: the BIOS's 8 x 8 font and the tiny 4 x 8 one.
extern platform::FarPtr ROM_FONT;
extern const uint8_t* TINY_FONT;

void unit_start();

void INITGRAPH();
void CLOSEGRAPH();
void SETVISUALPAGE(uint16_t start);
void PUTPIXEL(uint16_t x, uint16_t y, uint16_t colour);
uint8_t GETPIXEL(uint16_t x, uint16_t y);
void SETVGAPALETTE(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

void LINE(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour);
void BAR(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour);

// table: the tiny font, 256 glyphs of 8 row bytes.
void INITCHARPOINTER(const uint8_t* table);
// Texts are strings of code page 437 bytes (at most 255 are drawn).
void OUTTEXTXY(uint16_t offset, std::string_view text, uint16_t colour);
void OUTTINYXY(uint16_t offset, std::string_view text, uint16_t colour);

}  // namespace mcga400
