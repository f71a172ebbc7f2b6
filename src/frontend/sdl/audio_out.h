// The host's sound card: the sound server's own stream where one answers (PulseAudio, or
// PipeWire's server for its clients), else SDL's audio device. The program's thread puts what
// the mixer has rendered into a ring; at each of its wake-ups it hands the ring's contents to
// the server's stream itself (send), which then holds only a short cushion, while SDL's device
// takes them from the ring in its callback. Every picture is shown at its own refresh, and the
// sound follows it by the server's cushion (or by SDL's two device buffers).
#pragma once

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontend/sdl/audio_ring.h"
#include "frontend/sdl/pulse_stream.h"
#include "frontend/sdl/server_feed.h"

namespace sdl_frontend {

class AudioOut {
 public:
  // Samples SDL's device asks for at a time, where there is no sound server (ALSA's own
  // device, or SDL's dummy one): 23 ms at 44.1 kHz, the sound heard about two of them late. To a
  // sound server SDL gives a queue as long as one buffer and lets the server ask for it in
  // quarters: at this length its wake-ups cost the server twice what the server's own stream
  // costs it (bench/side_by_side.sh), which is why that stream comes first.
  static constexpr int device_buffer_samples = 1024;
  // What the ring keeps after the device has taken its buffer, at the least, over a stretch of
  // callbacks: the program's thread mixes in steps (between two yields) and the device may take
  // two buffers in a row, so the level left after each callback swings. Its lowest value over
  // level_window_callbacks tells how much of it is more than the swing needs; all but
  // ring_margin_samples of that is dropped, so that what is heard stays close behind the
  // program's clock whatever the device's rhythm.
  static constexpr size_t ring_margin_samples = 128;
  static constexpr uint32_t level_window_callbacks = 16;
  // A backlog this large (the program caught up after a stall) is cut at once.
  static constexpr size_t ring_backlog_samples = 2 * device_buffer_samples;

  AudioOut() : ring_(16384) {}
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;
  ~AudioOut();

  // Opens the default device, 16-bit at the rate and with the channels the sound server mixes
  // at when it says (so that it need not convert), else mono at wanted_rate or the rate the
  // device has. The program's sound is mono: every channel carries it.
  bool open(uint32_t wanted_rate, std::string& error);
  void close();
  bool is_open() const { return device_ != 0 || pulse_.is_open(); }
  // Whether it plays through the sound server's own stream rather than SDL's device.
  bool on_server_stream() const { return pulse_.is_open(); }
  uint32_t rate() const { return rate_; }
  // The samples of one device buffer, as the device took them.
  uint32_t buffer_samples() const { return buffer_samples_; }
  // About how long after its time on the program's clock a sample is heard: the server's
  // cushion and its sink's own delay (SDL's device: two of its buffers). 0 when the device is
  // not open.
  uint64_t heard_after_us() const;
  int channels() const { return channels_; }
  // Lets the device run, and waits until it asks for its first samples; false if it has not
  // within timeout_ms (it plays on, but the program does not wait for it). The server's stream
  // asks for none: it plays once it holds its cushion.
  bool run_device(uint32_t timeout_ms);
  // From here on the device plays what is pushed (SDL's, one buffer of silence first so that
  // it never starts empty). Sample n pushed stands for the time n / rate after origin (monotonic
  // clock).
  void start(const timespec& origin);
  // A new run from here on (a seek): what is queued of the last one goes, and the device plays
  // what is pushed from now, as after start.
  void restart(const timespec& origin);
  // The program's thread: samples in time order.
  void push(std::span<const int16_t> samples);
  // The program's thread, at a wake-up: what has been pushed goes to the server's stream
  // (ServerFeed), faded as muting and the volume say. Nothing to do for SDL's device, whose
  // callback takes it.
  void send();

  // The device falls silent (the sound goes on being made and captured) or is heard again,
  // faded over fade_ms so that neither clicks.
  void set_muted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
  bool muted() const { return muted_.load(std::memory_order_relaxed); }
  // What the device plays of the sound, 0..100 % (Ctrl+Up and Ctrl+Down), faded to as muting
  // is; the sound made and captured stays as it is.
  void set_level(int percent) {
    level_.store(std::clamp(percent, 0, 100), std::memory_order_relaxed);
  }
  int level() const { return level_.load(std::memory_order_relaxed); }
  static constexpr int fade_ms = 10;
  // The program's clock stands: the device fades out and then keeps what is queued, untouched,
  // for when the clock goes on; paused_total_us is how long the clock has stood in all, so that
  // queued samples keep their times. (The server's stream plays what it holds, then the last
  // level faded out, and runs dry until the clock goes on.)
  void set_paused(bool paused, uint64_t paused_total_us);

  struct Stats {
    uint64_t played = 0, missing = 0, dropped = 0;
    size_t most_queued = 0;
    // From a sample's time on the program's clock to the end of the device buffer that
    // carries it: the longest, and the mean over the callbacks.
    uint64_t longest_latency_us = 0, mean_latency_us = 0;
    uint64_t ran_dry = 0;  // the server's stream, for want of sound in time
  };
  Stats stats() const;

 private:
  static void callback(void* self, Uint8* stream, int bytes);
  // The server's stream, unless SDL_AUDIODRIVER names a driver other than the server's.
  bool open_server_stream(std::string& error);
  void lock_device();
  void unlock_device();
  void fill(int16_t* out, size_t n);
  void note_latency(uint64_t latency_us);

  SDL_AudioDeviceID device_ = 0;
  PulseStream pulse_;  // in place of the device, where the sound server answers
  uint32_t rate_ = 0;
  uint32_t buffer_samples_ = device_buffer_samples;
  int channels_ = 1;
  bool audio_started_ = false;
  AudioRing ring_;
  timespec origin_{};
  // The callback's own: the last sample played (held over a shortfall) and the count of
  // samples taken from the ring, silence first included.
  int16_t last_ = 0;
  uint64_t taken_ = 0;
  size_t lowest_level_ = SIZE_MAX;  // left in the ring after a callback, over the window
  uint32_t window_callbacks_ = 0;
  std::atomic<uint64_t> played_{0}, missing_{0}, dropped_{0};
  std::atomic<size_t> most_queued_{0};
  std::atomic<bool> timing_{false};
  std::atomic<bool> muted_{false};
  std::atomic<int> level_{100};
  std::atomic<bool> paused_{false};
  std::atomic<uint64_t> paused_total_us_{0};
  float gain_ = 1.0f;               // the callback's own: where the fade stands
  std::optional<ServerFeed> feed_;  // with the server's stream
  std::atomic<uint64_t> callbacks_{0}, lost_{0};
  std::atomic<uint64_t> longest_latency_us_{0}, latency_sum_us_{0}, latency_count_{0};
};

// Scales samples by a gain that moves towards target by step per sample and stays there.
void ramp_gain(std::span<int16_t> samples, float& gain, float target, float step);

}  // namespace sdl_frontend
