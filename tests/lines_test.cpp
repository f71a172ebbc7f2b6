// Lines and bars on page 1: which pixels they set, their edges and masks, and the arguments no
// caller passes but which must not run over the whole window.
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "graphics/mcga400.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

using Pixel = std::pair<int, int>;  // x, y

class LinesTest : public ::testing::Test {
 protected:
  void SetUp() override { fixtures::graphics_machine(); }
  // Every pixel of page 1 that is not colour 0.
  static std::set<Pixel> lit() {
    std::set<Pixel> s;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 320; ++x)
        if (mcga400::GETPIXEL(static_cast<uint16_t>(x), static_cast<uint16_t>(y)) != 0)
          s.insert({x, y});
    return s;
  }
  // Bytes changed anywhere in the 64 KB of the four planes.
  static size_t bytes_written() {
    size_t n = 0;
    for (int p = 0; p < 4; ++p)
      for (uint8_t b : platform::vga::plane(p)) n += b != 0;
    return n;
  }
};

std::string text(const std::set<Pixel>& s) {
  std::string t;
  for (const auto& [x, y] : s) t += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  return t;
}

TEST_F(LinesTest, LinesAreFourConnectedWithBothEndsWhicheverEndComesFirst) {
  const struct {
    uint16_t x1, y1, x2, y2;
    std::set<Pixel> pixels;
  } cases[] = {
      {0, 0, 5, 2, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 2}, {5, 2}}},
      {5, 2, 0, 0, {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {3, 1}, {3, 2}, {4, 2}, {5, 2}}},
      // An exact diagonal steps the row first.
      {0, 0, 3, 3, {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3}}},
      {3, 3, 3, 0, {{3, 0}, {3, 1}, {3, 2}, {3, 3}}},
      {7, 9, 7, 9, {{7, 9}}},
  };
  for (const auto& c : cases) {
    SetUp();
    mcga400::LINE(c.x1, c.y1, c.x2, c.y2, 5);
    EXPECT_EQ(text(lit()), text(c.pixels))
        << "LINE(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")";
  }
  // Upward: 11 pixels from (0, 5) to (5, 0).
  SetUp();
  mcga400::LINE(0, 5, 5, 0, 5);
  const auto up = lit();
  EXPECT_EQ(up.size(), 11u);
  for (Pixel p : {Pixel{0, 5}, Pixel{0, 4}, Pixel{1, 4}, Pixel{4, 0}, Pixel{5, 0}})
    EXPECT_TRUE(up.count(p)) << p.first << "," << p.second;
  // Across the whole page, either way.
  SetUp();
  mcga400::LINE(0, 10, 319, 10, 5);
  mcga400::LINE(100, 0, 100, 399, 5);
  EXPECT_EQ(lit().size(), 320u + 400u - 1u);
}

TEST_F(LinesTest, LinesBetweenPointsOffThePageEndWithinTheirLength) {
  // No caller does this; the walk must still stop after the dx + dy steps a line has.
  // Without the bound this walk wraps round the window for some forty million steps.
  mcga400::LINE(62501, 33003, 12172, 5192, 5);
  EXPECT_LE(bytes_written(), (62501u - 12172u) + (33003u - 5192u) + 1u);
  mcga400::LINE(65535, 65535, 0, 0, 5);
}

TEST_F(LinesTest, BarsFillBothCornersWithTheirEdgeMasks) {
  const struct {
    uint16_t x1, y1, x2, y2;
    std::set<Pixel> pixels;
  } cases[] = {
      {3, 5, 4, 6, {{3, 5}, {4, 5}, {3, 6}, {4, 6}}},  // two edge bytes, masks 08h and 01h
      {1, 0, 2, 0, {{1, 0}, {2, 0}}},                  // one byte, mask 06h
      {2, 0, 1, 0, {}},                                // x2 < x1 inside one byte
      {5, 0, 2, 0, {}},                                // x2 < x1 across bytes
      {6, 3, 6, 3, {{6, 3}}},
  };
  for (const auto& c : cases) {
    SetUp();
    mcga400::BAR(c.x1, c.y1, c.x2, c.y2, 9);
    EXPECT_EQ(text(lit()), text(c.pixels))
        << "BAR(" << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << ")";
  }
  // Odd and even starts of the middle bytes, written as words: every pixel between the edges.
  for (uint16_t x1 : std::initializer_list<uint16_t>{0, 1, 4, 5, 9}) {
    SetUp();
    mcga400::BAR(x1, 7, 37, 8, 9);
    EXPECT_EQ(lit().size(), 2u * (37u - x1 + 1u)) << "from x = " << x1;
  }
  SetUp();
  mcga400::BAR(0, 0, 319, 399, 9);
  mcga400::BAR(0, 0, 319, 399, 0);
  EXPECT_TRUE(lit().empty());
}

TEST_F(LinesTest, ABarWithItsRowsUpwardDrawsNothing) {
  // The row count would wrap to 65536 rows and write over the whole window.
  mcga400::BAR(10, 20, 30, 19, 9);
  mcga400::BAR(0, 399, 319, 0, 9);
  EXPECT_EQ(bytes_written(), 0u);
}

}  // namespace
