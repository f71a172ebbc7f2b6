#include "frontend/sdl/server_feed.h"

#include <algorithm>
#include <cmath>

#include "frontend/sdl/audio_out.h"

namespace sdl_frontend {

std::span<const int16_t> ServerFeed::take(AudioRing& ring, std::optional<uint64_t> held_us,
                                          float gain, bool paused) {
  if (!paused && ring.size() < samples_of(send_min_us)) return {};
  // A backlog in the ring: all but half of it goes from this send.
  const size_t drop_now =
      ring.size() > samples_of(backlog_us) ? ring.size() - samples_of(backlog_us / 2) : 0;
  // A queue that has grown: its excess over the stretch goes, from this send and the next.
  if (held_us) {
    least_held_us_ = std::min(least_held_us_, *held_us);
    if (++sayings_ >= window_sayings) {
      if (least_held_us_ > cushion_us_ + held_margin_us)
        to_drop_ = samples_of(least_held_us_ - cushion_us_);
      least_held_us_ = UINT64_MAX;
      sayings_ = 0;
    }
  }
  if (const size_t drop = std::max(drop_now, to_drop_); drop > 0) {
    const size_t dropped = ring.trim_to(ring.size() - std::min(drop, ring.size()));
    to_drop_ -= std::min(to_drop_, dropped);
    dropped_ += dropped;
  }
  const size_t n = ring.size();
  const size_t fade = samples_of(uint64_t{fade_ms} * 1000);
  // Paused: as many samples as the fade needs to reach silence, the last level held for those
  // the ring does not have.
  const auto to_silence = static_cast<size_t>(std::ceil(gain_ * static_cast<float>(fade + 1))) + 1;
  const size_t tail = paused && gain_ > 0.0f && n < to_silence ? to_silence - n : 0;
  if (n + tail == 0) return {};
  out_.resize((n + tail) * static_cast<size_t>(channels_));
  ring.read({out_.data(), n});
  if (n > 0) last_ = out_[n - 1];
  std::fill_n(out_.begin() + static_cast<std::ptrdiff_t>(n), tail, last_);
  ramp_gain({out_.data(), n + tail}, gain_, paused ? 0.0f : gain,
            1.0f / static_cast<float>(fade + 1));
  // The mono sound in the first part, spread from the end so nothing is overwritten unread.
  if (channels_ == 2)
    for (size_t i = n + tail; i-- > 0;) out_[2 * i] = out_[2 * i + 1] = out_[i];
  sent_ += n;
  return out_;
}

void ServerFeed::reset() {
  gain_ = 1.0f;
  last_ = 0;
  least_held_us_ = UINT64_MAX;
  sayings_ = 0;
  to_drop_ = 0;
}

}  // namespace sdl_frontend
