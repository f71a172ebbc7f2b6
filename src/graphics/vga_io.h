// The few port and memory accesses every drawing routine is built from.
#pragma once

#include <cstdint>

#include "graphics/mcga400.h"
#include "platform/memory.h"
#include "platform/ports.h"
#include "platform/vga.h"

namespace mcga400 {

inline void set_map_mask(uint8_t planes) {
  platform::ports::out16(platform::vga::seq_index_port,
                         static_cast<uint16_t>(platform::vga::seq_map_mask | (planes << 8)));
}

inline void set_read_map(uint8_t plane) {
  platform::ports::out16(platform::vga::gc_index_port,
                         static_cast<uint16_t>(platform::vga::gc_read_map_select | (plane << 8)));
}

// A byte of the page at ACTIVEPAGE. Addresses past the 64 KB of video memory (reachable only
// from the second page's segment) store nothing and read 0.
inline void write_page(uint16_t offset, uint8_t value) {
  const uint32_t lin = platform::linear(platform::FarPtr{ACTIVEPAGE, offset});
  if (lin - platform::graphics_window_base >= platform::graphics_window_bytes) return;
  platform::memory::poke(lin, value);
}

inline void write_page_word(uint16_t offset, uint16_t value) {
  write_page(offset, static_cast<uint8_t>(value & 0xFF));
  write_page(static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

inline uint8_t read_page(uint16_t offset) {
  const uint32_t lin = platform::linear(platform::FarPtr{ACTIVEPAGE, offset});
  if (lin - platform::graphics_window_base >= platform::graphics_window_bytes) return 0;
  return platform::memory::peek(lin);
}

}  // namespace mcga400
