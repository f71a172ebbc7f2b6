// Turns the video state into a picture: an indexed image and the 256-entry palette it uses.
//
// Graphics: 320 x 400 from the planes at the CRTC start address. Text: the 80 x 25 screen drawn
// 720 x 400 with the card's 9 x 16 character cells, blink and cursor.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/vga.h"

namespace platform::render {

constexpr int graphics_width = 320;
constexpr int graphics_height = 400;
constexpr int text_width = 720;
constexpr int text_height = 400;
constexpr double refresh_hz = 70.086;

struct Frame {
  int width = 0;
  int height = 0;
  bool text = false;
  std::vector<uint8_t> pixels;  // width * height palette indices, rows from the top
  std::array<vga::Rgb6, 256> palette{};
};

// frame_number counts refreshes since the start (it drives blink and the cursor).
void capture(Frame& frame, uint64_t frame_number);

// Whether the picture has changed since the frame a host last showed: the text screen's picture
// is made from its 4000 bytes, the palette, the blink's phase where a cell blinks, and the
// cursor's phase, place and shape while it is visible, and when none of them changed neither did
// the picture, so drawing its 720 x 400 pixels again can be saved. A graphics picture always
// counts as changed (the window's scaler finds its changed rows).
class ChangeWatch {
 public:
  // True when the picture of frame_number may differ from that of the frame last passed here;
  // it then stands as the frame last passed.
  bool changed(uint64_t frame_number);
  // The next call reports a change whatever the screen shows (the window was drawn over).
  void forget() { state_.clear(); }
  // While nothing writes to the video state, the first frame after frame_number whose picture
  // may differ from it all the same: in text mode where a visible cursor or a blinking cell
  // changes phase; never (UINT64_MAX) in graphics or on a text screen with neither.
  static uint64_t next_own_change(uint64_t frame_number);

 private:
  std::vector<uint8_t> state_;  // what the last text picture was drawn from
};

// DAC component to 8 bits: round(c * 255 / 63).
constexpr uint8_t scale6to8(uint8_t c) { return static_cast<uint8_t>((c * 255 + 31) / 63); }

// The frame as 0xAARRGGBB words (width * height).
void to_argb(const Frame& frame, std::span<uint32_t> out);

// What the screen shows, straight to 0xAARRGGBB words: the window's path, one pass over the
// planes in graphics mode.
struct ArgbFrame {
  int width = 0;
  int height = 0;
  bool text = false;
  std::vector<uint32_t> pixels;
};
void capture_argb(ArgbFrame& frame, uint64_t frame_number);

}  // namespace platform::render
