// A machine in the 320 x 400 mode with every plane byte set, for the frame benchmarks.
#pragma once

#include <cstdint>

#include "graphics/mcga400.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace bench {

inline void fill_graphics_planes() {
  platform::power_on(platform::Settings{});
  mcga400::INITGRAPH();
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < platform::vga::plane_bytes; ++i)
      platform::vga::plane(p)[i] = static_cast<uint8_t>(i * 7 + static_cast<uint32_t>(p));
}

}  // namespace bench
