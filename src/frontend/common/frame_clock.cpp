#include "frontend/common/frame_clock.h"

#include <cmath>

#include "platform/render.h"

namespace frontend {

uint64_t frame_at(uint64_t t_us) {
  return static_cast<uint64_t>(static_cast<double>(t_us) * platform::render::refresh_hz / 1e6);
}

uint64_t frame_start_us(uint64_t n) {
  auto t =
      static_cast<uint64_t>(std::ceil(static_cast<double>(n) * 1e6 / platform::render::refresh_hz));
  // The division and frame_at's multiplication round apart near a boundary: settle it on the
  // microsecond that frame_at itself places first in the refresh.
  while (frame_at(t) < n) ++t;
  while (t > 0 && frame_at(t - 1) >= n) --t;
  return t;
}

}  // namespace frontend
