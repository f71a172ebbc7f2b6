// What the window draws over its picture, never into it: the clock (Ctrl+F10), the program's
// time, the refresh and the act running. No screenshot, capture or snapshot holds it, since they
// take the program's own screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sdl_frontend {

// A box of text, 0xAARRGGBB pixels (not premultiplied): light text on a dark ground, in the
// BIOS's 8 x 8 font at scale times its size.
struct OverlayImage {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
  bool empty() const { return width == 0; }
};

// Its colours: an opaque ground (drawing it again over itself gives the same pixels, where the
// scaler leaves what did not change beneath it) and pale yellow ink, unlike anything the demo
// draws.
constexpr uint32_t overlay_ground = 0xFF101010u;
constexpr uint32_t overlay_ink = 0xFFFFF0A0u;

OverlayImage draw_overlay(const std::string& text, int scale);  // lines split at '\n'

// One line of text in the BIOS's 8 x 8 font at scale times its size, its top left at x, y: the
// font's set pixels in ink, the others left as they are, all clipped to the image.
void draw_text(OverlayImage& image, int x, int y, std::string_view text, uint32_t ink,
               int scale = 1);

// The window's keys, for the help over the picture (Ctrl+F1).
extern const char* const window_keys_help;

// Blends the box onto XRGB pixels (rows pitch_pixels apart), its top left at dst, clipped to
// room_w x room_h.
void blend_overlay(const OverlayImage& image, uint32_t* dst, size_t pitch_pixels, int room_w,
                   int room_h);

// The clock's line: "0:44.213  refresh 3101  frame loop".
std::string clock_line(uint64_t frame_number, const char* act);

}  // namespace sdl_frontend
