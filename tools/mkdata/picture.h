// Text-screen pictures (4000 bytes: 80 x 25 cells of character and attribute) from their source.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

#include "platform/memory.h"

namespace mkdata {

using Picture = std::array<uint8_t, platform::text_screen_bytes>;

// The source has three layers, each 25 lines of up to 80 columns, after a line "[text]",
// "[fg]" and "[bg]": the characters (UTF-8, mapped to code page 437), the foreground colours
// (hex digits 0..F) and the background colours (0..7, or 8..F for 0..7 blinking). Missing cells
// are spaces in light grey on black. Lines starting with ';' outside the layers are comments.
Picture read_picture(const std::filesystem::path& source);

}  // namespace mkdata
