// The glint: where it may start, how its cross lights up ring by ring and goes out again, and
// that it leaves the logo as it found it.
//
// The spots come from the runtime's random numbers, which start from seed 0 at power-on; a test
// learns the coming spots by drawing the same numbers on a fresh machine, then powers on again.
#include "effects/sparkle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fixtures.h"
#include "graphics/mcga400.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

struct Spot {
  int x, y;
};

uint8_t page_pixel(int x, int y) {
  return platform::vga::plane(x % 4)[static_cast<size_t>(y * 80 + x / 4)];
}
void set_page_pixel(int x, int y, uint8_t colour) {
  platform::vga::plane(x % 4)[static_cast<size_t>(y * 80 + x / 4)] = colour;
}

// The rows the logo's spots lie on and the rows a glint may touch.
constexpr int logo_top = 320, logo_bottom = 364;

class SparkleTest : public ::testing::Test {
 protected:
  void SetUp() override { power_on(); }

  static void power_on() {
    fixtures::graphics_machine();
    effects::sparkle_unit_start();
  }

  // The first n spots a fresh machine will try: column first, then row.
  static std::vector<Spot> coming_spots(int n) {
    platform::power_on(platform::Settings{});
    std::vector<Spot> spots;
    for (int i = 0; i < n; ++i) {
      const int x = platform::dos::RANDOM(300) + 10;
      const int y = platform::dos::RANDOM(2) * 38 + 323;
      spots.push_back({x, y});
    }
    power_on();
    return spots;
  }

  using Band = std::array<std::array<uint8_t, 320>, logo_bottom - logo_top + 1>;
  static Band band() {
    Band b{};
    for (int y = logo_top; y <= logo_bottom; ++y)
      for (int x = 0; x < 320; ++x)
        b[static_cast<size_t>(y - logo_top)][static_cast<size_t>(x)] = page_pixel(x, y);
    return b;
  }
  // The band's pixel at page position x, y.
  static uint8_t at(const Band& b, int x, int y) {
    return b[static_cast<size_t>(y - logo_top)][static_cast<size_t>(x)];
  }
};

// The 13 pixels of the cross: the centre, then rings 1..3 (top left, top right, bottom right,
// bottom left).
struct Offset {
  int dx, dy;
};
std::vector<Offset> ring(int k) {
  if (k == 0) return {{0, 0}};
  return {{-k, -k}, {k, -k}, {k, k}, {-k, k}};
}

TEST_F(SparkleTest, SpotMustBeAFacePixelAtAnEndOfItsRun) {
  struct Case {
    const char* name;
    uint8_t left, centre, right;
    bool taken;
  };
  const Case cases[] = {
      {"not a face pixel", 10, 9, 10, false},  {"black", 0, 0, 0, false},
      {"inside a run", 10, 10, 10, false},     {"left end of a run", 3, 10, 10, true},
      {"right end of a run", 10, 10, 9, true}, {"a run of one", 3, 10, 9, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Spot> spots = coming_spots(2);
    const Spot s = spots[0];
    set_page_pixel(s.x - 1, s.y, c.left);
    set_page_pixel(s.x, s.y, c.centre);
    set_page_pixel(s.x + 1, s.y, c.right);
    const Band before = band();

    effects::SHINING();
    EXPECT_EQ(effects::SHINEX, s.x);
    EXPECT_EQ(effects::SHINEY, s.y);
    EXPECT_EQ(effects::SHINEL, c.taken ? 1 : 0);
    EXPECT_EQ(band(), before) << "choosing draws nothing";

    // A rejected try is followed by a new one on the next call; a taken spot is kept.
    effects::SHINING();
    if (c.taken) {
      EXPECT_EQ(effects::SHINEL, 2);
      EXPECT_EQ(effects::SHINEX, s.x);
      EXPECT_EQ(effects::SHINEY, s.y);
    } else {
      EXPECT_EQ(effects::SHINEX, spots[1].x);
      EXPECT_EQ(effects::SHINEY, spots[1].y);
    }
  }
}

TEST_F(SparkleTest, CrossLightsRingByRingAndIsRestoredFromTheSave) {
  const Spot s = coming_spots(1)[0];
  // A 9 x 9 patch of distinct colours round a face pixel at the left end of its run.
  auto original = [&](int dx, int dy) {
    if (dx == 0 && dy == 0) return uint8_t{10};
    if (dx == 1 && dy == 0) return uint8_t{10};
    return static_cast<uint8_t>(150 + (dx + 4) * 9 + (dy + 4));
  };
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx) set_page_pixel(s.x + dx, s.y + dy, original(dx, dy));

  // Colours expected on the cross after each call, by rings lit: ring k lit in its colour.
  const uint8_t lit_colour[4] = {32, 32, 33, 34};
  auto lit_rings = [](int call) {  // which rings (0 = centre) are lit after this call
    std::array<bool, 4> lit{};
    lit[0] = call >= 50 && call < 225;
    lit[1] = call >= 75 && call < 200;
    lit[2] = call >= 100 && call < 175;
    lit[3] = call >= 125 && call < 150;
    return lit;
  };
  // Changed behind the glint's back: before the save (so saved), and after it (so overwritten by
  // the restore on the cross, kept off the cross).
  const Offset early = {-3, 3}, late_on_cross = {2, -2}, late_off_cross = {1, 3};
  const uint8_t early_colour = 201, late_colour = 202;

  for (int call = 1; call <= 225; ++call) {
    if (call == 10) set_page_pixel(s.x + early.dx, s.y + early.dy, early_colour);
    if (call == 60) {
      set_page_pixel(s.x + late_on_cross.dx, s.y + late_on_cross.dy, late_colour);
      set_page_pixel(s.x + late_off_cross.dx, s.y + late_off_cross.dy, late_colour);
    }
    effects::SHINING();
    ASSERT_EQ(effects::SHINEL, call == 225 ? 0 : call) << "call " << call;
    const auto lit = lit_rings(call);
    for (int k = 0; k <= 3; ++k) {
      for (Offset o : ring(k)) {
        uint8_t want = original(o.dx, o.dy);
        if (o.dx == early.dx && o.dy == early.dy && call >= 10) want = early_colour;
        if (o.dx == late_on_cross.dx && o.dy == late_on_cross.dy && call >= 60 && call < 100)
          want = late_colour;
        if (lit[static_cast<size_t>(k)]) want = lit_colour[k];
        ASSERT_EQ(page_pixel(s.x + o.dx, s.y + o.dy), want)
            << "call " << call << ", ring " << k << " at " << o.dx << "," << o.dy;
      }
    }
  }
  // All 49 pixels were saved; only the cross was ever drawn.
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -3; dx <= 3; ++dx) {
      const uint8_t saved = effects::SHINE[dx + 3][dy + 3];
      EXPECT_EQ(saved, dx == early.dx && dy == early.dy ? early_colour : original(dx, dy));
    }
  }
  EXPECT_EQ(page_pixel(s.x + late_off_cross.dx, s.y + late_off_cross.dy), late_colour);
  EXPECT_EQ(page_pixel(s.x + late_on_cross.dx, s.y + late_on_cross.dy),
            original(late_on_cross.dx, late_on_cross.dy));
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const bool changed = (dx == early.dx && dy == early.dy) ||
                           (dx == late_off_cross.dx && dy == late_off_cross.dy);
      if (!changed) {
        EXPECT_EQ(page_pixel(s.x + dx, s.y + dy), original(dx, dy)) << dx << "," << dy;
      }
    }
  }

  // The next call starts a new glint.
  effects::SHINING();
  EXPECT_LE(effects::SHINEL, 1);
}

TEST_F(SparkleTest, GlintsStartOnlyOnFaceCornersAndLeaveTheLogoAsFound) {
  // Face runs of different lengths on both face rows, edged by band colours, over a patterned
  // ground so that a wrong restore shows.
  for (int y = logo_top; y <= logo_bottom; ++y)
    for (int x = 7; x <= 312; ++x) set_page_pixel(x, y, static_cast<uint8_t>(1 + (x + y) % 9));
  const int runs[][2] = {{13, 15}, {40, 58}, {100, 100}, {150, 200}, {290, 309}};
  for (int row : {323, 361})
    for (auto [x0, x1] : runs)
      for (int x = x0; x <= x1; ++x) set_page_pixel(x, row, 10);
  const Band logo = band();
  auto is_corner = [&](int x, int y) {
    return at(logo, x, y) == 10 && (at(logo, x - 1, y) != 10 || at(logo, x + 1, y) != 10);
  };

  int glints = 0, tries = 0;
  for (int call = 0; call < 40000; ++call) {
    const int16_t before = effects::SHINEL;
    effects::SHINING();
    if (before == 0) ++tries;
    if (effects::SHINEL == 1) {
      ++glints;
      ASSERT_TRUE(is_corner(effects::SHINEX, effects::SHINEY))
          << "spot " << effects::SHINEX << "," << effects::SHINEY;
    }
    ASSERT_LE(effects::SHINEL, 224);
    if (effects::SHINEL == 0) {
      ASSERT_EQ(band(), logo) << "after call " << call;
    }
    if (effects::SHINEL == 130) {
      // The full cross: 13 pixels in white and greys, nothing else changed.
      int changed = 0;
      const Band now = band();
      for (int y = logo_top; y <= logo_bottom; ++y)
        for (int x = 0; x < 320; ++x) changed += at(now, x, y) != at(logo, x, y);
      EXPECT_EQ(changed, 13);
      EXPECT_EQ(page_pixel(effects::SHINEX - 3, effects::SHINEY + 3), 34);
      EXPECT_EQ(page_pixel(effects::SHINEX + 2, effects::SHINEY + 2), 33);
      EXPECT_EQ(page_pixel(effects::SHINEX + 1, effects::SHINEY - 1), 32);
    }
  }
  // 20 corner pixels among 600 tries a glint: most tries are rejected, and glints do happen.
  EXPECT_GT(glints, 20);
  EXPECT_GT(tries, 10 * glints);
}

}  // namespace
