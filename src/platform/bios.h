// The video BIOS, reached through interrupt 10h with a register record.
#pragma once

#include <cstdint>

#include "platform/memory.h"

namespace platform {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax & 0xFF); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx & 0xFF); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx & 0xFF); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
};

// Calls a software interrupt; only 10h (video) is served, others return the registers unchanged.
void INTR(uint8_t interrupt, Registers& regs);

namespace bios {

constexpr uint8_t text_mode_80x25 = 0x03;
constexpr uint8_t graphics_mode_320x200 = 0x13;

// Where the BIOS keeps its tables in ROM.
constexpr FarPtr font8x8_ptr{rom_seg, 0xFA6E};  // 8 x 8 font, codes 0..127
constexpr FarPtr static_functionality_ptr{rom_seg, 0xE000};

// Power-on: ROM tables written, text mode 03h set.
void reset();

// Sets a video mode as function 00h does (registers, memory clear, palette, cursor).
void set_mode(uint8_t mode);
uint8_t current_mode();

// Text cursor as the BIOS keeps it (0-based column and row) and its visibility.
void set_cursor(int column, int row);
int cursor_column();
int cursor_row();
bool cursor_visible();

}  // namespace bios
}  // namespace platform
