// What goes to the sound server's stream at each of the program's wake-ups: all that the ring
// holds (the sound made since the last), faded as muting, the volume and a pause say, spread to
// the server's channels. It also keeps what the server holds near its cushion: that is the
// sound's whole delay behind the program's clock. The least the server said it held, over a
// stretch of its sayings, passing the cushion by more than the sends' own swing (the server's
// clock running slow against ours, or a start that left too much) has the excess cut, oldest
// first; a backlog in the ring (the program caught up after a stall) is cut at once. When the
// clock stands, the last level is held and faded out, so that the stream runs dry without a
// click.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "frontend/sdl/audio_ring.h"

namespace sdl_frontend {

class ServerFeed {
 public:
  // The server says what it holds twice a second or so, at any point of the sends' swing (a
  // send every 8 to 18 ms): the least of 8 sayings is within a few milliseconds of the bottom.
  static constexpr uint32_t window_sayings = 8;
  static constexpr uint64_t held_margin_us = 5000;
  static constexpr uint64_t backlog_us = 40000;
  // Less than this is left in the ring for the next send, unless the clock stands.
  static constexpr uint64_t send_min_us = 8000;
  static constexpr int fade_ms = 10;

  // cushion_us: what the server is to hold just before a send, its own mixer's block included.
  ServerFeed(uint32_t rate, int channels, uint64_t cushion_us)
      : rate_(rate), channels_(channels), cushion_us_(cushion_us) {}

  // The interleaved samples to write now (empty: nothing to send); held_us is what the server
  // said it held, when it has said so since the last send. gain is the level to fade to (0 when
  // muted), paused that the program's clock stands.
  std::span<const int16_t> take(AudioRing& ring, std::optional<uint64_t> held_us, float gain,
                                bool paused);
  // A new run (a seek): the fade, the window and the cuts start again.
  void reset();
  uint64_t sent() const { return sent_; }
  uint64_t dropped() const { return dropped_; }

 private:
  size_t samples_of(uint64_t us) const { return static_cast<size_t>(us * rate_ / 1000000); }

  uint32_t rate_;
  int channels_;
  uint64_t cushion_us_;
  std::vector<int16_t> out_;
  float gain_ = 1.0f;
  int16_t last_ = 0;
  uint64_t least_held_us_ = UINT64_MAX;
  uint32_t sayings_ = 0;
  size_t to_drop_ = 0;
  uint64_t sent_ = 0, dropped_ = 0;
};

}  // namespace sdl_frontend
