/*
 * Fits the largest centred 4:3 rectangle into a window with integer arithmetic, and derives whole
 * upscale factors from a destination rectangle.
 */
#include "frontend/common/letterbox.h"

#include <algorithm>

namespace frontend::aspect {

Rect picture_rect(int window_w, int window_h) {
  if (window_w <= 0 || window_h <= 0) return {};
  Rect r;
  if (long{window_w} * screen_aspect_h >= long{window_h} * screen_aspect_w) {
    r.h = window_h;  // wider than 4:3: bars left and right
    // Half the divisor is added to round to nearest: height 500 gives 2001 / 3 = 667.
    r.w = static_cast<int>((long{window_h} * screen_aspect_w + screen_aspect_h / 2) /
                           screen_aspect_h);
  } else {
    r.w = window_w;  // taller: bars above and below
    r.h = static_cast<int>((long{window_w} * screen_aspect_h + screen_aspect_w / 2) /
                           screen_aspect_w);
  }
  r.w = std::min(r.w, window_w);
  r.h = std::min(r.h, window_h);
  r.x = (window_w - r.w) / 2;
  r.y = (window_h - r.h) / 2;
  return r;
}

Factors sharp_prescale(int width, int height, const Rect& dst) {
  if (width <= 0 || height <= 0) return {};
  // A 320 x 400 picture in 960 x 720 gets 3 and 1; shrinking would give 0, hence the minimum.
  return Factors{std::max(1, dst.w / width), std::max(1, dst.h / height)};
}

}  // namespace frontend::aspect
