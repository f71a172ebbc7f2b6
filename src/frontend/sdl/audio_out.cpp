#include "frontend/sdl/audio_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace sdl_frontend {

namespace {

// The sound libraries' own complaints while the device is looked for (ALSA's, a line for each
// try, where there is no card) go nowhere, unless OLF_SOUND_DEBUG asks for them: olf says in
// one line what came of it.
class QuietStderr {
 public:
  QuietStderr() {
    if (const char* asked = std::getenv("OLF_SOUND_DEBUG"); asked && *asked) return;
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

void ramp_gain(std::span<int16_t> samples, float& gain, float target, float step) {
  if (gain == target && target == 1.0f) return;
  for (int16_t& s : samples) {
    if (gain < target) gain = std::min(target, gain + step);
    if (gain > target) gain = std::max(target, gain - step);
    s = static_cast<int16_t>(std::lround(static_cast<float>(s) * gain));
  }
}

AudioOut::~AudioOut() { close(); }

bool AudioOut::open_server_stream(std::string& error) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  const std::string_view asked = driver ? driver : "";
  if (!asked.empty() && asked != "pulseaudio" && asked != "pipewire") return false;
  if (!pulse_.open("olf", error)) return false;
  rate_ = pulse_.rate();
  channels_ = pulse_.channels();
  buffer_samples_ = static_cast<uint32_t>(uint64_t{rate_} * pulse_.cushion_us() / 1000000);
  feed_.emplace(rate_, channels_, heard_after_us());
  return true;
}

void AudioOut::lock_device() {
  if (device_ != 0) SDL_LockAudioDevice(device_);
}

void AudioOut::unlock_device() {
  if (device_ != 0) SDL_UnlockAudioDevice(device_);
}

bool AudioOut::open(uint32_t wanted_rate, std::string& error) {
  // The sound server's own stream first: written as the sound is made, it holds only a short
  // cushion, and costs the server less than SDL's device asking for a queue as short.
  const QuietStderr quiet;
  std::string server_error;
  if (open_server_stream(server_error)) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  audio_started_ = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(wanted_rate);
  want.channels = 1;
  // What the sound server mixes at: a stream that matches it is passed through, where any
  // other rate would be resampled by the server on every buffer.
  SDL_AudioSpec server{};
  if (SDL_GetDefaultAudioInfo(nullptr, &server, 0) == 0) {
    if (server.freq >= 8000 && server.freq <= 192000) want.freq = server.freq;
    if (server.channels == 2) want.channels = 2;
  }
  want.format = AUDIO_S16SYS;
  want.samples = device_buffer_samples;
  want.callback = &AudioOut::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    error = SDL_GetError();
    close();
    return false;
  }
  rate_ = static_cast<uint32_t>(have.freq);
  channels_ = have.channels;
  buffer_samples_ = have.samples > 0 ? have.samples : device_buffer_samples;
  if (channels_ != 1 && channels_ != 2) {
    error = "the sound device wants " + std::to_string(channels_) + " channels";
    close();
    return false;
  }
  return true;
}

void AudioOut::close() {
  pulse_.close();
  if (feed_) {
    played_ += feed_->sent();
    dropped_ += feed_->dropped();
  }
  feed_.reset();
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audio_started_ = false;
}

uint64_t AudioOut::heard_after_us() const {
  if (!is_open() || rate_ == 0) return 0;
  if (pulse_.is_open()) return uint64_t{pulse_.cushion_us()} + PulseStream::sink_us;
  return uint64_t{2} * buffer_samples_ * 1000000 / rate_;
}

bool AudioOut::run_device(uint32_t timeout_ms) {
  if (!is_open()) return false;
  if (pulse_.is_open()) return pulse_.run(timeout_ms);
  SDL_PauseAudioDevice(device_, 0);
  // Some sound servers take a second or more to ask for the first samples.
  for (uint32_t waited = 0; callbacks_.load(std::memory_order_acquire) == 0; ++waited) {
    if (waited >= timeout_ms) return false;
    SDL_Delay(1);
  }
  return true;
}

void AudioOut::start(const timespec& origin) {
  if (!is_open()) return;
  origin_ = origin;
  if (pulse_.is_open()) {
    timing_.store(true, std::memory_order_release);
    return;
  }
  const std::vector<int16_t> silence(buffer_samples_, 0);
  ring_.write(silence);
  timing_.store(true, std::memory_order_release);
}

void AudioOut::restart(const timespec& origin) {
  if (!is_open()) return;
  // The callback does not run meanwhile: its side of the ring is ours for the moment.
  lock_device();
  pulse_.flush();
  ring_.trim_to(0);
  taken_ = 0;
  if (feed_) feed_->reset();
  lost_.store(0, std::memory_order_relaxed);
  paused_total_us_.store(0, std::memory_order_relaxed);
  paused_.store(false, std::memory_order_release);
  timing_.store(false, std::memory_order_release);
  unlock_device();
  start(origin);
}

void AudioOut::push(std::span<const int16_t> samples) {
  if (!is_open()) return;
  const size_t written = ring_.write(samples);
  // A device that has stopped asking: what does not fit is lost.
  if (written < samples.size())
    lost_.fetch_add(samples.size() - written, std::memory_order_relaxed);
}

void AudioOut::set_paused(bool paused, uint64_t paused_total_us) {
  paused_total_us_.store(paused_total_us, std::memory_order_relaxed);
  paused_.store(paused, std::memory_order_release);
  if (paused) send();  // the fade out, at once
}

void AudioOut::send() {
  if (!feed_ || !timing_.load(std::memory_order_acquire)) return;
  const float level = static_cast<float>(level_.load(std::memory_order_relaxed)) / 100.0f;
  const auto held = pulse_.held_us();
  // What the server says it holds: from a sample's time to when it is heard.
  if (held) note_latency(*held);
  const auto out = feed_->take(ring_, held, muted_.load(std::memory_order_relaxed) ? 0.0f : level,
                               paused_.load(std::memory_order_acquire));
  if (!out.empty()) pulse_.write(out.data(), out.size());
}

void AudioOut::note_latency(uint64_t latency_us) {
  if (latency_us > longest_latency_us_.load(std::memory_order_relaxed))
    longest_latency_us_.store(latency_us, std::memory_order_relaxed);
  latency_sum_us_.fetch_add(latency_us, std::memory_order_relaxed);
  latency_count_.fetch_add(1, std::memory_order_relaxed);
}

void AudioOut::callback(void* self, Uint8* stream, int bytes) {
  auto* out = static_cast<AudioOut*>(self);
  auto* samples = reinterpret_cast<int16_t*>(stream);
  const size_t n = static_cast<size_t>(bytes) / sizeof(int16_t);
  if (out->channels_ == 1) {
    out->fill(samples, n);
    return;
  }
  // The mono sound in the first half, then spread from the end so nothing is overwritten
  // before it is read.
  const size_t frames = n / 2;
  out->fill(samples, frames);
  for (size_t i = frames; i-- > 0;) samples[2 * i] = samples[2 * i + 1] = samples[i];
}

void AudioOut::fill(int16_t* out, size_t n) {
  callbacks_.fetch_add(1, std::memory_order_release);
  if (!timing_.load(std::memory_order_acquire)) {
    std::fill(out, out + n, int16_t{0});
    return;
  }
  const bool paused = paused_.load(std::memory_order_acquire);
  if (paused && gain_ == 0.0f) {
    // Faded out: the queue waits for the clock to go on.
    std::fill(out, out + n, int16_t{0});
    return;
  }
  const size_t queued = ring_.size();
  if (queued > most_queued_.load(std::memory_order_relaxed))
    most_queued_.store(queued, std::memory_order_relaxed);
  // Too much waiting (the program caught up after a stall): drop the oldest at once.
  if (queued > n + ring_backlog_samples) {
    const size_t dropped = ring_.trim_to(n + ring_margin_samples);
    taken_ += dropped;
    dropped_.fetch_add(dropped, std::memory_order_relaxed);
  }
  const size_t got = ring_.read({out, n});
  if (got > 0) {
    last_ = out[got - 1];
    // The first sample taken now stands for this time; it is heard once the device has
    // played the buffer before it and this one.
    const uint64_t silence = buffer_samples_;
    if (taken_ >= silence) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const int64_t now_us = (now.tv_sec - origin_.tv_sec) * 1000000LL +
                             (now.tv_nsec - origin_.tv_nsec) / 1000 -
                             static_cast<int64_t>(paused_total_us_.load(std::memory_order_relaxed));
      const uint64_t lost = lost_.load(std::memory_order_relaxed);
      const int64_t sample_us = static_cast<int64_t>((taken_ + lost - silence) * 1000000 / rate_);
      const int64_t latency = now_us - sample_us + static_cast<int64_t>(heard_after_us());
      if (latency > 0) note_latency(static_cast<uint64_t>(latency));
    }
    taken_ += got;
  }
  // More left over, at every callback of a stretch, than the device's rhythm needs (the
  // device's clock runs slow, or the start left too much): drop the excess, oldest first.
  lowest_level_ = std::min(lowest_level_, paused ? SIZE_MAX : ring_.size());
  if (++window_callbacks_ >= level_window_callbacks) {
    if (lowest_level_ != SIZE_MAX && lowest_level_ > ring_margin_samples) {
      const size_t excess = lowest_level_ - ring_margin_samples;
      const size_t dropped = ring_.trim_to(ring_.size() - std::min(excess, ring_.size()));
      taken_ += dropped;
      dropped_.fetch_add(dropped, std::memory_order_relaxed);
    }
    lowest_level_ = SIZE_MAX;
    window_callbacks_ = 0;
  }
  // A shortfall holds the last level rather than jumping to zero, which would click.
  std::fill(out + got, out + n, last_);
  const int fade_samples = static_cast<int>(rate_) * fade_ms / 1000;  // whole samples
  const float level = static_cast<float>(level_.load(std::memory_order_relaxed)) / 100.0f;
  ramp_gain({out, n}, gain_, paused || muted_.load(std::memory_order_relaxed) ? 0.0f : level,
            1.0f / static_cast<float>(fade_samples + 1));
  played_.fetch_add(got, std::memory_order_relaxed);
  missing_.fetch_add(n - got, std::memory_order_relaxed);
}

AudioOut::Stats AudioOut::stats() const {
  const uint64_t count = latency_count_.load();
  return Stats{played_.load() + (feed_ ? feed_->sent() : 0),
               missing_.load(),
               dropped_.load() + (feed_ ? feed_->dropped() : 0),
               most_queued_.load(),
               longest_latency_us_.load(),
               count ? latency_sum_us_.load() / count : 0,
               pulse_.underflows()};
}

}  // namespace sdl_frontend
