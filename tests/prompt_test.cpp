// The sound prompt's countdown: its length, its beeps and the keys that end it.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/common/scheduler.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/pit.h"
#include "sequence/program.h"
#include "sound/ct_voice.h"

namespace {

using namespace platform;

// Virtual time with keys typed at given times, as the hosts' script types them.
class TypistHost final : public host::Host {
 public:
  explicit TypistHost(const std::vector<frontend::ScriptedKey>& keys)
      : script_(keys, {}, std::nullopt) {}
  uint64_t now_us() override { return now_; }
  void advance_to(uint64_t t) override {
    while (const auto e = script_.take_due(t)) keyboard::push(e->key->key);
    now_ = std::max(now_, t);
  }
  void poll(uint64_t cost) override { advance_to(now_ + cost); }

 private:
  frontend::Scheduler script_;
  uint64_t now_ = 0;
};

class PromptTest : public ::testing::Test {
 protected:
  void start(const std::vector<frontend::ScriptedKey>& keys) {
    power_on(Settings{});
    host_ = std::make_unique<TypistHost>(keys);
    host::install(host_.get());
  }
  void TearDown() override { host::install(nullptr); }
  std::unique_ptr<TypistHost> host_;
};

TEST_F(PromptTest, WithoutAnAnswerItCountsElevenSecondsAndAQuarterWithItsBeeps) {
  start({});
  EXPECT_EQ(sequence::COUNTER(), 1);
  const uint64_t t = clock::now_us();
  EXPECT_GE(t, 11'250'000u);
  EXPECT_LT(t, 11'260'000u);  // the looks at the keyboard cost a little
  // Ten beeps of 3000 Hz for 100 ms, then 2500 Hz through the last second and 250 ms beyond.
  std::vector<std::pair<uint64_t, uint64_t>> tones;  // start, length
  std::vector<uint32_t> divisors;
  uint64_t on_since = 0;
  for (const auto& c : pit::take_speaker_changes()) {
    if (c.sounding && on_since == 0) on_since = c.t_us + 1;
    if (c.sounding) divisors.push_back(c.divisor);
    if (!c.sounding && on_since) {
      tones.emplace_back(on_since - 1, c.t_us - (on_since - 1));
      on_since = 0;
    }
  }
  ASSERT_EQ(tones.size(), 11u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_NEAR(static_cast<double>(tones[i].second), 100'000, 200) << "beep " << i;
    EXPECT_NEAR(static_cast<double>(tones[i].first), 1'000'000.0 * static_cast<double>(i), 2000)
        << "beep " << i;
  }
  EXPECT_NEAR(static_cast<double>(tones[10].second), 1'250'000, 500);
  EXPECT_EQ(divisors.back(), 1193181u / 2500u);
  // The digit 0 stands at columns 65..69 of rows 18..22.
  const auto screen = memory::text_screen();
  EXPECT_EQ(screen[(17 * 80 + 64) * 2], ' ');
  EXPECT_EQ(screen[(17 * 80 + 65) * 2], 219);
  EXPECT_EQ(screen[(18 * 80 + 66) * 2], ' ');
  EXPECT_EQ(screen[(17 * 80 + 65) * 2 + 1] & 0x0F, 9);
}

TEST_F(PromptTest, KeysEndTheCountdownWithinATenthOfASecond) {
  const struct {
    uint64_t t_us;
    keyboard::Key key;
    char answer;
    uint64_t ends_by_us;
  } cases[] = {
      {3'050'000, {'s', 0x1F}, 'S', 3'105'000},  // upper-cased
      {0, {'x', 0x2D}, 'X', 101'000},            // already waiting: after the first 100 ms
      {9'990'000, {27, 0x01}, 27, 10'005'000},
      {500'000, {0, 0x48}, 0, 605'000},            // an extended key answers 0
      {10'500'000, {'x', 0x2D}, 'X', 10'605'000},  // during the last second's long tone
  };
  for (const auto& c : cases) {
    start({{c.t_us, c.key}});
    EXPECT_EQ(sequence::COUNTER(), c.answer) << "key at " << c.t_us;
    EXPECT_LE(clock::now_us(), c.ends_by_us) << "key at " << c.t_us;
    EXPECT_FALSE(pit::speaker_state().sounding) << "key at " << c.t_us;
    // The second half of an extended key stays queued for the frame loop.
    EXPECT_EQ(console::KEYPRESSED(), c.key.ascii == 0) << "key at " << c.t_us;
  }
}

TEST_F(PromptTest, TheAnswerDecidesTheMusicOrTheWait) {
  start({{1'000'000, {'s', 0x1F}}});
  ct_voice::BLASTER = true;
  sequence::SOUND_PROMPT();
  EXPECT_FALSE(ct_voice::BLASTER);

  start({{1'000'000, {'a', 0x1E}}});
  ct_voice::BLASTER = true;
  sequence::SOUND_PROMPT();
  EXPECT_TRUE(ct_voice::BLASTER);

  start({{1'000'000, {27, 0x01}}});  // no card: Esc buys five more seconds
  ct_voice::BLASTER = false;
  sequence::SOUND_PROMPT();
  EXPECT_GE(clock::now_us(), 6'000'000u);
  EXPECT_LT(clock::now_us(), 6'200'000u);
}

}  // namespace
