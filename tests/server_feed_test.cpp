// What goes to the sound server's stream at each wake-up: everything pushed, in order, spread to
// the server's channels; a pause faded out to silence from the last level, then nothing, then
// faded in again; the server's queue kept near its cushion: a backlog cut at once, a queue grown
// over a stretch of sends cut by its excess, the newest sound kept either way.
#include "frontend/sdl/server_feed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

using sdl_frontend::AudioRing;
using sdl_frontend::ServerFeed;

constexpr uint32_t rate = 48000;
constexpr uint64_t cushion_us = 13000;
constexpr size_t per_ms = rate / 1000;

// The samples first, first + 1, ...: where each one went can be read off its value.
void push_count(AudioRing& ring, size_t n, int16_t first = 0) {
  std::vector<int16_t> s(n);
  std::iota(s.begin(), s.end(), first);
  ring.write(s);
}

std::vector<int16_t> take(ServerFeed& feed, AudioRing& ring, uint64_t held_us, float gain = 1.0f,
                          bool paused = false) {
  const auto out = feed.take(ring, held_us, gain, paused);
  return {out.begin(), out.end()};
}

TEST(ServerFeedTest, SendsEverythingInOrderOnEveryChannel) {
  AudioRing ring(1 << 16);
  ServerFeed feed(rate, 2, cushion_us);
  // Less than is worth a send waits for the next.
  push_count(ring, per_ms);
  EXPECT_TRUE(take(feed, ring, cushion_us).empty());
  push_count(ring, 20 * per_ms, static_cast<int16_t>(per_ms));
  const auto out = take(feed, ring, cushion_us);
  ASSERT_EQ(out.size(), 2 * 21 * per_ms);
  for (size_t i = 0; i < 21 * per_ms; ++i) {
    ASSERT_EQ(out[2 * i], static_cast<int16_t>(i)) << i;
    ASSERT_EQ(out[2 * i + 1], static_cast<int16_t>(i)) << i;
  }
  EXPECT_EQ(ring.size(), 0u);
  EXPECT_EQ(feed.sent(), 21 * per_ms);
  EXPECT_EQ(feed.dropped(), 0u);
}

TEST(ServerFeedTest, APauseFadesTheLastLevelToSilenceAndTheRunFadesInAgain) {
  AudioRing ring(1 << 16);
  ServerFeed feed(rate, 1, cushion_us);
  ring.write(std::vector<int16_t>(20 * per_ms, 9000));
  ASSERT_EQ(take(feed, ring, cushion_us).size(), 20 * per_ms);
  // The clock stands with nothing more made: the last level, held and faded over 10 ms, one
  // step of the fade at most between neighbours, down to silence.
  const auto tail = take(feed, ring, cushion_us, 1.0f, true);
  ASSERT_GE(tail.size(), 10 * per_ms);
  EXPECT_GT(tail.front(), 8900);
  const int step = 9000 / static_cast<int>(10 * per_ms) + 1;
  for (size_t i = 1; i < tail.size(); ++i) ASSERT_LE(std::abs(tail[i] - tail[i - 1]), step) << i;
  EXPECT_EQ(tail.back(), 0);
  EXPECT_TRUE(take(feed, ring, cushion_us, 1.0f, true).empty()) << "sent while paused";
  // Going on: from silence up to the level, as smoothly.
  ring.write(std::vector<int16_t>(20 * per_ms, 9000));
  const auto back = take(feed, ring, 0);
  ASSERT_EQ(back.size(), 20 * per_ms);
  EXPECT_LE(back.front(), step);
  for (size_t i = 1; i < back.size(); ++i) ASSERT_LE(std::abs(back[i] - back[i - 1]), step) << i;
  EXPECT_EQ(back.back(), 9000);
  // Muted: faded to silence, the samples still sent (the stream keeps its time).
  ring.write(std::vector<int16_t>(20 * per_ms, 9000));
  const auto muted = take(feed, ring, cushion_us, 0.0f);
  ASSERT_EQ(muted.size(), 20 * per_ms);
  EXPECT_EQ(muted.back(), 0);
}

TEST(ServerFeedTest, ABacklogIsCutAtOnceKeepingTheNewest) {
  AudioRing ring(1 << 16);
  ServerFeed feed(rate, 1, cushion_us);
  // The server holds its cushion and 60 ms come at once (the program caught up after a stall):
  // all but half the backlog allowance (20 ms) goes, the oldest first.
  push_count(ring, 60 * per_ms);
  const auto out = take(feed, ring, cushion_us);
  EXPECT_EQ(feed.dropped(), 40 * per_ms);
  ASSERT_EQ(out.size(), 20 * per_ms);
  EXPECT_EQ(out.front(), static_cast<int16_t>(40 * per_ms));
  EXPECT_EQ(out.back(), static_cast<int16_t>(60 * per_ms - 1));
  // The sound of the wake-ups after it all goes.
  push_count(ring, 10 * per_ms);
  EXPECT_EQ(take(feed, ring, cushion_us).size(), 10 * per_ms);
  EXPECT_EQ(feed.dropped(), 40 * per_ms);
}

TEST(ServerFeedTest, AQueueGrownOverAStretchIsCutByItsExcess) {
  // Said to be held within the margin over a whole stretch of sayings, nothing goes; past it,
  // the excess does (from the send that ends the stretch and the next), the newest samples
  // kept. Sends without a saying between count for nothing.
  for (const uint64_t over_us : {3000u, 8000u}) {
    AudioRing ring(1 << 16);
    ServerFeed feed(rate, 1, cushion_us);
    size_t sent = 0;
    for (uint32_t i = 0; i < ServerFeed::window_sayings + 2; ++i) {
      push_count(ring, 10 * per_ms, 1);
      const auto out = take(feed, ring, cushion_us + over_us);
      push_count(ring, 10 * per_ms, 1);
      const auto unsaid = feed.take(ring, std::nullopt, 1.0f, false);
      sent += unsaid.size();
      sent += out.size();
      if (!out.empty()) {
        EXPECT_EQ(out.back(), static_cast<int16_t>(10 * per_ms)) << i;
      }
    }
    const size_t dropped = over_us > ServerFeed::held_margin_us ? 8 * per_ms : 0;
    EXPECT_EQ(feed.dropped(), dropped) << over_us;
    EXPECT_EQ(sent + dropped, (ServerFeed::window_sayings + 2) * 20 * per_ms) << over_us;
  }
}

}  // namespace
