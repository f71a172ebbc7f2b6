// Where the picture goes in the window or a video's frame: both video modes fill a 4:3 screen,
// as on a monitor.
//
// 320 x 400 graphics has pixels 5:3 wide, the 720 x 400 text screen pixels 20:27 (taller than
// wide). The picture is as large as the window (or frame) allows and centred, with black bars
// beside or above and below it.
#pragma once

namespace frontend::aspect {

constexpr int screen_aspect_w = 4;
constexpr int screen_aspect_h = 3;
constexpr int default_window_w = 960;
constexpr int default_window_h = 720;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The 4:3 picture in a window (or drawable) of window_w x window_h.
Rect picture_rect(int window_w, int window_h);

// The sharp filter's integer upscale of a width x height picture drawn into dst: on each axis the
// largest whole factor that does not exceed the picture's scale there (at least 1). The upscaled
// picture is then filtered linearly to its size.
struct Factors {
  int x = 1, y = 1;
  friend bool operator==(const Factors&, const Factors&) = default;
};
Factors sharp_prescale(int width, int height, const Rect& dst);

}  // namespace frontend::aspect
