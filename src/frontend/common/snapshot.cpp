#include "frontend/common/snapshot.h"

#include <fstream>

#include "frontend/common/png.h"
#include "platform/memory.h"
#include "platform/render.h"

namespace frontend {

std::filesystem::path text_bytes_file(const std::filesystem::path& picture_file) {
  auto bin = picture_file;
  bin += ".bin";
  return bin;
}

bool write_snapshot(const std::filesystem::path& file, uint64_t frame_number, std::string& error) {
  platform::render::Frame frame;
  platform::render::capture(frame, frame_number);
  if (!write_png(file, frame, error, pixel_aspect_of(frame))) return false;
  if (!frame.text) return true;
  const auto bin = text_bytes_file(file);
  const auto screen = platform::memory::text_screen();
  std::ofstream out(bin, std::ios::binary);
  out.write(reinterpret_cast<const char*>(screen.data()),
            static_cast<std::streamsize>(screen.size()));
  out.close();
  if (!out) {
    error = "cannot write " + bin.string();
    return false;
  }
  return true;
}

}  // namespace frontend
