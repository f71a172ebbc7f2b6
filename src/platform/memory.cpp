/*
 * Backs the address space with one flat array, while byte accesses in the graphics window go to
 * the VGA instead. Word access and copy are built on peek and poke, so they follow the same
 * routing; raw and text_screen hand out the array directly and bypass it.
 */
#include "platform/memory.h"

#include <algorithm>
#include <array>

#include "platform/vga.h"

namespace platform::memory {
namespace {

std::array<uint8_t, address_space_bytes> ram_bytes{};

bool in_graphics_window(uint32_t lin) {
  return lin >= graphics_window_base && lin < graphics_window_base + graphics_window_bytes;
}

}  // namespace

void reset() { ram_bytes.fill(0); }

uint8_t peek(uint32_t lin) {
  // Addresses wrap at 1 MB, so 0x100000 reads byte 0.
  lin &= 0xFFFFF;
  if (in_graphics_window(lin))
    return vga::cpu_read(static_cast<uint16_t>(lin - graphics_window_base));
  return ram_bytes[lin];
}

void poke(uint32_t lin, uint8_t value) {
  lin &= 0xFFFFF;
  if (in_graphics_window(lin)) {
    vga::cpu_write(static_cast<uint16_t>(lin - graphics_window_base), value);
    return;
  }
  ram_bytes[lin] = value;
}

uint16_t peekw(FarPtr p) {
  const uint8_t lo = peek(p);
  // The offset wraps within its segment: a word at offset 0xFFFF takes its high byte from offset
  // 0.
  const uint8_t hi = peek(FarPtr{p.seg, static_cast<uint16_t>(p.off + 1)});
  return static_cast<uint16_t>(lo | (hi << 8));
}

void pokew(FarPtr p, uint16_t value) {
  poke(p, static_cast<uint8_t>(value & 0xFF));
  poke(FarPtr{p.seg, static_cast<uint16_t>(p.off + 1)}, static_cast<uint8_t>(value >> 8));
}

std::span<uint8_t, address_space_bytes> raw() { return ram_bytes; }

std::span<uint8_t, text_screen_bytes> text_screen() {
  return std::span<uint8_t, text_screen_bytes>(ram_bytes.data() + text_screen_base,
                                               text_screen_bytes);
}

void copy(FarPtr src, FarPtr dst, uint32_t count) {
  uint32_t s = linear(src), d = linear(dst);
  // With overlapping ranges and the destination above the source, bytes already written are read
  // again, repeating the start of the block.
  for (uint32_t i = 0; i < count; ++i) poke(d + i, peek(s + i));
}

}  // namespace platform::memory
