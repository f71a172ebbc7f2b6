// The sound card as heard: its samples at the host's rate, in time and at their level, held
// between chains, the same whatever the pattern of calls that renders them, and the two filters.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "host/host.h"
#include "platform/card.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/mixer.h"
#include "sound/ct_voice.h"

namespace {

using namespace platform;

constexpr uint32_t rate = 48000;
constexpr uint32_t chain_at = 0x40000;
// A sample this far from the level before it is a chain's onset: 8 of the converter's 128 steps.
constexpr double onset_level = 8.0 / 128 * mixer::card_full_scale;

// A voice block of the given samples at time constant speed, then the terminator.
FarPtr put_block(uint32_t lin, const std::vector<uint8_t>& samples, uint8_t speed = 156) {
  const uint32_t length = static_cast<uint32_t>(samples.size()) + 2;
  const uint8_t header[] = {
      1, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, speed, 0};
  for (uint32_t i = 0; i < 6; ++i) memory::poke(lin + i, header[i]);
  for (size_t i = 0; i < samples.size(); ++i)
    memory::poke(lin + 6 + static_cast<uint32_t>(i), samples[i]);
  memory::poke(lin + 6 + static_cast<uint32_t>(samples.size()), 0);
  return normalised(lin);
}

std::vector<uint8_t> tone(size_t n, double hz, double sample_rate, double amplitude) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<uint8_t>(std::lround(
        128 +
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / sample_rate)));
  return s;
}

// The level of frequency hz in samples [from, to) of out, as an amplitude.
double amplitude_at(const std::vector<int16_t>& out, double hz, size_t from, size_t to) {
  std::complex<double> acc = 0;
  for (size_t i = from; i < to; ++i)
    acc += static_cast<double>(out[i]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
  return 2 * std::abs(acc) / static_cast<double>(to - from);
}

class CardSoundTest : public ::testing::TestWithParam<mixer::CardFilter> {
 protected:
  void SetUp() override {
    host::install(nullptr);
    Settings s;
    s.data_dir = OLF_DATA_DIR;
    power_on(s);
    ct_voice::unit_start();
    ct_voice::INIT_SB();
    ASSERT_TRUE(ct_voice::BLASTER);
    ct_voice::SPEAKER(ct_voice::SPEAKER_ON);
    mixer::set_card_filter(GetParam());
    mixer::reset(rate);
    out_.clear();
  }
  void TearDown() override { mixer::set_card_filter(mixer::CardFilter::modern); }
  // Lets time pass in steps of step_us, rendering after each.
  void pass(uint64_t us, uint64_t step_us = 1000) {
    const uint64_t end = clock::now_us() + us;
    while (clock::now_us() < end) {
      clock::wait_until(std::min(end, clock::now_us() + step_us));
      mixer::render_until(clock::now_us(), out_);
    }
  }
  const std::vector<int16_t>& end() {
    mixer::finish(clock::now_us(), out_);
    return out_;
  }
  std::vector<int16_t> out_;
};

TEST_P(CardSoundTest, ToneSoundsAtItsTimePitchAndLevel) {
  pass(10'000);
  // Half a second from 10 ms on, its last sample back at silence.
  ct_voice::PLAYSAMPLE(put_block(chain_at, tone(5001, 1000, 10000, 100)));
  pass(600'000);
  const auto& out = end();
  ASSERT_GE(out.size(), static_cast<size_t>(0.61 * rate));
  // Silent before; its second sample, the first large one, 10.1 ms in.
  size_t onset = 0;
  while (onset < out.size() && std::abs(out[onset]) < onset_level) ++onset;
  EXPECT_NEAR(static_cast<double>(onset), 0.0101 * rate, 5);
  // 100 of 128 at the card's full scale.
  const double expected = 100.0 / 128 * mixer::card_full_scale;
  EXPECT_NEAR(amplitude_at(out, 1000, rate / 10, rate / 2), expected, 0.03 * expected);
  // Nothing after its end (the held last value is the silence it ends on).
  for (size_t i = static_cast<size_t>(0.52 * rate); i < out.size(); ++i)
    ASSERT_LT(std::abs(out[i]), 300) << i;
}

// The card's own volume and the master scale its level; the speaker's leaves it alone.
TEST_P(CardSoundTest, LevelFollowsTheCardsVolumeAndTheMaster) {
  const struct {
    mixer::Volumes volumes;
    double level;
  } cases[] = {{{100, 100, 100}, 1},  {{100, 100, 50}, 0.5}, {{50, 100, 100}, 0.5},
               {{50, 100, 50}, 0.25}, {{100, 0, 100}, 1},    {{100, 100, 0}, 0}};
  for (const auto& c : cases) {
    SetUp();
    mixer::set_volumes(c.volumes);
    ct_voice::PLAYSAMPLE(put_block(chain_at, tone(3001, 1000, 10000, 100)));
    pass(400'000);
    const auto& out = end();
    const double expected = c.level * 100.0 / 128 * mixer::card_full_scale;
    EXPECT_NEAR(amplitude_at(out, 1000, rate / 20, rate / 4), expected,
                0.03 * 100.0 / 128 * mixer::card_full_scale)
        << c.volumes.master << " " << c.volumes.speaker << " " << c.volumes.card;
  }
}

TEST_P(CardSoundTest, ImagesAboveTheCardsBandOnlyWithTheOutputStage) {
  ct_voice::PLAYSAMPLE(put_block(chain_at, tone(5000, 1000, 10000, 100)));
  pass(500'000);
  const auto& out = end();
  const double tone_level = amplitude_at(out, 1000, rate / 10, rate * 4 / 10);
  const double image_db =
      20 * std::log10(amplitude_at(out, 9000, rate / 10, rate * 4 / 10) / tone_level);
  if (GetParam() == mixer::CardFilter::modern) {
    EXPECT_LT(image_db, -60);
  } else {
    // The converter's held steps (-19 dB at 9 kHz), then the 4 kHz low-pass (-14 dB).
    EXPECT_GT(image_db, -40);
    EXPECT_LT(image_db, -28);
  }
}

TEST_P(CardSoundTest, LastValueIsHeldBetweenChainsWithoutAClick) {
  const std::vector<uint8_t> level(2000, 200);
  ct_voice::PLAYSAMPLE(put_block(chain_at, level));
  pass(205'000);  // 5 ms of gap after the chain's 200 ms
  ct_voice::PLAYSAMPLE(put_block(chain_at, level));
  pass(100'000);
  const auto& out = end();
  // From the settled start of the first chain into the second: no step anywhere.
  int largest_step = 0;
  for (size_t i = rate / 10; i + 1 < static_cast<size_t>(0.3 * rate); ++i)
    largest_step = std::max(largest_step, std::abs(out[i + 1] - out[i]));
  EXPECT_LT(largest_step, 20);
}

// Where the card's rate changes, the new chain still starts at its time and sounds at its pitch
// and level; the level the old chain held passes on to it without a step.
TEST_P(CardSoundTest, ChainAtAnotherRateStartsOnTime) {
  for (const int held : {128, 170}) {
    SCOPED_TRACE(testing::Message() << "held " << held);
    SetUp();
    ct_voice::PLAYSAMPLE(
        put_block(chain_at, std::vector<uint8_t>(500, static_cast<uint8_t>(held))));
    pass(60'000);
    // 124 us a sample: 1500 Hz from 60 ms on, around the level held before it.
    auto t = tone(1200, 1500, 1e6 / 124, 80);
    for (auto& v : t) v = static_cast<uint8_t>(v - 128 + held);
    ct_voice::PLAYSAMPLE(put_block(chain_at + 0x8000, t, 132));
    pass(200'000);
    const auto& out = end();
    const int before = out[static_cast<size_t>(0.0595 * rate)];
    size_t onset = static_cast<size_t>(0.0595 * rate);
    while (onset < out.size() && std::abs(out[onset] - before) < onset_level) ++onset;
    // Its second sample, the first large one, 124 us after its start.
    EXPECT_NEAR(static_cast<double>(onset), 0.060124 * rate, 5);
    // With the output stage, its held steps and its low-pass take 0.6 dB off at this pitch.
    const double expected = 80.0 / 128 * mixer::card_full_scale *
                            (GetParam() == mixer::CardFilter::modern ? 1.0 : 0.934);
    EXPECT_NEAR(
        amplitude_at(out, 1500, static_cast<size_t>(0.08 * rate), static_cast<size_t>(0.2 * rate)),
        expected, 0.03 * expected);
  }
}

// A value held for seconds stays that level (the converter is not run on it then), and the next
// chain, at another rate, comes on time: the same sound whatever the pattern of calls.
TEST_P(CardSoundTest, ALongHoldKeepsItsLevelAndTheNextChainItsTime) {
  std::vector<std::vector<int16_t>> results;
  for (const uint64_t step : {1000ull, 250'001ull, 1'000'000ull}) {
    SCOPED_TRACE(testing::Message() << "steps of " << step << " us");
    SetUp();
    ct_voice::PLAYSAMPLE(put_block(chain_at, std::vector<uint8_t>(500, 200)));
    pass(3'000'000, step);
    // 1500 Hz about the held level.
    auto t = tone(1200, 1500, 1e6 / 124, 50);
    for (auto& v : t) v = static_cast<uint8_t>(v + 72);
    ct_voice::PLAYSAMPLE(put_block(chain_at + 0x8000, t, 132));
    pass(500'000, step);
    const auto& out = end();
    ASSERT_GE(out.size(), static_cast<size_t>(3.5 * rate));
    if (GetParam() == mixer::CardFilter::modern) {
      // 72 of 128 at full scale, from the settled start to just before the next chain (whose
      // band-limited start reaches a few ms ahead of it).
      for (size_t i = rate / 10; i < static_cast<size_t>(2.99 * rate); ++i)
        ASSERT_NEAR(out[i], 72.0 / 128 * mixer::card_full_scale, 1) << i;
    }
    const int before = out[static_cast<size_t>(2.9995 * rate)];
    size_t onset = static_cast<size_t>(2.9995 * rate);
    while (onset < out.size() && std::abs(out[onset] - before) < onset_level) ++onset;
    EXPECT_NEAR(static_cast<double>(onset), 3.000124 * rate, 5);
    results.push_back(out);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

TEST_P(CardSoundTest, OneResultWhateverThePatternOfCalls) {
  std::vector<std::vector<int16_t>> results;
  for (const uint64_t step : {1000ull, 333ull, 100'000ull}) {
    SetUp();
    ct_voice::PLAYSAMPLE(put_block(chain_at, tone(3000, 700, 10000, 90)));
    pass(150'000, step);
    // The closing sound's rate follows at once, cutting the first chain.
    ct_voice::STOPVOICE();
    ct_voice::PLAYSAMPLE(put_block(chain_at + 0x8000, tone(3000, 500, 1e6 / 124, 90), 132));
    pass(400'000, step);
    results.push_back(end());
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(results[0], results[2]);
}

INSTANTIATE_TEST_SUITE_P(Filters, CardSoundTest,
                         ::testing::Values(mixer::CardFilter::modern, mixer::CardFilter::authentic),
                         [](const auto& info) {
                           return info.param == mixer::CardFilter::modern ? "modern" : "authentic";
                         });

}  // namespace
