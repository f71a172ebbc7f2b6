// The timer's channel 2 and the speaker gate as a pure device: how a count arrives through the
// access modes, what the commands of other channels and the latch command leave alone, and when
// the speaker sounds.
#include "platform/pit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace {

using namespace platform;

struct Write {
  uint16_t port;
  uint8_t value;
};

TEST(PitTest, CountsArriveThroughTheirAccessModes) {
  const struct {
    const char* what;
    std::vector<Write> writes;
    uint32_t divisor;
  } cases[] = {
      {"low then high", {{0x43, 0xB6}, {0x42, 0x34}, {0x42, 0x12}}, 0x1234},
      {"low byte only", {{0x43, 0x96}, {0x42, 0x34}}, 0x34},
      {"high byte only", {{0x43, 0xA6}, {0x42, 0x12}}, 0x1200},
      {"a written 0 counts 65536", {{0x43, 0xB6}, {0x42, 0}, {0x42, 0}}, 65536},
      // Only the second byte of a pair loads the count.
      {"half a pair", {{0x43, 0xB6}, {0x42, 0x10}, {0x42, 0x20}, {0x42, 0x99}}, 0x2010},
      // A new command starts the pair afresh.
      {"command between",
       {{0x43, 0xB6}, {0x42, 0x77}, {0x43, 0xB6}, {0x42, 0x34}, {0x42, 0x12}},
       0x1234},
      // The latch command (access 0) keeps the access mode and the pair where they are.
      {"latch command", {{0x43, 0xB6}, {0x42, 0x34}, {0x43, 0x80}, {0x42, 0x12}}, 0x1234},
      // Commands for channels 0 and 1 are not channel 2's.
      {"other channels", {{0x43, 0x96}, {0x43, 0x36}, {0x43, 0x76}, {0x42, 0x21}}, 0x21},
  };
  for (const auto& c : cases) {
    power_on(Settings{});
    for (const auto& w : c.writes) pit::out8(w.port, w.value);
    EXPECT_EQ(pit::speaker_state().divisor, c.divisor) << c.what;
  }
}

TEST(PitTest, TheSpeakerSoundsOnlyWithGateAndDataBothOn) {
  const struct {
    uint8_t port61;
    bool sounding;
  } cases[] = {{0x00, false}, {0x01, false}, {0x02, false},
               {0x03, true},  {0xFF, true},  {0xFC, false}};
  for (const auto& c : cases) {
    power_on(Settings{});
    pit::out8(0x61, c.port61);
    EXPECT_EQ(pit::speaker_state().sounding, c.sounding) << "port 61h = " << int{c.port61};
    EXPECT_EQ(pit::in8(0x61), c.port61);
  }
}

TEST(PitTest, EveryChangeOfTheSoundIsRecordedOnceInOrder) {
  power_on(Settings{});
  pit::take_speaker_changes();
  pit::out8(0x43, 0xB6);
  pit::out8(0x42, 0x00);
  pit::out8(0x42, 0x10);  // 4096
  pit::out8(0x61, 0x03);  // on
  pit::out8(0x61, 0x03);  // no change
  pit::out8(0x42, 0x00);
  pit::out8(0x42, 0x10);  // the same count again: no change
  pit::out8(0x61, 0x00);  // off
  const auto changes = pit::take_speaker_changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_FALSE(changes[0].sounding);
  EXPECT_EQ(changes[0].divisor, 4096u);
  EXPECT_TRUE(changes[1].sounding);
  EXPECT_FALSE(changes[2].sounding);
  EXPECT_LT(changes[0].seq, changes[1].seq);
  EXPECT_LT(changes[1].seq, changes[2].seq);
  EXPECT_TRUE(pit::take_speaker_changes().empty());
}

}  // namespace
