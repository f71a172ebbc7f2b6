// The star field on the VGA model: which stars a call moves, the wrap at the left edge, and the
// colour tests that keep the stars behind every picture.
#include "stars/stars.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fixtures.h"
#include "graphics/mcga400.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

// Where star k's x lies in the table; its y is the next word.
size_t x_word(int k) { return static_cast<size_t>(2 * k); }

// A pixel of page 1 counted on linearly: rows 400 and beyond are page 2's memory.
uint8_t& pixel(uint16_t x, uint16_t y) {
  return platform::vga::plane(x % 4)[static_cast<uint16_t>(y * 80 + x / 4)];
}

class StarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::graphics_machine();
    stars::unit_start();
    // Star k on row 2k, x 100 + k: every star alone on its pixel, far from the edge.
    table.fill(0xBEEF);
    for (int k = 0; k <= stars::moving_stars; ++k)
      place(k, static_cast<uint16_t>(100 + k), static_cast<uint16_t>(2 * k));
    stars::INIT_STARS(table.data());
  }
  void place(int k, uint16_t x, uint16_t y) {
    table[x_word(k)] = x;
    table[x_word(k) + 1] = y;
  }
  uint16_t x_of(int k) const { return table[x_word(k)]; }
  uint16_t y_of(int k) const { return table[x_word(k) + 1]; }

  std::array<uint16_t, stars::table_words> table{};
};

TEST_F(StarsTest, EachCallStepsTheStarsDueInItsPhase) {
  // Over two rounds of eight phases: how many stars each call moves, always the first N.
  const int due[16] = {5, 15, 5, 35, 5, 15, 5, 75, 5, 15, 5, 35, 5, 15, 5, 75};
  for (int call = 0; call < 16; ++call) {
    const auto before = table;
    stars::SCROLL_STARS();
    EXPECT_EQ(stars::STAR_PHASE, call % 8 + 1) << "call " << call + 1;
    for (int k = 1; k <= stars::moving_stars; ++k) {
      const bool moved = x_of(k) != before[x_word(k)];
      EXPECT_EQ(moved, k <= due[call]) << "call " << call + 1 << ", star " << k;
      if (moved) {
        EXPECT_EQ(x_of(k), before[x_word(k)] - 1) << "call " << call + 1 << ", star " << k;
      }
    }
    // Star 0 and the words past star 75 are never touched.
    EXPECT_EQ(x_of(0), 100);
    EXPECT_EQ(y_of(0), 0);
    for (size_t i = stars::seeded_words; i < table.size(); ++i) ASSERT_EQ(table[i], 0xBEEF);
  }
  EXPECT_EQ(pixel(100, 0), 0) << "star 0 is never drawn";
}

TEST_F(StarsTest, FourSpeedLayersOverAnyEightCalls) {
  struct Case {
    int star, pixels;
  };
  const Case cases[] = {{1, 8},  {3, 8},  {5, 8},  {6, 4},  {10, 4}, {15, 4},
                        {16, 2}, {20, 2}, {35, 2}, {36, 1}, {50, 1}, {75, 1}};
  for (int start = 0; start < 8; ++start) {
    SetUp();
    for (int i = 0; i < start; ++i) stars::SCROLL_STARS();
    const auto before = table;
    for (int i = 0; i < 8; ++i) stars::SCROLL_STARS();
    for (const Case& c : cases) {
      EXPECT_EQ(before[x_word(c.star)] - x_of(c.star), c.pixels)
          << "star " << c.star << " from phase " << start + 1;
    }
  }
}

TEST_F(StarsTest, StarsAreSteppedFromTheHighestNumberDown) {
  // Star 5 steps onto star 4's pixel first; star 4 then erases it and moves on. Stepped the
  // other way round, both would be lit.
  place(5, 11, 0);
  place(4, 10, 0);
  pixel(11, 0) = stars::star_colour;
  pixel(10, 0) = stars::star_colour;
  stars::SCROLL_STARS();
  EXPECT_EQ(pixel(11, 0), 0);
  EXPECT_EQ(pixel(10, 0), 0);
  EXPECT_EQ(pixel(9, 0), stars::star_colour);
}

TEST_F(StarsTest, LeftEdgeWrapsToTheRightOnAnotherRow) {
  struct Case {
    uint16_t y, wrapped_y;
  };
  // Rows keep their 128-row block: 384..399 go beyond page 1 into page 2's memory.
  const Case cases[] = {{10, 93}, {0, 87}, {383, 296}, {390, 465}, {465, 390}, {399, 472}};
  for (const Case& c : cases) {
    SetUp();
    place(1, 0, c.y);
    pixel(0, c.y) = stars::star_colour;
    stars::SCROLL_STARS();
    EXPECT_EQ(x_of(1), 319) << "row " << c.y;
    EXPECT_EQ(y_of(1), c.wrapped_y) << "row " << c.y;
    EXPECT_EQ(pixel(0, c.y), 0) << "row " << c.y;
    EXPECT_EQ(pixel(319, c.wrapped_y), stars::star_colour) << "row " << c.y;
  }
}

TEST_F(StarsTest, HiddenStarCrossesPageTwoAndComesBack) {
  place(1, 0, 390);
  stars::SCROLL_STARS();
  // Row 465 of page 1 counted on is plane byte 37279, in page 2's memory.
  EXPECT_EQ(platform::vga::plane(3)[465 * 80 + 79], stars::star_colour);
  for (int i = 0; i < 319; ++i) stars::SCROLL_STARS();
  EXPECT_EQ(x_of(1), 0);
  EXPECT_EQ(y_of(1), 465);
  stars::SCROLL_STARS();
  EXPECT_EQ(x_of(1), 319);
  EXPECT_EQ(y_of(1), 390);
  EXPECT_EQ(pixel(319, 390), stars::star_colour);
  for (uint16_t x = 0; x < 320; ++x) ASSERT_EQ(pixel(x, 465), 0) << "x " << x;
}

TEST_F(StarsTest, ColourTestsLeavePicturesAlone) {
  // A star over a picture is not drawn and, when it moves on, leaves the picture as it was.
  place(1, 10, 0);
  pixel(9, 0) = 10;
  stars::SCROLL_STARS();
  EXPECT_EQ(x_of(1), 9);
  EXPECT_EQ(pixel(9, 0), 10);
  stars::SCROLL_STARS();
  EXPECT_EQ(pixel(9, 0), 10);
  EXPECT_EQ(pixel(8, 0), stars::star_colour);

  // Any colour 15 that a star leaves is cleared, whoever drew it.
  place(2, 50, 4);
  pixel(50, 4) = stars::star_colour;
  pixel(49, 4) = 14;
  stars::SCROLL_STARS();
  EXPECT_EQ(pixel(50, 4), 0);
  EXPECT_EQ(pixel(49, 4), 14);
}

TEST_F(StarsTest, TouchesOnlyTheStarsPlaneOfPageOne) {
  // Draws on page 1 even with the drawing routines pointed at page 2, through the Map Mask of
  // the star's plane alone.
  mcga400::ACTIVEPAGE = mcga400::ASECOND;
  place(1, 22, 7);  // moves to x 21: plane 1, byte 565
  for (int p = 0; p < 4; ++p) platform::vga::plane(p)[565] = p == 1 ? 0 : 7;
  stars::SCROLL_STARS();
  EXPECT_EQ(platform::vga::plane(1)[565], stars::star_colour);
  for (int p : {0, 2, 3}) EXPECT_EQ(platform::vga::plane(p)[565], 7) << "plane " << p;
  EXPECT_EQ(platform::vga::plane(1)[32000 + 565], 0);
}

TEST(StarsSeed, FillsStarsZeroToSeventyFiveFromTheRandomSequence) {
  platform::power_on(platform::Settings{});
  std::vector<uint16_t> expected;
  for (int i = 0; i < stars::seeded_words; ++i) {
    expected.push_back(platform::dos::RANDOM(i % 2 == 0 ? 320 : 400));
  }
  platform::power_on(platform::Settings{});
  std::array<uint16_t, stars::table_words> table;
  table.fill(0xBEEF);
  stars::SEED_STARS(table.data());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(table[i], expected[i]) << "word " << i;
    EXPECT_LT(table[i], i % 2 == 0 ? 320 : 400) << "word " << i;
  }
  for (size_t i = stars::seeded_words; i < table.size(); ++i) EXPECT_EQ(table[i], 0xBEEF);
}

}  // namespace
