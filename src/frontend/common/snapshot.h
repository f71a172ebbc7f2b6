// A snapshot of the screen, the same from either host: the picture as an 8-bit indexed PNG with
// the DAC's palette and the pixel's shape, and in text mode the 4000 bytes of the text screen
// beside it, in the format of the start and end pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "frontend/common/output_file.h"

namespace frontend {

// Where the text screen's bytes go beside the picture file: its name with ".bin" appended (never
// in place of its extension, so that no name can make the two the same file).
std::filesystem::path text_bytes_file(const std::filesystem::path& picture_file);

// Writes the screen as it stands at refresh frame_number; false (and error says why) when a
// file could not be written. In graphics mode no text bytes are written. Both are whole files
// (see output_file.h); with Existing::renumber the picture may take another olf-NNNN name, its
// text bytes going beside it, and written (if given) gets the picture's name.
bool write_snapshot(const std::filesystem::path& file, uint64_t frame_number, std::string& error,
                    Existing existing = Existing::replace,
                    std::filesystem::path* written = nullptr);

// A snapshot's picture as the window shows it (--snapshot-size): its size in square pixels.
struct ShownSize {
  int width = 0, height = 0;
};
// Where it goes beside the picture: the size before the extension, shot.png giving
// shot-960x720.png (a name without one gets .png).
std::filesystem::path shown_file(const std::filesystem::path& picture_file, ShownSize size);
// The screen at refresh frame_number as shown, width x height square pixels (see write_shown_png).
bool write_shown(const std::filesystem::path& file, uint64_t frame_number, ShownSize size,
                 std::string& error, Existing existing = Existing::replace,
                 std::filesystem::path* written = nullptr);

}  // namespace frontend
