#include "frontend/common/speed_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

constexpr uint32_t rate = 48000;

// A sine of hz at the rate, n samples on from sample first, at a third of full scale.
std::vector<int16_t> sine(double hz, size_t n, size_t first = 0) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<int16_t>(
        std::lround(10000 * std::sin(2 * std::numbers::pi * hz * double(first + i) / rate)));
  return s;
}

// Its pitch, from the rising zero crossings in the middle of the sound (away from its ends).
double pitch(const std::vector<int16_t>& s) {
  const size_t from = s.size() / 4, to = s.size() * 3 / 4;
  size_t first = 0, last = 0, crossings = 0;
  for (size_t i = from + 1; i < to; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      if (crossings++ == 0) first = i;
      last = i;
    }
  return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0;
}

TEST(SpeedSoundTest, SpeedsStepWithinTheirRangeAndAreNamed) {
  struct Case {
    int from, step, to;
  } const cases[] = {{4, 1, 8},  {8, 1, 16}, {16, 1, 16}, {4, -1, 2},
                     {2, -1, 1}, {1, -1, 1}, {3, 1, 4}};  // 3 is no speed: back to 1
  for (const auto& c : cases)
    EXPECT_EQ(frontend::next_speed(c.from, c.step), c.to) << c.from << " " << c.step;
  EXPECT_EQ(frontend::speed_text(1), "1/4");
  EXPECT_EQ(frontend::speed_text(2), "1/2");
  EXPECT_EQ(frontend::speed_text(4), "1");
  EXPECT_EQ(frontend::speed_text(16), "4");
}

TEST(SpeedSoundTest, RealTimePassesEverySampleUnchanged) {
  frontend::SpeedSound speed(rate);
  const auto in = sine(440, 5000);
  std::vector<int16_t> out;
  speed.process(in, out);
  EXPECT_EQ(out, in);
}

// Played at a speed, the sound lasts as much less (or more) and its pitch moves with it.
TEST(SpeedSoundTest, EachSpeedPlaysTheSoundInItsTimeAtItsPitch) {
  for (const int quarters : {1, 2, 8, 16}) {
    frontend::SpeedSound speed(rate);
    speed.set_speed(quarters);
    const auto in = sine(1000, rate);  // one second of the program
    std::vector<int16_t> out;
    for (size_t at = 0; at < in.size(); at += 700)  // in the pieces a run makes
      speed.process(std::span(in).subspan(at, std::min<size_t>(700, in.size() - at)), out);
    speed.set_speed(frontend::real_time_quarters);  // the rest comes out
    speed.process({}, out);
    const double expected = double(rate) * 4 / quarters;
    EXPECT_NEAR(double(out.size()), expected, expected * 0.002) << quarters;
    EXPECT_NEAR(pitch(out), 1000.0 * quarters / 4, 2.0) << quarters;
  }
}

// From one speed to another and back, nothing is lost and nothing jumps (which would click).
TEST(SpeedSoundTest, ChangingSpeedKeepsTheSoundWholeAndSmooth) {
  frontend::SpeedSound speed(rate);
  std::vector<int16_t> out;
  const int plan[] = {4, 8, 1, 16, 2, 4};
  double expected = 0;
  size_t first = 0;
  for (const int quarters : plan) {
    speed.set_speed(quarters);
    const auto in = sine(50, 9600, first);  // a fifth of a second each, one sound throughout
    speed.process(in, out);
    first += in.size();
    expected += 9600.0 * 4 / quarters;
  }
  EXPECT_NEAR(double(out.size()), expected, 400);
  int largest_step = 0;
  for (size_t i = 1; i < out.size(); ++i)
    largest_step = std::max(largest_step, std::abs(out[i] - out[i - 1]));
  // The steepest a 50 Hz sine becomes at 4 times its speed is 10000 * 2 pi 200 / 48000 = 262.
  EXPECT_LT(largest_step, 400);
}

}  // namespace
