// The synthesiser: renders a score to the demo's raw unsigned 8-bit samples (128 is silence).
//
// Voices run at eight times the file's rate with band-limited oscillators (PolyBLEP steps on the
// saw and the square, the triangle integrated from the band-limited square, the sine pure); the
// mix loses its DC (a 20 Hz high-pass) and goes through a linear-phase low-pass (a
// Kaiser-windowed sinc, flat to 0.45 of the file's rate, more than 80 dB down from 0.50 of it)
// before every eighth sample is kept. What an oscillator could still fold back lies above the
// low-pass and is removed with the rest, so nothing aliases into what is heard. A loop is rendered
// twice over and the second pass kept, with the low-pass wrapping round its ends, so that what
// rings past the end sounds at the start.
#pragma once

#include <cstdint>
#include <vector>

#include "score.h"

namespace synth {

constexpr int oversampling = 8;

// The sound at the file's rate, scaled so its peak stands at the score's peak level (full scale
// is 1.0). A loop has exactly the score's length; a one-shot ends where it has died away, or
// with `length`, goes on in silence to exactly that length. With solo, the index of one of the
// score's instruments: that instrument alone, at the level it has in the whole and as long.
std::vector<double> render(const Score& score, int solo = -1);

// Full scale to unsigned 8-bit with triangular (TPDF) dither from a generator seeded by `seed`;
// exact zeros stay 128. Throws std::logic_error if a sample would not fit.
std::vector<uint8_t> quantize(const std::vector<double>& sound, uint64_t seed);

// render + quantize, and the score's length checked: a ScoreError at the line of the length
// when a one-shot does not fit its limit.
std::vector<uint8_t> render_file(const Score& score);

// A small deterministic generator (splitmix64): the same numbers on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1).
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  uint64_t state_;
};

}  // namespace synth
