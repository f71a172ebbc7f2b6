// Pictures of the screen as 8-bit indexed PNG files, the palette being the DAC's.
#pragma once

#include <filesystem>
#include <string>

#include "frontend/common/output_file.h"
#include "platform/render.h"

namespace frontend {

// The shape of one pixel, width : height (5:3 for graphics pixels on a 4:3 screen), written to
// the pHYs chunk; 0 leaves the chunk out.
struct PixelAspect {
  unsigned x_units = 0;
  unsigned y_units = 0;
};

// The shape of one pixel of this frame on a 4:3 screen.
PixelAspect pixel_aspect_of(const platform::render::Frame& frame);

// Writes the frame as a whole file (see output_file.h); on failure returns false and says why in
// error. written, if given, gets the name the file took.
bool write_png(const std::filesystem::path& file, const platform::render::Frame& frame,
               std::string& error, PixelAspect aspect = {}, Existing existing = Existing::replace,
               std::filesystem::path* written = nullptr);

// The frame as the window shows it, for viewers that ignore a pixel's shape: width x height
// square pixels in 24-bit colour, the 4:3 picture scaled sharp between black bars.
bool write_shown_png(const std::filesystem::path& file, const platform::render::Frame& frame,
                     int width, int height, std::string& error,
                     Existing existing = Existing::replace,
                     std::filesystem::path* written = nullptr);

}  // namespace frontend
