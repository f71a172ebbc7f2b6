// The 1 MB real-mode address space of the PC the demo runs on.
//
// Conventional memory, the text screen at B800:0000 and the ROM area are plain bytes here; the
// 64 KB graphics window at A000:0000 is routed to the VGA's four planes (see vga.h).
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// A segment:offset address as the processor forms it: segment * 16 + offset, within 1 MB.
struct FarPtr {
  uint16_t seg = 0;
  uint16_t off = 0;
  friend bool operator==(FarPtr, FarPtr) = default;
};

constexpr uint32_t address_space_bytes = 0x100000;
constexpr uint32_t linear(FarPtr p) { return ((uint32_t{p.seg} << 4) + p.off) & 0xFFFFF; }
// The far pointer with the smallest offset (0..15) that names a linear address.
constexpr FarPtr normalised(uint32_t lin) {
  return FarPtr{static_cast<uint16_t>(lin >> 4), static_cast<uint16_t>(lin & 15)};
}

constexpr uint16_t graphics_window_seg = 0xA000;
constexpr uint32_t graphics_window_base = 0xA0000;
constexpr uint32_t graphics_window_bytes = 0x10000;
constexpr uint16_t text_screen_seg = 0xB800;
constexpr uint32_t text_screen_base = 0xB8000;
// The colour text screen: 80 x 25 cells, each a character byte and an attribute byte.
constexpr int text_columns = 80;
constexpr int text_rows = 25;
constexpr uint32_t text_screen_bytes = static_cast<uint32_t>(text_columns * text_rows * 2);
constexpr uint16_t rom_seg = 0xF000;

namespace memory {

// Clears all of RAM; the ROM area is filled in again by the BIOS model.
void reset();

uint8_t peek(uint32_t lin);
void poke(uint32_t lin, uint8_t value);
inline uint8_t peek(FarPtr p) { return peek(linear(p)); }
inline void poke(FarPtr p, uint8_t value) { poke(linear(p), value); }
uint16_t peekw(FarPtr p);  // little-endian word
void pokew(FarPtr p, uint16_t value);

// Plain bytes of the address space outside the graphics window (the window's bytes in this array
// are unused). For bulk copies into RAM, the text screen and the ROM.
std::span<uint8_t, address_space_bytes> raw();

// The 4000 bytes of the colour text screen at B800:0000.
std::span<uint8_t, text_screen_bytes> text_screen();

// Copies count bytes, byte by byte in ascending order, honouring the graphics window.
void copy(FarPtr src, FarPtr dst, uint32_t count);

}  // namespace memory
}  // namespace platform
