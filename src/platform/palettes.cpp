#include "platform/palettes.h"

namespace platform::palettes {
namespace {

using vga::Rgb6;

// One 24-step walk round the colour wheel between the component levels lo..hi (five levels).
void hue_wheel(std::array<Rgb6, 256>& pal, size_t first, const std::array<uint8_t, 5>& l) {
  const uint8_t lo = l[0], hi = l[4];
  size_t i = first;
  for (size_t k = 0; k < 4; ++k) pal[i++] = {l[k], lo, hi};  // blue to magenta
  for (size_t k = 4; k > 0; --k) pal[i++] = {hi, lo, l[k]};  // magenta to red
  for (size_t k = 0; k < 4; ++k) pal[i++] = {hi, l[k], lo};  // red to yellow
  for (size_t k = 4; k > 0; --k) pal[i++] = {l[k], hi, lo};  // yellow to green
  for (size_t k = 0; k < 4; ++k) pal[i++] = {lo, hi, l[k]};  // green to cyan
  for (size_t k = 4; k > 0; --k) pal[i++] = {lo, l[k], hi};  // cyan to blue
}

std::array<Rgb6, 256> make_default() {
  std::array<Rgb6, 256> pal{};
  static constexpr uint8_t cga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                         {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                         {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                         {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  for (size_t i = 0; i < 16; ++i) pal[i] = {cga[i][0], cga[i][1], cga[i][2]};
  static constexpr uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (size_t i = 0; i < 16; ++i) pal[16 + i] = {grey[i], grey[i], grey[i]};
  // Three brightnesses, each in three saturations.
  static constexpr std::array<std::array<uint8_t, 5>, 9> levels = {{
      {0, 16, 31, 47, 63},
      {31, 39, 47, 55, 63},
      {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},
      {14, 17, 21, 24, 28},
      {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},
      {8, 10, 12, 14, 16},
      {11, 12, 13, 15, 16},
  }};
  for (size_t g = 0; g < 9; ++g) hue_wheel(pal, 32 + 24 * g, levels[g]);
  // 248..255 stay black.
  return pal;
}

}  // namespace

const std::array<Rgb6, 256>& vga_default_256() {
  static const std::array<Rgb6, 256> pal = make_default();
  return pal;
}

Rgb6 ega64(int i) {
  auto level = [&](int hi_bit, int lo_bit) {
    return static_cast<uint8_t>(((i >> hi_bit) & 1) * 42 + ((i >> lo_bit) & 1) * 21);
  };
  return Rgb6{level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace platform::palettes
