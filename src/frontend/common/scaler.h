// The picture scaled to its place in the window (or a video's frame), in one pass on the
// processor: the rows whose indices or colours changed are found on the indexed picture, and only
// those are looked up in the palette, resampled across and then down, into 32-bit XRGB pixels.
//
// nearest: each window pixel shows the picture pixel under its centre. linear: each blends the
// two nearest picture pixels on each axis. sharp: the picture upscaled by the largest whole factor
// on each axis (square-edged pixels), then linear to the size, so that only the pixels at an edge
// blend.
//
// The pixels come as 32-bit words 0xFFRRGGBB (xrgb, the window's), or in the byte order R, G, B,
// A (rgba, a web canvas's); the blends are byte by byte, the same in either.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "frontend/common/options.h"
#include "platform/render.h"

namespace frontend {

// One output pixel of an axis: the two source pixels it blends and the weight of the second,
// in 256ths (0: the first alone).
struct Tap {
  uint16_t first = 0, second = 0;
  uint16_t weight = 0;
  friend bool operator==(const Tap&, const Tap&) = default;
};

std::vector<Tap> axis_taps(int source, int target, Filter filter);

// A band of window rows: [first, last), of which the columns [left, right) were drawn.
struct RowSpan {
  int first = 0, last = 0;
  int left = 0, right = 0;
  bool empty() const { return last <= first; }
};

enum class PixelOrder { xrgb, rgba };

class Scaler {
 public:
  explicit Scaler(PixelOrder order = PixelOrder::xrgb) : order_(order) {}
  // Draws frame into out (target_w x target_h pixels, rows pitch_pixels apart). Only the rows
  // whose colours differ from the last call's picture are drawn again, and of them only the
  // stretches of columns that changed, unless whole is set (out holds something else
  // now, e.g. a new window surface). Returns the bands of window rows drawn, in order (a few:
  // bands close together are merged), each with the columns drawn in it.
  const std::vector<RowSpan>& scale(const platform::render::Frame& frame, Filter filter,
                                    uint32_t* out, int target_w, int target_h, size_t pitch_pixels,
                                    bool whole = true);

 private:
  std::vector<Tap> columns_, rows_;
  int source_w_ = 0, source_h_ = 0, target_w_ = 0, target_h_ = 0;
  Filter filter_ = Filter::sharp;
  PixelOrder order_;
  // Window columns [from, to) of one picture row.
  void resample_row(const uint8_t* src, uint32_t* out, size_t from, size_t to);

  std::array<uint32_t, 256> lut_{};       // the palette in colour
  std::vector<uint32_t> wide_;            // its rows resampled across, target_w_ x source_h_
  std::vector<uint32_t> first_, second_;  // one row's two source pixels per column
  std::vector<uint16_t> byte_weights_;    // each column's weight, once per byte of a pixel
  bool columns_blend_ = false;
  int replicate_ = 0;  // the columns repeat each pixel this many times (0: they do not)
  // The picture drawn last, as palette indices and its palette, and for each block of each of
  // its rows (below) the set of colour indices it uses: a block is drawn again when its indices
  // differ, or when a colour it uses has changed.
  using ColourSet = std::array<uint64_t, 4>;  // 256 bits, one a colour index
  std::vector<uint8_t> last_pixels_;
  std::array<platform::vga::Rgb6, 256> last_palette_{};
  std::vector<ColourSet> block_colours_;  // source_h_ rows of blocks
  // Each picture row in blocks of block_ columns: bit b of a row's mask is set when block b
  // changed and is drawn again. For each block, the window columns [from, to) that show any of
  // its pixels.
  size_t block_ = 32;
  std::vector<uint32_t> changed_blocks_;
  std::vector<uint32_t> block_from_, block_to_;
  std::vector<RowSpan> bands_;
};

}  // namespace frontend
