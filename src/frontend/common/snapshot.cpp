/*
 * Captures the screen at a given refresh and writes it as a picture, either plain with the text
 * screen's bytes beside it, or scaled to a shown size. Both writers capture a frame of their own
 * and hand the file work on. The two name functions only build paths and touch no file.
 */
#include "frontend/common/snapshot.h"

#include "frontend/common/png.h"
#include "platform/memory.h"
#include "platform/render.h"

namespace frontend {

std::filesystem::path text_bytes_file(const std::filesystem::path& picture_file) {
  auto bin = picture_file;
  bin += ".bin";
  return bin;
}

bool write_snapshot(const std::filesystem::path& file, uint64_t frame_number, std::string& error,
                    Existing existing, std::filesystem::path* written) {
  platform::render::Frame frame;
  platform::render::capture(frame, frame_number);
  std::filesystem::path picture;
  // The bytes take their name from picture, the name really used, not from file. As written is set
  // before they go out, it names the picture even if they then fail.
  if (!write_png(file, frame, error, pixel_aspect_of(frame), existing, &picture)) return false;
  if (written) *written = picture;
  if (!frame.text) return true;
  // Beside a numbered picture, whatever appeared under the bytes' name meanwhile stays.
  const auto screen = platform::memory::text_screen();
  return write_whole_file(text_bytes_file(picture),
                          std::span<const uint8_t>(screen.data(), screen.size()), error,
                          existing == Existing::replace ? Existing::replace : Existing::keep);
}

std::filesystem::path shown_file(const std::filesystem::path& picture_file, ShownSize size) {
  auto shown = picture_file;
  const std::string extension =
      picture_file.has_extension() ? picture_file.extension().string() : ".png";
  // Only the last extension moves behind the size: a/shot.v2.png at 960 x 720 gives
  // a/shot.v2-960x720.png.
  shown.replace_filename(picture_file.stem().string() + "-" + std::to_string(size.width) + "x" +
                         std::to_string(size.height) + extension);
  return shown;
}

bool write_shown(const std::filesystem::path& file, uint64_t frame_number, ShownSize size,
                 std::string& error, Existing existing, std::filesystem::path* written) {
  platform::render::Frame frame;
  platform::render::capture(frame, frame_number);
  return write_shown_png(file, frame, size.width, size.height, error, existing, written);
}

}  // namespace frontend
