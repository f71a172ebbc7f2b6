// The latency probe's search for a known sound in a recording of it: where two sounds part, and
// where a stretch lies in a recording that plays it softer among other sound.
#include "../bench/latency_match.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Noise of a fixed seed, loud enough to compete with the pattern.
std::vector<int16_t> noise(size_t n, uint32_t seed, int amplitude) {
  std::vector<int16_t> out(n);
  for (auto& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = int16_t(int(seed >> 16) % (2 * amplitude + 1) - amplitude);
  }
  return out;
}

// The pattern laid into the recording at `at`, scaled by 1/`divide`, over what is there.
void lay(std::vector<int16_t>& recording, const std::vector<int16_t>& pattern, size_t at,
         int divide) {
  for (size_t i = 0; i < pattern.size(); ++i)
    recording[at + i] = int16_t(recording[at + i] / 64 + pattern[i] / divide);
}

TEST(LatencyMatch, FirstDifferenceIsWhereTwoSoundsPart) {
  const std::vector<int16_t> a{5, 6, 7, 8};
  struct Case {
    std::vector<int16_t> b;
    std::optional<size_t> parted;
  } cases[] = {{{5, 6, 7, 8}, std::nullopt},
               {{5, 6}, std::nullopt},
               {{5, 6, 7, 8, 9}, std::nullopt},
               {{0, 6, 7, 8}, 0},
               {{5, 6, 7, -8}, 3},
               {{5, 6, 9}, 2}};
  for (const auto& c : cases) EXPECT_EQ(latency::first_difference(a, c.b), c.parted);
}

TEST(LatencyMatch, FindsAQuieterCopyAmongOtherSoundAtEveryPlace) {
  const auto pattern = noise(480, 7, 20000);
  constexpr size_t length = 6000;
  // The first start, one inside, and the last start the recording allows.
  for (const size_t at : {size_t(0), size_t(2345), length - pattern.size()}) {
    auto recording = noise(length, 99, 12000);
    lay(recording, pattern, at, 10);
    const auto found = latency::best_match(pattern, recording, 0, length);
    EXPECT_EQ(found.at, at);
    EXPECT_GT(found.score, 0.95);
  }
}

TEST(LatencyMatch, LooksOnlyWhereAskedAndNotForSilence) {
  const auto pattern = noise(300, 3, 15000);
  auto recording = noise(5000, 11, 8000);
  lay(recording, pattern, 1000, 2);
  lay(recording, pattern, 3000, 4);
  EXPECT_EQ(latency::best_match(pattern, recording, 0, 5000).at, 1000u);
  EXPECT_EQ(latency::best_match(pattern, recording, 1001, 5000).at, 3000u);
  const auto before_both = latency::best_match(pattern, recording, 0, 900);
  EXPECT_LT(before_both.score, 0.5);
  EXPECT_LT(before_both.at, 900u);
  const std::vector<int16_t> silence(300, 0);
  EXPECT_EQ(latency::best_match(silence, recording, 0, 5000).score, 0.0);
  EXPECT_EQ(latency::best_match(recording, pattern, 0, 300).score, 0.0);  // longer than it
}

}  // namespace
