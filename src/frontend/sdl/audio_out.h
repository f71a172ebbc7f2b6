// The host's sound card: one audio device fed from a ring that the program's thread fills with
// what the mixer has rendered. The device's callback only copies.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "frontend/sdl/audio_ring.h"

namespace sdl_frontend {

class AudioOut {
 public:
  // Samples the device asks for at a time: 46 ms at 44.1 kHz. The sound server wakes about four
  // times a buffer, so a short buffer costs it processor time (at 768 it spends three times
  // what it does here); a long one makes the sound late, by about two buffers (the one being
  // filled and the one the server holds), which the window makes good by showing each picture
  // as late (see heard_after_us).
  static constexpr int device_buffer_samples = 2048;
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
  bool is_open() const { return device_ != 0; }
  uint32_t rate() const { return rate_; }
  // The samples of one device buffer, as the device took them.
  uint32_t buffer_samples() const { return buffer_samples_; }
  // About how long after its time on the program's clock a sample is heard: the device takes a
  // buffer's worth ahead of time and the sound server holds about as much again (BM_SoundLag
  // measures the whole: 81 to 97 ms at 2048 samples and 44.1 kHz against the 93 ms of this
  // figure). 0 when the device is not open.
  uint64_t heard_after_us() const;
  int channels() const { return channels_; }
  // Lets the device run, and waits until it asks for its first samples; false if it has not
  // within timeout_ms (it plays on, but the program does not wait for it).
  bool run_device(uint32_t timeout_ms);
  // From here on the device plays what is pushed, one buffer of silence first so that it never
  // starts empty. Sample n pushed stands for the time n / rate after origin (monotonic clock).
  void start(const timespec& origin);
  // A new run from here on (a seek): what is queued of the last one goes, and the device plays
  // what is pushed from now, as after start.
  void restart(const timespec& origin);
  // The program's thread: samples in time order.
  void push(std::span<const int16_t> samples);

  // The device falls silent (the sound goes on being made and captured) or is heard again,
  // faded over fade_ms so that neither clicks.
  void set_muted(bool muted) { muted_.store(muted, std::memory_order_relaxed); }
  bool muted() const { return muted_.load(std::memory_order_relaxed); }
  static constexpr int fade_ms = 10;
  // The program's clock stands: the device fades out and then keeps what is queued, untouched,
  // for when the clock goes on; paused_total_us is how long the clock has stood in all, so that
  // queued samples keep their times.
  void set_paused(bool paused, uint64_t paused_total_us);

  struct Stats {
    uint64_t played = 0, missing = 0, dropped = 0;
    size_t most_queued = 0;
    // From a sample's time on the program's clock to the end of the device buffer that
    // carries it: the longest, and the mean over the callbacks.
    uint64_t longest_latency_us = 0, mean_latency_us = 0;
  };
  Stats stats() const;

 private:
  static void callback(void* self, Uint8* stream, int bytes);
  void fill(int16_t* out, size_t n);

  SDL_AudioDeviceID device_ = 0;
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
  std::atomic<bool> paused_{false};
  std::atomic<uint64_t> paused_total_us_{0};
  float gain_ = 1.0f;  // the callback's own: where the fade stands
  std::atomic<uint64_t> callbacks_{0}, lost_{0};
  std::atomic<uint64_t> longest_latency_us_{0}, latency_sum_us_{0}, latency_count_{0};
};

// Scales samples by a gain that moves towards target by step per sample and stays there.
void ramp_gain(std::span<int16_t> samples, float& gain, float target, float step);

}  // namespace sdl_frontend
