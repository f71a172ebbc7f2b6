// The start-up checks: the VGA test against what the card reports, and the frame delay that the
// speed calibration derives from the machine's speed.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/machine.h"
#include "platform/memory.h"

namespace {

using namespace platform;

TEST(StartupTest, VgaCheckWantsMode13AndFullMemory) {
  const struct {
    bool mode13;
    uint8_t memory_code;
    bool accepted;
  } cases[] = {{true, 3, true}, {true, 2, false}, {false, 3, false}, {true, 0, false}};
  for (const auto& c : cases) {
    Settings s;
    s.vga_supports_mode13 = c.mode13;
    s.vga_memory_code = c.memory_code;
    power_on(s);
    EXPECT_EQ(startup::VGA256(), c.accepted)
        << "mode 13h " << c.mode13 << ", memory " << int(c.memory_code);
  }
}

TEST(StartupTest, RefusedCardEndsWithTheMessageOnTheScreenAsFound) {
  Settings s;
  s.vga_memory_code = 2;
  power_on(s);
  ::testing::internal::CaptureStderr();
  try {
    startup::unit_start();
    FAIL() << "a 192 KB card was accepted";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("*** ERROR: can't find VGA 256K graphics card! ***"), std::string::npos);
  EXPECT_EQ(memory::text_screen()[0], '*');
}

TEST(StartupTest, CalibrationTurnsTheMachinesSpeedIntoTheFrameDelay) {
  // Passes of the loop in one second (the count grows by two per pass) and the delay they earn.
  const struct {
    uint32_t passes;
    int16_t delay;
  } cases[] = {{300, 0},  {498, 0},  {540, 0},   {996, 3},
               {1500, 4}, {2490, 5}, {10000, 6}, {100000, 6}};
  for (const auto& c : cases) {
    Settings s;
    s.calibration_passes_per_second = c.passes;
    power_on(s);
    startup::CALCULATE_SPEED();
    EXPECT_EQ(startup::HIDASTUS_AIKA, c.delay) << c.passes << " passes a second";
    EXPECT_EQ(console::WHEREX(), 1);
    EXPECT_EQ(console::text_attribute() & 0x0F, 15);
  }
}

TEST(StartupTest, CalibrationWritesOnlyOnRowsTwentyToTwentyFour) {
  power_on(Settings{});
  startup::CALCULATE_SPEED();
  const auto screen = memory::text_screen();
  for (int row = 0; row < 25; ++row) {
    bool written = false;
    for (int col = 0; col < 80; ++col)
      written |= screen[static_cast<size_t>((row * 80 + col) * 2)] != ' ';
    EXPECT_EQ(written, row >= 19 && row <= 23) << "row " << row + 1;
  }
}

}  // namespace
