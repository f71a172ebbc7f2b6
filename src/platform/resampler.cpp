#include "platform/resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

namespace platform::resampler {
namespace {

// The fastest of the library's band-limited converters: clean to about 96% of the band, and
// cheap enough to run beside the program at all times.
constexpr int converter_type = SRC_SINC_FASTEST;
// Input taken in pieces of at most this many samples.
constexpr size_t chunk_samples = 256;

struct SrcDeleter {
  void operator()(SRC_STATE* s) const { src_delete(s); }
};

struct State {
  uint32_t rate = 48000;
  std::unique_ptr<SRC_STATE, SrcDeleter> src;
  bool active = false;
  double next_us = 0;         // when the stream's next sample begins
  uint16_t period_us = 100;   // the stream's current sample length
  float held = 0;             // the value held between chains
  std::vector<float> input;   // stream samples not yet resampled, all of period_us
  std::deque<float> output;   // resampled, not yet taken
  uint64_t output_start = 0;  // the output index of output.front()
  std::vector<float> scratch;
};

State state;

double ratio_for(uint16_t period_us) { return state.rate * (period_us / 1e6); }

// Resamples the waiting input at the current ratio.
void run_input() {
  const double ratio = ratio_for(state.period_us);
  size_t at = 0;
  while (at < state.input.size()) {
    const size_t n = std::min(chunk_samples, state.input.size() - at);
    state.scratch.resize(static_cast<size_t>(static_cast<double>(n) * ratio) + 64);
    SRC_DATA d{};
    d.data_in = state.input.data() + at;
    d.input_frames = static_cast<long>(n);
    d.data_out = state.scratch.data();
    d.output_frames = static_cast<long>(state.scratch.size());
    d.src_ratio = ratio;
    d.end_of_input = 0;
    if (const int err = src_process(state.src.get(), &d); err != 0) {
      std::fprintf(stderr, "olf: resampling the card's sound failed: %s\n", src_strerror(err));
      state.input.clear();
      return;
    }
    state.output.insert(state.output.end(), state.scratch.begin(),
                        state.scratch.begin() + d.output_frames_gen);
    at += static_cast<size_t>(d.input_frames_used);
  }
  state.input.clear();
}

void push(float value, uint16_t period_us) {
  if (period_us != state.period_us) {
    // The card's rate changes: what came before goes through at the old ratio.
    run_input();
    state.period_us = period_us;
    src_set_ratio(state.src.get(), ratio_for(period_us));
  }
  state.input.push_back(value);
  state.next_us += period_us;
}

void hold_to(double t_us) {
  while (state.next_us < t_us) push(state.held, state.period_us);
}

float level(uint8_t value) { return (static_cast<float>(value) - card::dac_silence) / 128.0f; }

}  // namespace

void reset(uint32_t rate_hz) {
  const uint32_t rate = rate_hz ? rate_hz : 48000;
  int error = 0;
  std::unique_ptr<SRC_STATE, SrcDeleter> src(src_new(converter_type, 1, &error));
  if (!src)
    std::fprintf(stderr, "olf: no resampler for the card's sound (%s); it stays silent\n",
                 src_strerror(error));
  state = State{};
  state.rate = rate;
  state.src = std::move(src);
}

void feed(std::span<const card::DacWrite> writes, uint64_t t_us, uint64_t first_sample) {
  if (!state.src) return;
  if (!state.active) {
    if (writes.empty()) return;
    state.active = true;
    state.output_start = first_sample;
    state.next_us = static_cast<double>(first_sample) * 1e6 / state.rate;
    state.period_us = writes.front().period_us;
    src_set_ratio(state.src.get(), ratio_for(state.period_us));
  }
  for (const auto& w : writes) {
    hold_to(static_cast<double>(w.t_us));
    state.held = level(w.value);
    push(state.held, w.period_us);
  }
  hold_to(static_cast<double>(t_us));
  run_input();
}

bool active() { return state.active; }

uint64_t ready_until() { return state.output_start + state.output.size(); }

void hold_until(uint64_t n) {
  if (!state.active) return;
  while (ready_until() < n) {
    hold_to(state.next_us + static_cast<double>(chunk_samples) * state.period_us);
    run_input();
  }
}

float take(uint64_t n) {
  if (!state.active || n < state.output_start || state.output.empty()) return 0;
  while (state.output_start < n && !state.output.empty()) {
    state.output.pop_front();
    ++state.output_start;
  }
  if (state.output.empty()) return 0;
  const float v = state.output.front();
  state.output.pop_front();
  ++state.output_start;
  return v;
}

}  // namespace platform::resampler
