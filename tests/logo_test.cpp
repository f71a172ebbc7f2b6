// The logo on the VGA model: the bevelled stem, the rows the sparkle and the eye depend on in
// K, W, O and I, every letter's cell, and the word touching nothing outside its box.
#include "logo/logo.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "graphics/mcga400.h"
#include "logo/bevel.h"
#include "logo/letters.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

// The page is painted in this colour first, so "not drawn" differs from a black cut (0).
constexpr uint8_t background = 0xEE;

class LogoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::graphics_machine();
    mcga400::ACTIVEPAGE = mcga400::AFIRST;
    mcga400::BAR(0, 0, 319, 399, background);
  }
  static uint8_t at(int x, int y) {
    return mcga400::GETPIXEL(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
  }
  // Colours of row y from column x0 to x1, both included.
  static std::vector<int> row(int y, int x0, int x1) {
    std::vector<int> v;
    for (int x = x0; x <= x1; ++x) v.push_back(at(x, y));
    return v;
  }
  static std::vector<int> column(int x, int y0, int y1) {
    std::vector<int> v;
    for (int y = y0; y <= y1; ++y) v.push_back(at(x, y));
    return v;
  }
};

using Letter = void (*)(int16_t, int16_t);

// A row of colours written as runs: {count, colour}, ...
std::vector<int> runs(std::initializer_list<std::pair<int, int>> parts) {
  std::vector<int> v;
  for (const auto& [n, colour] : parts) v.insert(v.end(), static_cast<size_t>(n), colour);
  return v;
}

// The standard stem, top three and bottom three rows and one face row, columns X..X+8.
const std::vector<std::vector<int>> stem_rows = {
    {1, 4, 4, 4, 4, 4, 4, 4, 7},    {1, 2, 5, 5, 5, 5, 5, 8, 7}, {1, 2, 3, 6, 6, 6, 9, 8, 7},
    {1, 2, 3, 10, 10, 10, 9, 8, 7}, {1, 2, 3, 6, 6, 6, 6, 8, 7}, {1, 2, 5, 5, 5, 5, 5, 5, 7},
    {1, 4, 4, 4, 4, 4, 4, 4, 4}};

void expect_stem(int x, int y, const std::string& what) {
  for (int r = 0; r < 45; ++r) {
    const int k = r < 3 ? r : r > 41 ? r - 38 : 3;
    std::vector<int> got;
    for (int c = 0; c < 9; ++c)
      got.push_back(mcga400::GETPIXEL(static_cast<uint16_t>(x + c), static_cast<uint16_t>(y + r)));
    EXPECT_EQ(got, stem_rows[static_cast<size_t>(k)]) << what << ", row Y+" << r;
  }
}

TEST_F(LogoTest, KitStemAndTheLetterIMatchTheStemTable) {
  // The kit's four bands around a face filled by hand, then the letter I elsewhere.
  logo::LEFT(40, 100);
  logo::UP(40, 100);
  logo::RIGHT(48, 100);
  logo::DOWN(40, 144);
  mcga400::BAR(43, 103, 45, 141, 10);
  expect_stem(40, 100, "kit stem");
  logo::I(200, 250);
  expect_stem(200, 250, "letter I");
  // Nothing around either stem is touched.
  for (int x = 199; x <= 209; ++x) {
    EXPECT_EQ(at(x, 249), background) << "above I, x " << x;
    EXPECT_EQ(at(x, 295), background) << "below I, x " << x;
  }
  for (int y = 249; y <= 295; ++y) {
    EXPECT_EQ(at(199, y), background) << "left of I, y " << y;
    EXPECT_EQ(at(209, y), background) << "right of I, y " << y;
  }
}

TEST_F(LogoTest, KitPiecesDrawTheirPixelCountsInTheirBoxes) {
  struct Case {
    const char* name;
    Letter draw;
    int x0, y0, x1, y1;  // box of the pixels the piece may touch, anchored at (100, 200)
    int pixels;
    std::vector<int> colours;  // the colours it uses, counted
  };
  const Case cases[] = {
      {"LEFT", logo::LEFT, 100, 200, 102, 244, 45 + 43 + 41, {45, 43, 41, 0, 0, 0, 0, 0, 0}},
      {"UP", logo::UP, 101, 200, 108, 202, 18, {0, 0, 0, 8, 6, 4, 0, 0, 0}},
      {"RIGHT", logo::RIGHT, 98, 200, 100, 244, 45 + 42 + 40, {0, 0, 0, 0, 0, 0, 45, 42, 40}},
      {"DOWN", logo::DOWN, 101, 198, 108, 200, 18, {0, 0, 0, 8, 6, 4, 0, 0, 0}},
      {"LUP", logo::LUP, 101, 200, 119, 202, 51, {0, 0, 0, 19, 17, 15, 0, 0, 0}},
      {"LDOWN", logo::LDOWN, 101, 200, 119, 202, 51, {0, 0, 0, 19, 17, 15, 0, 0, 0}},
      {"REUNA", logo::REUNA, 100, 200, 102, 200, 3, {0, 0, 0, 1, 1, 1, 0, 0, 0}},
      {"OAREUNA", logo::OAREUNA, 100, 200, 100, 203, 4, {0, 0, 1, 1, 1, 1, 0, 0, 0}},
      {"OYREUNA", logo::OYREUNA, 100, 200, 100, 202, 3, {0, 0, 0, 1, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    mcga400::BAR(0, 0, 319, 399, background);
    c.draw(100, 200);
    int inside = 0;
    std::vector<int> colours(9, 0);
    for (int y = 190; y <= 255; ++y)
      for (int x = 90; x <= 130; ++x) {
        const uint8_t v = at(x, y);
        if (v == background) continue;
        const bool in_box = x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1;
        EXPECT_TRUE(in_box) << c.name << " drew (" << x << ", " << y << ")";
        ++inside;
        if (v >= 1 && v <= 9) ++colours[v - 1];
      }
    EXPECT_EQ(inside, c.pixels) << c.name;
    EXPECT_EQ(colours, c.colours) << c.name << ": pixels of colours 1..9";
  }
  // The long bands mirror each other: LUP's longest line on top, LDOWN's at the bottom.
  mcga400::BAR(0, 0, 319, 399, background);
  logo::LDOWN(100, 200);
  EXPECT_EQ(row(200, 100, 120), runs({{3, background}, {15, 6}, {3, background}}));
  EXPECT_EQ(row(202, 100, 120), runs({{1, background}, {19, 4}, {1, background}}));
  mcga400::BAR(0, 0, 319, 399, background);
  logo::LUP(100, 200);
  EXPECT_EQ(row(200, 100, 120), runs({{1, background}, {19, 4}, {1, background}}));
  EXPECT_EQ(row(202, 100, 120), runs({{3, background}, {15, 6}, {3, background}}));
}

TEST_F(LogoTest, KNotchFromTopToBottom) {
  // Rows Y+18..Y+26, columns X+12..X+21: the notch points four columns deep at row Y+22, its
  // slants shaded 6, 5, 4, and where it meets the crossbar's bands the right stem's band shows.
  const int X = 30, Y = 100;
  logo::K(X, Y);
  const std::vector<std::vector<int>> notch = {
      {2, 3, 3, 10, 10, 10, 6, 5, 4, 0}, {5, 3, 10, 10, 10, 6, 5, 4, 0, 0},
      {4, 10, 10, 10, 6, 5, 4, 0, 0, 0}, {10, 10, 10, 6, 5, 4, 0, 0, 0, 0},
      {10, 10, 6, 5, 4, 0, 0, 0, 0, 0},  {10, 10, 10, 6, 5, 4, 0, 0, 0, 0},
      {4, 10, 10, 10, 6, 5, 4, 0, 0, 0}, {5, 3, 10, 10, 10, 6, 5, 4, 0, 0},
      {2, 3, 3, 10, 10, 10, 6, 5, 4, 0}};
  for (int r = 0; r < 9; ++r)
    EXPECT_EQ(row(Y + 18 + r, X + 12, X + 21), notch[static_cast<size_t>(r)]) << "row Y+" << 18 + r;
  EXPECT_EQ(column(X + 21, Y + 17, Y + 27),
            std::vector<int>({background, 0, 0, 0, 0, 0, 0, 0, 0, 0, background}));
  // Above and below the notch the right stem is whole.
  EXPECT_EQ(row(Y + 17, X + 12, X + 20), std::vector<int>({1, 2, 3, 10, 10, 10, 9, 8, 7}));
  EXPECT_EQ(row(Y + 27, X + 12, X + 20), std::vector<int>({1, 2, 3, 10, 10, 10, 9, 8, 7}));
}

TEST_F(LogoTest, SBandsMeetTheFiveBars) {
  const int X = 200, Y = 30;
  logo::S(X, Y);
  const int bg = background;
  struct Row {
    int dy;
    std::vector<int> colours;  // columns X..X+20
  };
  const Row rows[] = {
      {7, runs({{1, 1}, {1, 2}, {1, 3}, {3, 10}, {1, 9}, {1, 8}, {11, 5}, {1, 8}, {1, 7}})},
      {10, runs({{1, 1}, {1, 2}, {1, 3}, {3, 10}, {1, 9}, {1, 8}, {1, 7}, {12, bg}})},
      {20, runs({{1, 1}, {1, 2}, {1, 3}, {3, 10}, {1, 9}, {11, 6}, {1, 9}, {1, 8}, {1, 7}})},
      {22, runs({{1, 1}, {1, 2}, {1, 3}, {15, 10}, {1, 9}, {1, 8}, {1, 7}})},
      {30, runs({{12, bg}, {1, 1}, {1, 2}, {1, 3}, {3, 10}, {1, 9}, {1, 8}, {1, 7}})},
      {37, runs({{1, 1}, {1, 2}, {12, 5}, {1, 3}, {3, 10}, {1, 9}, {1, 8}, {1, 7}})},
  };
  for (const Row& r : rows) EXPECT_EQ(row(Y + r.dy, X, X + 20), r.colours) << "row Y+" << r.dy;
}

TEST_F(LogoTest, WMiddleColumnsFromThePointDown) {
  const int X = 60, Y = 200;
  logo::W(X, Y);
  const std::vector<int> expected = {4, 5, 6, 10, 10,         10,         10,        6,
                                     5, 4, 3, 0,  background, background, background};
  EXPECT_EQ(column(X + 11, Y + 30, Y + 44), expected) << "column X+11";
  EXPECT_EQ(column(X + 12, Y + 30, Y + 44), expected) << "column X+12";
  // Above the point the space between the stems is open.
  EXPECT_EQ(at(X + 11, Y + 29), background);
  EXPECT_EQ(row(Y + 41, X + 6, X + 17), std::vector<int>({10, 6, 5, 4, 3, 0, 0, 3, 4, 5, 6, 10}));
}

TEST_F(LogoTest, OHoleStaysOpenAndIsFramedByBands) {
  const int X = 100, Y = 50;
  logo::O(X, Y);
  for (int y = Y + 9; y <= Y + 35; ++y)
    for (int x = X + 9; x <= X + 11; ++x)
      EXPECT_EQ(at(x, y), background) << "hole (" << x - X << ", " << y - Y << ")";
  for (int y = Y + 9; y <= Y + 35; ++y) {
    EXPECT_EQ(at(X + 8, y), 7) << "left of the hole, row Y+" << y - Y;
    EXPECT_EQ(at(X + 12, y), 1) << "right of the hole, row Y+" << y - Y;
  }
  EXPECT_EQ(row(Y + 8, X + 8, X + 12), std::vector<int>({7, 6, 6, 6, 6}));
  EXPECT_EQ(row(Y + 36, X + 8, X + 12), std::vector<int>({7, 6, 6, 6, 6}));
  EXPECT_EQ(row(Y + 44, X, X + 20), runs({{1, 1}, {20, 4}}));
}

TEST_F(LogoTest, EveryLetterKeepsItsCellAndHasSparkleRuns) {
  struct Case {
    const char* name;
    Letter draw;
    int width;        // columns X..X+width-1
    bool black_edge;  // the last column holds only black
  };
  const Case cases[] = {{"I", logo::I, 9, false},   {"H", logo::H, 21, false},
                        {"A", logo::AA, 21, false}, {"K", logo::K, 22, true},
                        {"R", logo::R, 22, true},   {"O", logo::O, 21, false},
                        {"S", logo::S, 21, false},  {"W", logo::W, 24, false}};
  const int X = 150, Y = 300;
  for (const Case& c : cases) {
    mcga400::BAR(0, 0, 319, 399, background);
    c.draw(X, Y);
    for (int y = Y - 2; y <= Y + 46; ++y)
      for (int x = X - 2; x <= X + c.width + 1; ++x) {
        const uint8_t v = at(x, y);
        const bool in_cell = x >= X && x < X + c.width && y >= Y && y <= Y + 44;
        if (!in_cell) {
          EXPECT_EQ(v, background)
              << c.name << " outside its cell at (" << x - X << ", " << y - Y << ")";
        } else if (v == 10) {
          EXPECT_TRUE(y >= Y + 3 && y <= Y + 41) << c.name << " face on row Y+" << y - Y;
        }
        if (c.black_edge && x == X + c.width - 1) {
          EXPECT_TRUE(v == 0 || v == background) << c.name << " last column, row Y+" << y - Y;
        }
      }
    // The cell's first and last columns are drawn: the width is exact.
    bool first = false, last = false;
    for (int y = Y; y <= Y + 44; ++y) {
      first = first || at(X, y) != background;
      last = last || at(X + c.width - 1, y) != background;
    }
    EXPECT_TRUE(first && last) << c.name << ": columns X and X+" << c.width - 1;
    for (const int y : {Y + 3, Y + 41}) {
      int runs = 0;
      for (int x = X; x < X + c.width; ++x) {
        if (at(x, y) != 10) continue;
        if (at(x - 1, y) != 10) {
          ++runs;
          EXPECT_NE(at(x - 1, y), background) << c.name << " run starts at column " << x - X;
        }
        if (at(x + 1, y) != 10) {
          EXPECT_NE(at(x + 1, y), background) << c.name << " run ends at column " << x - X;
        }
      }
      EXPECT_GE(runs, 1) << c.name << ": face on row Y+" << y - Y;
    }
  }
}

TEST_F(LogoTest, DrawLogoCoversItsBoxOnlyAndPlacesTheLetters) {
  // Both pages and the spare bytes: everything outside columns 10..165, rows 320..364 of page 1
  // keeps what it held.
  std::array<std::vector<uint8_t>, 4> before;
  for (int p = 0; p < 4; ++p) {
    auto plane = platform::vga::plane(p);
    before[static_cast<size_t>(p)].assign(plane.begin(), plane.end());
  }
  logo::DRAW_LOGO(10, 320);
  for (int p = 0; p < 4; ++p) {
    auto plane = platform::vga::plane(p);
    for (uint32_t off = 0; off < platform::vga::plane_bytes; ++off) {
      const int y = static_cast<int>(off / 80), x = static_cast<int>(off % 80) * 4 + p;
      const bool in_box = off < 32000 && x >= 10 && x <= 165 && y >= 320 && y <= 364;
      if (!in_box && plane[off] != before[static_cast<size_t>(p)][off]) {
        ADD_FAILURE() << "changed outside the logo: plane " << p << ", byte " << off;
        return;
      }
    }
  }
  // The letters sit at their anchors: exactly these columns are drawn, the rest are gaps.
  const int letters[][2] = {{0, 21},   {24, 44},   {48, 71},  {75, 83},
                            {87, 108}, {111, 131}, {135, 155}};
  for (int dx = 0; dx <= 155; ++dx) {
    bool drawn = false;
    for (int y = 320; y <= 364; ++y) drawn = drawn || at(10 + dx, y) != background;
    bool in_letter = false;
    for (const auto& l : letters) in_letter = in_letter || (dx >= l[0] && dx <= l[1]);
    EXPECT_EQ(drawn, in_letter) << "column X+" << dx;
  }
  // Each letter's face reaches the sparkle rows 323 and 361.
  for (const auto& l : letters) {
    bool top = false, bottom = false;
    for (int dx = l[0]; dx <= l[1]; ++dx) {
      top = top || at(10 + dx, 323) == 10;
      bottom = bottom || at(10 + dx, 361) == 10;
    }
    EXPECT_TRUE(top && bottom) << "letter at X+" << l[0];
  }
}

}  // namespace
