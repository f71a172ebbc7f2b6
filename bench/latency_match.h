// Finding a known stretch of sound in a recording of it, for the latency probe: where two runs'
// sounds part (the run with a key and the one without: the key's first audible effect) and where
// that stretch lies in what the sound server played (normalised cross-correlation, so the
// server's volume does not count).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace latency {

// The first sample at which the two sounds differ; nullopt where one is the other's beginning.
inline std::optional<size_t> first_difference(std::span<const int16_t> a,
                                              std::span<const int16_t> b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return std::nullopt;
}

struct Match {
  size_t at = 0;       // where in the recording the stretch begins
  double score = 0.0;  // its normalised correlation there, -1..1 (1: the same shape)
};

// Where in recording[from, to) the stretch begins that is most like `pattern`: the start s
// with the highest normalised cross-correlation of pattern against recording[s, s + size). A
// silent pattern or one longer than the recording matches nowhere (score 0).
inline Match best_match(std::span<const int16_t> pattern, std::span<const int16_t> recording,
                        size_t from, size_t to) {
  Match best;
  const size_t n = pattern.size();
  if (n == 0 || recording.size() < n) return best;
  if (to > recording.size() - n + 1) to = recording.size() - n + 1;
  double pattern_energy = 0;
  for (const int16_t p : pattern) pattern_energy += double(p) * p;
  if (pattern_energy == 0) return best;
  // The recording's energy over the window, kept up to date as it slides.
  double window_energy = 0;
  for (size_t i = from; i < from + n && i < recording.size(); ++i)
    window_energy += double(recording[i]) * recording[i];
  for (size_t s = from; s < to; ++s) {
    if (s > from) {
      const double out = recording[s - 1], in = recording[s + n - 1];
      window_energy += in * in - out * out;
    }
    if (window_energy <= 0) continue;
    double dot = 0;
    for (size_t i = 0; i < n; ++i) dot += double(pattern[i]) * recording[s + i];
    const double score = dot / std::sqrt(pattern_energy * window_energy);
    if (score > best.score) best = {s, score};
  }
  return best;
}

}  // namespace latency
