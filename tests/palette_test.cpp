// The palette map and its animations, read back from the DAC model.
#include "effects/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "fixtures.h"
#include "graphics/mcga400.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

using platform::vga::Rgb6;

// Entry 0 is a filler, so that indices run 1..20 like those of BLUEPAL. The ramp is a mirror:
// entry n equals entry 21 - n, with the peak of 63 at 10 and 11.
constexpr std::array<uint8_t, 21> blue_ramp = {0,  20, 23, 26, 29, 32, 35, 38, 41, 44, 63,
                                               63, 44, 41, 38, 35, 32, 29, 26, 23, 20};
// A value no palette step writes, to see which entries a call leaves alone.
constexpr Rgb6 untouched{1, 2, 3};

Rgb6 dac(int i) { return platform::vga::dac()[static_cast<size_t>(i)]; }
// The counter is an int because last may be 255: a uint8_t would wrap to 0 and the loop would
// never end.
void mark(int first, int last) {
  for (int i = first; i <= last; ++i) platform::vga::set_dac(static_cast<uint8_t>(i), untouched);
}

class PaletteTest : public ::testing::Test {
 protected:
  // The counters and the ramp are globals that outlive a test, and the tests below count calls
  // from the start state, so each one begins with the reset.
  void SetUp() override {
    fixtures::graphics_machine();
    effects::palette_unit_start();
  }
};

TEST_F(PaletteTest, MakePaletteLoadsTheMapAndNothingElse) {
  // A copy taken before the load, to compare the entries outside the map with at the end.
  const auto before = platform::vga::dac();
  effects::MAKEPALETTE();
  std::array<bool, 256> written{};
  // Checks one colour and records it as part of the map; the last loop then demands the old value
  // of every colour not recorded here.
  auto expect = [&](int i, Rgb6 v) {
    EXPECT_EQ(dac(i), v) << "colour " << i;
    written[static_cast<size_t>(i)] = true;
  };
  for (int n = 1; n <= 10; ++n) expect(n, {0, 0, blue_ramp[static_cast<size_t>(n)]});
  // Colours 50..69 take the whole ramp, up and down; the logo's 1..10 above take its rising half
  // only, 20 to 63.
  for (int n = 1; n <= 20; ++n) expect(n + 49, {0, 0, blue_ramp[static_cast<size_t>(n)]});
  expect(32, {63, 63, 63});
  expect(33, {48, 48, 48});
  expect(34, {33, 33, 33});
  expect(40, {40, 0, 0});
  expect(41, {0, 40, 0});
  expect(42, {0, 0, 40});
  const Rgb6 text[8] = {{63, 63, 0}, {0, 63, 0},   {63, 0, 0},  {32, 32, 63},
                        {63, 40, 0}, {63, 32, 32}, {26, 42, 0}, {63, 63, 63}};
  for (int i = 0; i < 8; ++i) expect(200 + i, text[i]);
  for (int i = 0; i < 256; ++i) {
    if (!written[static_cast<size_t>(i)]) {
      EXPECT_EQ(dac(i), before[static_cast<size_t>(i)])
          << "colour " << i << " keeps the BIOS value";
    }
  }
}

TEST_F(PaletteTest, CycleTurnsTheOutlineRampInTwoHalves) {
  effects::MAKEPALETTE();
  // Call c shows rotation (c + 1) div 2 in colours 50..59; colours 60..69 follow one call later.
  for (int call = 1; call <= 40; ++call) {
    effects::CYCLE();
    const int first_half = (call + 1) / 2;
    const int second_half = call / 2;
    for (int j = 0; j < 20; ++j) {
      // After call 1 the halves differ: colour 50 shows entry 2 (23), while colour 60 still shows
      // entry 11 (63). After call 2 both stand at rotation 1, and colour 69 wraps round to entry 1
      // (20).
      const int rotation = j < 10 ? first_half : second_half;
      EXPECT_EQ(dac(50 + j).b, blue_ramp[static_cast<size_t>((j + rotation) % 20 + 1)])
          << "call " << call << ", colour " << 50 + j;
      // BLUEPAL turns as a whole on the odd calls, so all twenty entries follow first_half, even
      // while colours 60..69 lag behind.
      EXPECT_EQ(effects::BLUEPAL[j + 1], blue_ramp[static_cast<size_t>((j + first_half) % 20 + 1)])
          << "call " << call << ", entry " << j + 1;
    }
  }
  // Twenty rotations bring everything back; the logo's blues were never touched.
  for (size_t n = 1; n <= 20; ++n) EXPECT_EQ(effects::BLUEPAL[n], blue_ramp[n]);
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(dac(n).b, blue_ramp[static_cast<size_t>(n)]);
  EXPECT_FALSE(effects::CYCMAIN);
}

TEST_F(PaletteTest, CycleWritesTenEntriesPerCall) {
  mark(0, 255);
  effects::CYCLE();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(dac(i) == untouched, i < 50 || i > 59) << "first call, colour " << i;
  }
  // Marked afresh, or the entries written by the first call would count as the second's.
  mark(0, 255);
  effects::CYCLE();
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(dac(i) == untouched, i < 60 || i > 69) << "second call, colour " << i;
  }
}

TEST_F(PaletteTest, SetPalRampAndHues) {
  struct Ramp {
    int16_t pa;
    uint8_t sa;
  };
  // The level climbs by 2 a colour, 2 * (pa - 100), up to 131, then falls as 2 * (163 - pa):
  // colour 150 gives 26. Type 5 puts the level in all three channels.
  const Ramp ramp[] = {{100, 0}, {101, 2}, {115, 30}, {131, 62}, {132, 62}, {150, 26}, {163, 0}};
  for (const Ramp& r : ramp) {
    effects::SETPAL(r.pa, 5);
    EXPECT_EQ(dac(r.pa), (Rgb6{r.sa, r.sa, r.sa})) << "colour " << r.pa;
  }
  const uint8_t s = 40;  // colour 120
  const Rgb6 hues[7] = {{}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, s, s}, {s, s, s}, {s, 0, s}};
  for (int16_t co = 1; co <= 6; ++co) {
    effects::SETPAL(120, co);
    EXPECT_EQ(dac(120), hues[co]) << "type " << co;
  }
  mark(0, 255);
  // Types outside 1..6 write nothing at all.
  for (const int16_t co : {int16_t{0}, int16_t{7}, int16_t{-1}}) effects::SETPAL(120, co);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(dac(i), untouched) << "colour " << i;
}

TEST_F(PaletteTest, PalettePlaySweepsOneEntryEveryFifthCall) {
  mark(0, 255);
  for (int call = 1; call <= 4; ++call) effects::PALETTE_PLAY();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(dac(i), untouched) << "colour " << i;
  effects::PALETTE_PLAY();
  EXPECT_EQ(effects::COLOOP, 1);
  EXPECT_EQ(dac(100), (Rgb6{0, 0, 0}));
  EXPECT_EQ(dac(101), untouched);
  // The red sweep ends at call 320 with colour 163; yellow starts at 325.
  int call = 5;
  for (; call < 320; ++call) effects::PALETTE_PLAY();
  EXPECT_EQ(dac(131), (Rgb6{62, 0, 0}));
  EXPECT_EQ(dac(163), (Rgb6{0, 0, 0}));
  for (; call < 330; ++call) effects::PALETTE_PLAY();
  EXPECT_EQ(effects::COLOOP, 2);
  EXPECT_EQ(dac(101), (Rgb6{2, 2, 0}));
  EXPECT_EQ(dac(102), (Rgb6{4, 0, 0})) << "still red";
  // Six sweeps make a cycle of 1920 calls; the one after magenta is red again.
  for (; call < 1920; ++call) effects::PALETTE_PLAY();
  EXPECT_EQ(effects::COLOOP, 6);
  EXPECT_EQ(dac(132), (Rgb6{62, 0, 62}));
  for (; call < 1930; ++call) effects::PALETTE_PLAY();
  EXPECT_EQ(effects::COLOOP, 1);
  EXPECT_EQ(dac(101), (Rgb6{2, 0, 0}));
  EXPECT_EQ(dac(102), (Rgb6{4, 0, 4})) << "still magenta";
}

// The count's period of 4005 is a multiple of 5, which keeps the rhythm over the restart; 9000
// calls pass it twice, at 4005 and 8010.
TEST_F(PaletteTest, PalettePlayKeepsItsStepsFiveCallsApartAcrossTheWrap) {
  int16_t last_paloop = effects::PALOOP;
  int last_step = 0;
  int16_t highest_count = 0;
  for (int call = 1; call <= 9000; ++call) {
    effects::PALETTE_PLAY();
    ASSERT_GE(effects::PAMAIN, 0);
    highest_count = std::max(highest_count, effects::PAMAIN);
    if (effects::PALOOP != last_paloop) {
      ASSERT_EQ(call - last_step, 5) << "call " << call;
      last_step = call;
      last_paloop = effects::PALOOP;
    }
  }
  // Without this a sweep that stopped moving would pass, since the loop checks the gap only when
  // PALOOP changes.
  EXPECT_EQ(last_step, 9000);
  EXPECT_EQ(highest_count, 4004) << "the count starts again at call 4005";
}

TEST_F(PaletteTest, NotesTintFollowsTheLineNumber) {
  const uint8_t s = 40;
  // Line 1 yellow, 2 white, 3 red, 4 cyan, 5 pale blue, 6 green, 7 magenta, 8 yellow again.
  const Rgb6 tints[9] = {{},          {s, s, 0}, {s, s, s}, {s, 0, 0}, {0, s, s},
                         {30, 30, s}, {0, s, 0}, {s, 0, s}, {s, s, 0}};
  for (int16_t line = 1; line <= 8; ++line) {
    effects::ALA_SCROLLI_SAVY(s, line);
    EXPECT_EQ(dac(14), tints[line]) << "line " << line;
  }
  effects::ALA_SCROLLI_SAVY(63, 5);
  EXPECT_EQ(dac(14), (Rgb6{41, 41, 63}));
  for (int16_t line = 1; line <= 32; ++line) {
    effects::ALA_SCROLLI_SAVY(0, line);
    EXPECT_EQ(dac(14), (line % 7 == 5 ? Rgb6{10, 10, 0} : Rgb6{0, 0, 0})) << "line " << line;
  }
}

TEST_F(PaletteTest, UnitStartRestoresTheProgramStartState) {
  // Seven calls, an odd number, leave CYCMAIN set and the ramp turned by four; 333 calls of the
  // sweep reach its second hue. So the reset has something to undo.
  for (int i = 0; i < 7; ++i) effects::CYCLE();
  for (int i = 0; i < 333; ++i) effects::PALETTE_PLAY();
  effects::palette_unit_start();
  for (size_t n = 1; n <= 20; ++n) EXPECT_EQ(effects::BLUEPAL[n], blue_ramp[n]) << "entry " << n;
  EXPECT_FALSE(effects::CYCMAIN);
  EXPECT_EQ(effects::PAMAIN, 0);
  EXPECT_EQ(effects::PALOOP, 0);
  EXPECT_EQ(effects::COLOOP, 0);
}

}  // namespace
