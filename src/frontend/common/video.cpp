/*
 * Picks the kind of video from a file name's extension, in any case.
 */
#include "frontend/common/video.h"

#include <algorithm>
#include <cctype>

namespace frontend {

bool video_kind_of(const std::filesystem::path& file, VideoKind& kind) {
  std::string ext = file.extension().string();
  // Taken as unsigned char because tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".mkv")
    kind = VideoKind::master;
  else if (ext == ".mp4")
    kind = VideoKind::upload;
  else
    return false;
  return true;
}

}  // namespace frontend
