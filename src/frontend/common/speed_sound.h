// The program's sound heard at a playing speed other than real time's: every sample is played,
// faster or slower, as a tape would be, and its pitch moves with it (an octave up at 2, two
// octaves down at 1/4). At real time's speed the samples pass unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace frontend {

// The playing speeds, in quarters of real time: 1/4, 1/2, 1, 2 and 4.
inline constexpr int speeds_quarters[] = {1, 2, 4, 8, 16};
inline constexpr int real_time_quarters = 4;
// The next speed up (+1) or down (-1) from quarters, kept within the speeds.
int next_speed(int quarters, int step);
// "1/4", "1/2", "1", "2", "4".
std::string speed_text(int quarters);

class SpeedSound {
 public:
  explicit SpeedSound(uint32_t rate);  // the sound's rate, going in and coming out
  ~SpeedSound();
  SpeedSound(const SpeedSound&) = delete;
  SpeedSound& operator=(const SpeedSound&) = delete;

  // From the next samples on. What the last speed's converter still holds comes out first,
  // so that the sound runs on without a gap.
  void set_speed(int quarters);
  int speed() const { return quarters_; }
  // The program's samples in; what is heard at the speed appended to out (about
  // in.size() * 4 / quarters samples). A converter that cannot be made gives silence of that
  // length, so that the sound keeps its place in time.
  void process(std::span<const int16_t> in, std::vector<int16_t>& out);

 private:
  struct Converter;
  void flush(std::vector<int16_t>& out);

  uint32_t rate_;
  int quarters_ = real_time_quarters;
  std::unique_ptr<Converter> converter_;  // none at real time's speed
  std::vector<int16_t> pending_;          // the last converter's tail, heard next
  double owed_ = 0;                       // silence's fractions of a sample, when failing
};

}  // namespace frontend
