// The colour tables that the video BIOS loads with a mode set.
#pragma once

#include <array>

#include "platform/vga.h"

namespace platform::palettes {

// The standard VGA default 256-colour palette of mode 13h.
const std::array<vga::Rgb6, 256>& vga_default_256();
// The 64 colours of the text modes (two bits per component, rgbRGB).
vga::Rgb6 ega64(int index);
// Which DAC entry each of the 16 text colours shows through the attribute controller.
constexpr std::array<uint8_t, 16> text_colour_dac_index = {0,  1,  2,  3,  4,  5,  20, 7,
                                                           56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace platform::palettes
