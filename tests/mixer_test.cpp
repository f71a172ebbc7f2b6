// The speaker as heard: tones at their pitch and length, the typewriter's click, band-limiting,
// and one result whatever the pattern of calls that renders it.
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "host/host.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/pit.h"

namespace {

using namespace platform;

// Sound made through the console's SOUND, NOSOUND and DELAY on a virtual clock, as the program
// makes it, rendered at rate.
class SpeakerSound : public ::testing::Test {
 protected:
  void start(uint32_t rate) {
    host::install(nullptr);
    power_on(Settings{});
    mixer::reset(rate);
    rate_ = rate;
    out_.clear();
  }
  void wait_ms(uint16_t ms) {
    console::DELAY(ms);
    mixer::render_until(host::current().now_us(), out_);
  }
  const std::vector<int16_t>& end() {
    mixer::finish(host::current().now_us(), out_);
    return out_;
  }
  uint32_t rate_ = 0;
  std::vector<int16_t> out_;
};

double energy(const std::vector<int16_t>& s, size_t from = 0, size_t to = SIZE_MAX) {
  double e = 0;
  for (size_t i = from; i < std::min(to, s.size()); ++i) e += static_cast<double>(s[i]) * s[i];
  return e;
}

// Where the sound is louder than a tenth of its peak: first and one past the last sample.
std::pair<size_t, size_t> sounding_span(const std::vector<int16_t>& s) {
  int peak = 0;
  for (auto v : s) peak = std::max(peak, std::abs(int{v}));
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (std::abs(int{s[i]}) > peak / 10) first = std::min(first, i), last = i + 1;
  return {first, last};
}

// Frequency from the rising zero crossings between two samples.
double frequency(const std::vector<int16_t>& s, size_t from, size_t to, uint32_t rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 1; i < to; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double t =
          static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0)
        first = t;
      else
        ++crossings;
      last = t;
    }
  }
  return crossings > 0 ? static_cast<double>(crossings) * rate / (last - first) : 0;
}

TEST_F(SpeakerSound, BeepsHaveTheirPitchAndLength) {
  struct Case {
    uint16_t hz;
    uint16_t ms;
    uint32_t rate;
  };
  for (const Case c : {Case{3000, 100, 48000}, Case{2500, 100, 48000}, Case{3000, 250, 44100},
                       Case{2500, 50, 44100}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz for " << c.ms << " ms at " << c.rate);
    start(c.rate);
    wait_ms(10);
    console::SOUND(c.hz);
    wait_ms(c.ms);
    console::NOSOUND();
    wait_ms(20);
    const auto& s = end();
    const auto [first, last] = sounding_span(s);
    EXPECT_NEAR(static_cast<double>(last - first) * 1000.0 / c.rate, c.ms, 0.3);
    EXPECT_NEAR(static_cast<double>(first) * 1000.0 / c.rate, 10, 0.3);
    const double f = frequency(s, first + c.rate / 100, last - c.rate / 200, c.rate);
    const double divided = double{pit::pit_clock_hz} / (1193181 / c.hz);
    EXPECT_NEAR(f, divided, divided * 0.002);
  }
}

TEST_F(SpeakerSound, SilenceAndVolumes) {
  start(48000);
  wait_ms(100);
  for (auto v : end()) ASSERT_EQ(v, 0);

  auto tone = [&](mixer::Volumes volumes) {
    start(48000);
    mixer::set_volumes(volumes);
    console::SOUND(1000);
    wait_ms(50);
    console::NOSOUND();
    return energy(end());
  };
  const double full = tone({});
  ASSERT_GT(full, 0);
  // The master and the speaker's own volume scale the amplitude; the card's leaves it alone.
  const struct {
    mixer::Volumes volumes;
    double energy;
  } cases[] = {
      {{0, 100, 100}, 0},     {{100, 0, 100}, 0},      {{50, 100, 100}, 0.25},
      {{100, 50, 100}, 0.25}, {{50, 50, 100}, 0.0625}, {{100, 100, 0}, 1},
      {{100, 100, 30}, 1},    {{-5, 100, 100}, 0},     {{100, 250, 100}, 1},
  };
  for (const auto& c : cases) {
    const auto& v = c.volumes;
    SCOPED_TRACE(std::to_string(v.master) + " " + std::to_string(v.speaker) + " " +
                 std::to_string(v.card));
    EXPECT_NEAR(tone(v) / full, c.energy, 0.01);
  }
}

// A click: the tone switched on and off at once (the virtual clock does not move within a call).
TEST_F(SpeakerSound, PulseWithinOneCallIsAClickNoLouderThanOnePeriod) {
  auto pulse = [&](uint64_t length_us) {
    start(48000);
    wait_ms(5);
    console::SOUND(6000);
    host::current().advance_to(host::current().now_us() + length_us);
    console::NOSOUND();
    wait_ms(20);
    return end();
  };
  const auto instant = pulse(0);
  const auto ten_us = pulse(10);
  const auto period = pulse(1000000 / 6000 + 1);
  const double e_period = energy(period);
  for (const auto* s : {&instant, &ten_us}) {
    const double e = energy(*s);
    EXPECT_GT(e, 0.5 * e_period) << "the click must be heard";
    EXPECT_LE(e, 1.05 * e_period) << "and no louder than a full period of its tone";
    int peak = 0;
    for (auto v : *s) peak = std::max(peak, std::abs(int{v}));
    EXPECT_GT(peak, 3000);
  }
}

// The amplitude of frequency hz in samples [from, to) of s.
double amplitude_at(const std::vector<int16_t>& s, double hz, size_t from, size_t to,
                    uint32_t rate) {
  std::complex<double> acc = 0;
  for (size_t i = from; i < to; ++i)
    acc += static_cast<double>(s[i]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / rate);
  return 2 * std::abs(acc) / static_cast<double>(to - from);
}

// A tone held on is levelled down to speaker_sustain within a few time constants, from its
// full height at its start; the next tone, after a pause, starts at its full height again.
TEST_F(SpeakerSound, AHeldToneIsLevelledAndTheNextStartsFull) {
  start(48000);
  console::SOUND(1000);
  wait_ms(200);
  console::NOSOUND();
  wait_ms(200);
  console::SOUND(1000);
  wait_ms(100);
  console::NOSOUND();
  const auto& s = end();
  const double half = mixer::speaker_step_height / 2;
  // The first half period: above 0.9 of the full height; held, the sustained level.
  const auto first_peak = [&](size_t from) {
    int peak = 0;
    for (size_t i = from; i < from + 24; ++i) peak = std::max(peak, std::abs(int{s[i]}));
    return peak;
  };
  EXPECT_GT(first_peak(0), 0.9 * half);
  EXPECT_GT(first_peak(400 * 48), 0.9 * half);
  // A 1000 Hz square's fundamental is 4 / pi of its half height.
  const double held = amplitude_at(s, 1000, 100 * 48, 200 * 48, 48000) / (4 / std::numbers::pi);
  EXPECT_NEAR(held / half, mixer::speaker_sustain, 0.02);
}

// With the authentic filter the speaker goes through a small cone: little below its low corner,
// the middle whole. The modern filter leaves the wave as it is.
TEST_F(SpeakerSound, TheAuthenticFilterPutsTheSpeakerThroughACone) {
  auto fundamental = [&](mixer::CardFilter filter, uint16_t hz) {
    mixer::set_card_filter(filter);
    start(48000);
    console::SOUND(hz);
    wait_ms(300);
    console::NOSOUND();
    const auto& s = end();
    mixer::set_card_filter(mixer::CardFilter::modern);
    return amplitude_at(s, double{pit::pit_clock_hz} / (pit::pit_clock_hz / hz), 100 * 48, 300 * 48,
                        48000);
  };
  const double w0 = mixer::speaker_cone_low_hz;
  for (const uint16_t hz : {uint16_t{100}, uint16_t{1000}, uint16_t{2000}}) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    const double ratio =
        fundamental(mixer::CardFilter::authentic, hz) / fundamental(mixer::CardFilter::modern, hz);
    // A second-order Butterworth high-pass: (f/w0)^2 / sqrt(1 + (f/w0)^4).
    const double x = (hz / w0) * (hz / w0);
    EXPECT_NEAR(ratio, x / std::sqrt(1 + x * x), 0.03);
  }
}

void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w =
        std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> x = 1;
      for (size_t k = 0; k < len / 2; ++k, x *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * x;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Energy between lo_hz and hi_hz of a Hann-windowed stretch of steady tone.
double band_energy(const std::vector<int16_t>& s, size_t from, uint32_t rate, double lo_hz,
                   double hi_hz) {
  constexpr size_t n = 8192;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < n; ++i)
    a[i] = s[from + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / n));
  fft(a);
  double e = 0;
  for (size_t k = 0; k < n / 2; ++k) {
    const double f = double(k) * rate / n;
    if (f >= lo_hz && f < hi_hz) e += std::norm(a[k]);
  }
  return e;
}

TEST_F(SpeakerSound, UltrasonicToneStaysOutOfHearing) {
  for (uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    auto tone = [&](uint16_t hz) {
      start(rate);
      console::SOUND(hz);
      wait_ms(400);
      console::NOSOUND();
      return end();
    };
    const auto t3000 = tone(3000);
    const auto t20000 = tone(20000);
    const size_t from = rate / 10;  // past the start's transient
    const double reference = band_energy(t3000, from, rate, 0, rate / 2.0);
    const double audible = band_energy(t20000, from, rate, 0, 15000);
    EXPECT_LT(10 * std::log10(audible / reference), -40);
  }
}

TEST(MixerTest, SameSoundWhateverTheCallsThatRenderIt) {
  std::vector<pit::SpeakerChange> changes = {
      {1000, 0, true, 397},  {41000, 1, false, 397}, {50000, 2, true, 65536},
      {50000, 3, true, 198}, {50000, 4, true, 59},   {50000, 5, false, 59},
      {70000, 6, true, 477}, {90000, 7, true, 1000}, {130000, 8, false, 1000}};
  // The speaker's levelling, and with the authentic filter its cone, carry state from one
  // piece to the next.
  for (const auto filter : {mixer::CardFilter::modern, mixer::CardFilter::authentic}) {
    mixer::set_card_filter(filter);
    mixer::reset(48000);
    mixer::feed_speaker(changes);
    std::vector<int16_t> whole;
    mixer::mix(150000, whole, true);

    mixer::reset(48000);
    std::vector<int16_t> pieces;
    size_t fed = 0;
    for (uint64_t t = 0; t < 150000; t += 37 + (t % 1013)) {
      while (fed < changes.size() && changes[fed].t_us <= t)
        mixer::feed_speaker({&changes[fed++], 1});
      mixer::mix(t, pieces);
    }
    mixer::feed_speaker(std::span(changes).subspan(fed));
    mixer::mix(150000, pieces, true);
    ASSERT_EQ(whole.size(), 7200u);
    EXPECT_EQ(pieces, whole) << (filter == mixer::CardFilter::modern ? "modern" : "authentic");
  }
  mixer::set_card_filter(mixer::CardFilter::modern);
}

// Any stretch of time comes in pieces of at most a second each, together the whole stretch: a
// long wait costs no more memory than a second of sound.
TEST(MixerTest, ALongStretchComesInBoundedPieces) {
  const std::vector<pit::SpeakerChange> tone = {{1000, 0, true, 1193}, {41000, 1, false, 1193}};
  mixer::reset(48000);
  mixer::feed_speaker(tone);
  size_t pieces = 0, largest = 0, total = 0, heard_late = 0;
  mixer::mix(
      1000 * mixer::piece_us,
      [&](std::span<const int16_t> piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        for (size_t i = 0; i < piece.size(); ++i)
          if (total + i > 4800 && piece[i] != 0) ++heard_late;
        total += piece.size();
        return true;
      },
      true);
  EXPECT_EQ(total, 48'000'000u);
  EXPECT_GE(pieces, 1000u);
  EXPECT_LE(largest, 48000u + 2 * mixer::step_half_width_samples);
  EXPECT_EQ(heard_late, 0u) << "the tone ended at 41 ms";

  // A sink that takes no more (a full file) ends the stretch there: hours are not rendered for
  // nobody.
  mixer::reset(48000);
  size_t taken = 0;
  mixer::mix(1'000'000'000 * mixer::piece_us,
             [&](std::span<const int16_t>) { return ++taken < 3; });
  EXPECT_EQ(taken, 3u);
  EXPECT_LE(mixer::samples_rendered(), 3 * (48000u + 2 * mixer::step_half_width_samples));
}

}  // namespace
