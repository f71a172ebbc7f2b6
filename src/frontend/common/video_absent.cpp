// The video writer in a build without ffmpeg's libraries: every kind is refused before the run.
#include <cstdint>

#include "frontend/common/video.h"

namespace frontend {

bool video_supported(VideoKind /*kind*/, std::string& why) {
  why =
      "this olf was built without ffmpeg's libraries; install libavcodec-dev, libavformat-dev "
      "and libswscale-dev and build it again";
  return false;
}

// Empty, but it must be complete before the destructor below, where unique_ptr deletes it.
struct VideoWriter::Impl {};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;
// Refuses without setting failed(), so a caller must go by this result; error() has the words.
bool VideoWriter::open(const VideoSettings& /*settings*/) { return false; }
bool VideoWriter::is_open() const { return false; }
uint64_t VideoWriter::next_refresh() const { return 0; }
// The latest instant there is, so no time on the run's clock lies past it.
uint64_t VideoWriter::next_instant_us() const { return UINT64_MAX; }
uint64_t VideoWriter::start_instant_us() const { return 0; }
void VideoWriter::picture(const platform::render::Frame& /*frame*/) {}
void VideoWriter::picture(platform::render::Frame&& /*frame*/) {}
void VideoWriter::sound(std::span<const int16_t> /*samples*/) {}
// Nothing can have been opened, so there is nothing to finish and nothing lost.
bool VideoWriter::close() { return true; }
void VideoWriter::discard() {}
bool VideoWriter::failed() const { return false; }
const std::string& VideoWriter::error() const {
  // Static, since the caller gets a reference that must outlive the call.
  static const std::string text = "this olf was built without ffmpeg's libraries";
  return text;
}
uint64_t VideoWriter::frames() const { return 0; }
const std::filesystem::path& VideoWriter::file() const {
  static const std::filesystem::path none;
  return none;
}

}  // namespace frontend
