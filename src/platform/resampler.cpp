#include "platform/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

namespace platform::resampler {
namespace {

// The library's low-quality recipe (16 bits, 96 dB of stop band) with its pass band ending at
// three quarters of the card's Nyquist frequency (3750 Hz at 10 kHz) and the smallest blocks:
// a short filter that keeps the look-ahead under look_ahead_us, its images far below hearing.
constexpr double passband_end = 0.75;
constexpr unsigned log2_dft_size = 8;
// Output samples a converter that has handed over goes on for before its output is taken as
// the constant its input settled at: well past its filter and its blocks.
constexpr uint64_t settle_samples = 4096;
// Output taken from the library at a time.
constexpr size_t scratch_samples = 4096;
// How long one value must be held before the converters count as settled on it: well past
// their look-ahead, their filters and the settling of one that handed over.
constexpr double settled_after_us = 500'000;

struct SoxrDeleter {
  void operator()(soxr* s) const { soxr_delete(s); }
};
using Soxr = std::unique_ptr<soxr, SoxrDeleter>;

// One card rate's converter, with the part of the stream it renders.
struct Converter {
  Soxr soxr;
  uint16_t period_us = 100;
  uint64_t first = 0;        // the output index of its output sample 0
  uint64_t produced = 0;     // output samples it has given so far
  double next_us = 0;        // when its next input sample begins
  float level = 0;           // handed over: the constant it is fed from then on
  uint64_t settled_at = 0;   // handed over: its output from here on is level
  std::vector<float> input;  // input not yet resampled
  uint64_t end() const { return first + produced; }
};

struct Idle {
  uint16_t period_us;
  Soxr soxr;
};

struct State {
  uint32_t rate = 0;  // the output rate; none before the first reset
  bool active = false;
  bool failed = false;
  double next_us = 0;        // when the stream's next sample begins
  uint16_t period_us = 100;  // the stream's current sample length
  float held = 0;            // the value held between chains
  float offset = 0;          // taken off the stream before the current converter
  // The converter of the current rate last; before it, those still settling after a change.
  std::vector<Converter> converters;
  std::vector<Idle> idle;  // converters kept for a rate that comes back
  // The output, the sum of the converters' parts: out[k] is output sample out_first + k.
  std::vector<float> out;
  uint64_t out_first = 0;
  size_t read = 0;
  float base = 0;  // what the settled converters add to every later sample
  std::vector<float> scratch;
  double hold_from_us = 0;  // when the stream began to hold its value (the last write's end)
  // Settled on the held value: its input samples are counted, not converted; whole cycles of
  // them are given as steady runs, the rest (fewer than a cycle) waits for the hold's end.
  bool steady = false;
  uint64_t uncounted = 0;
  // The last steady run: output samples [steady_begin, steady_end), all steady_value.
  uint64_t steady_begin = 0, steady_end = 0;
  float steady_value = 0;
};

State state;

void fail(const char* what) {
  if (!state.failed)
    std::fprintf(stderr, "olf: resampling the card's sound failed (%s); it stays silent\n", what);
  state.failed = true;
}

Soxr make_soxr(uint16_t period_us) {
  for (auto it = state.idle.begin(); it != state.idle.end(); ++it) {
    if (it->period_us != period_us) continue;
    Soxr s = std::move(it->soxr);
    state.idle.erase(it);
    if (const soxr_error_t e = soxr_clear(s.get())) {
      fail(e);
      return nullptr;
    }
    return s;
  }
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_LQ, 0);
  quality.passband_end = passband_end;
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  runtime.log2_min_dft_size = log2_dft_size;
  runtime.log2_large_dft_size = log2_dft_size;
  Soxr s(soxr_create(1e6 / period_us, state.rate, 1, &error, &io, &quality, &runtime));
  if (!s) fail(error ? error : "no converter");
  return s;
}

// Starts the converter of period_us at output sample first.
bool start_converter(uint16_t period_us, uint64_t first) {
  Soxr s = make_soxr(period_us);
  if (!s) return false;
  Converter c;
  c.soxr = std::move(s);
  c.period_us = period_us;
  c.first = first;
  c.next_us = static_cast<double>(first) * 1e6 / state.rate;
  state.converters.push_back(std::move(c));
  return true;
}

// Adds v to output sample n.
void add_output(uint64_t n, std::span<const float> v) {
  const auto k = static_cast<size_t>(n - state.out_first);
  if (state.out.size() < k + v.size()) state.out.resize(k + v.size(), state.base);
  for (size_t i = 0; i < v.size(); ++i) state.out[k + i] += v[i];
}

void run(Converter& c) {
  // No input is never the end of it (which the library takes a null pointer for).
  static const float none = 0;
  const float* in = c.input.empty() ? &none : c.input.data();
  size_t left = c.input.size();
  state.scratch.resize(scratch_samples);
  for (;;) {
    size_t used = 0, made = 0;
    if (const soxr_error_t e = soxr_process(c.soxr.get(), in, left, &used, state.scratch.data(),
                                            state.scratch.size(), &made)) {
      fail(e);
      break;
    }
    // Handed over: from where it counts as settled, its output is its constant exactly, whenever
    // it is let go.
    if (c.settled_at != 0)
      for (size_t i = 0; i < made; ++i)
        if (c.end() + i >= c.settled_at) state.scratch[i] = c.level;
    add_output(c.end(), std::span(state.scratch).first(made));
    c.produced += made;
    in += used;
    left -= used;
    if (left == 0 && made < state.scratch.size()) break;
  }
  c.input.clear();
}

// Brings every converter up to the stream's end: those handed over are fed their constant,
// and those that have settled give way to it.
void run_all() {
  for (size_t i = 0; i < state.converters.size();) {
    Converter& c = state.converters[i];
    const bool current = i + 1 == state.converters.size();
    if (!current)
      while (c.next_us < state.next_us) c.input.push_back(c.level), c.next_us += c.period_us;
    run(c);
    if (!current && c.end() >= c.settled_at) {
      // From here on its output is the constant it was fed.
      const uint64_t k = c.end() - state.out_first;
      for (size_t j = static_cast<size_t>(k); j < state.out.size(); ++j) state.out[j] += c.level;
      state.base += c.level;
      state.idle.push_back(Idle{c.period_us, std::move(c.soxr)});
      state.converters.erase(state.converters.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

void push(float value, uint16_t period_us) {
  if (state.failed) return;
  if (period_us != state.period_us) {
    // The card's rate changes: the new rate starts on the next output sample; the old rate's
    // converter goes on with the value held there until it has settled.
    const auto first = static_cast<uint64_t>(std::ceil(state.next_us * state.rate / 1e6 - 1e-6));
    Converter& old = state.converters.back();
    old.level = state.held - state.offset;
    old.settled_at = first + settle_samples;
    state.offset = state.held;
    state.period_us = period_us;
    state.next_us = static_cast<double>(first) * 1e6 / state.rate;
    if (!start_converter(period_us, first)) return;
  }
  state.converters.back().input.push_back(value - state.offset);
  state.next_us += period_us;
  state.converters.back().next_us = state.next_us;
}

// The shortest run of input samples of the converter that lasts exactly as long as a whole
// number of output samples: its inputs and outputs.
struct Cycle {
  uint64_t inputs, outputs;
};
Cycle cycle_of(const Converter& c) {
  const uint64_t ticks = uint64_t{c.period_us} * state.rate;  // one input sample, in 1/1e6 s
  const uint64_t inputs = 1'000'000 / std::gcd(ticks, uint64_t{1'000'000});
  return {inputs, inputs * ticks / 1'000'000};
}

// The stream has held its value long enough: what was fed before goes through, every converter
// that handed over has settled and given way, and from here on the held samples are counted.
void begin_steady() {
  run_all();
  if (state.failed || state.converters.size() != 1) return;
  state.steady = true;
  state.uncounted = 0;
}

// The held samples counted so far, as steady runs of whole cycles at the converter's end: all
// of them the held value exactly (what the converter still holds back is that value too, so
// the runs may come before it).
void count_held(uint64_t inputs) {
  Converter& c = state.converters.back();
  const Cycle cycle = cycle_of(c);
  state.uncounted += inputs;
  const uint64_t cycles = state.uncounted / cycle.inputs;
  if (cycles == 0) return;
  state.uncounted -= cycles * cycle.inputs;
  const uint64_t n = cycles * cycle.outputs;
  const uint64_t at = c.end();
  const auto k = static_cast<size_t>(at - state.out_first);
  state.out.resize(std::max(state.out.size(), k + static_cast<size_t>(n)), state.base);
  const float value = state.base + (state.held - state.offset);
  std::fill_n(state.out.begin() + static_cast<std::ptrdiff_t>(k), n, value);
  if (at != state.steady_end || value != state.steady_value) state.steady_begin = at;
  state.steady_end = at + n;
  state.steady_value = value;
  c.produced += n;
}

// The hold ends: the samples not yet counted are converted after all.
void end_steady() {
  if (!state.steady) return;
  state.steady = false;
  Converter& c = state.converters.back();
  c.input.insert(c.input.end(), static_cast<size_t>(state.uncounted), state.held - state.offset);
  state.uncounted = 0;
}

void hold_to(double t_us) {
  while (state.next_us < t_us && !state.failed) {
    if (!state.steady && state.next_us >= state.hold_from_us + settled_after_us) begin_steady();
    if (state.steady) {
      const Converter& c = state.converters.back();
      const auto inputs = static_cast<uint64_t>(std::ceil((t_us - state.next_us) / c.period_us));
      state.next_us += static_cast<double>(inputs) * c.period_us;
      state.converters.back().next_us = state.next_us;
      count_held(inputs);
      return;
    }
    push(state.held, state.period_us);
  }
}

float level(uint8_t value) { return (static_cast<float>(value) - card::dac_silence) / 128.0f; }

}  // namespace

void reset(uint32_t rate_hz) {
  const uint32_t rate = rate_hz;
  std::vector<Idle> idle;
  // Converters made for this output rate are kept for the next run.
  if (rate == state.rate) idle = std::move(state.idle);
  for (auto& c : state.converters) idle.push_back(Idle{c.period_us, std::move(c.soxr)});
  if (rate != state.rate) idle.clear();
  state = State{};
  state.rate = rate;
  state.idle = std::move(idle);
}

void feed(std::span<const card::DacWrite> writes, uint64_t t_us, uint64_t first_sample) {
  if (state.failed) return;
  if (!state.active) {
    if (writes.empty()) return;
    state.active = true;
    state.out_first = first_sample;
    state.next_us = static_cast<double>(first_sample) * 1e6 / state.rate;
    state.period_us = writes.front().period_us;
    if (!start_converter(state.period_us, first_sample)) return;
  }
  for (const auto& w : writes) {
    hold_to(static_cast<double>(w.t_us));
    end_steady();
    state.held = level(w.value);
    push(state.held, w.period_us);
    state.hold_from_us = state.next_us;
  }
  hold_to(static_cast<double>(t_us));
  if (!state.failed) run_all();
}

bool active() { return state.active && !state.failed; }

uint64_t ready_until() {
  if (!active()) return 0;
  // Evenly behind the stream's end, and never past what every converter has given.
  const double steady = (state.next_us - static_cast<double>(look_ahead_us)) * state.rate / 1e6;
  uint64_t ready = steady > 0 ? static_cast<uint64_t>(steady) : 0;
  for (const auto& c : state.converters) ready = std::min(ready, c.end());
  return std::max(ready, state.out_first + state.read);
}

void hold_until(uint64_t n) {
  if (!active()) return;
  while (ready_until() < n && !state.failed) {
    hold_to(state.next_us + static_cast<double>(scratch_samples) * state.period_us);
    run_all();
  }
}

float take(uint64_t n) {
  if (!active() || n < state.out_first + state.read) return 0;
  const auto k = static_cast<size_t>(n - state.out_first);
  if (k >= state.out.size()) return state.base;
  state.read = k + 1;
  const float v = state.out[k];
  // What has been taken is let go now and then.
  if (state.read >= 16384 && 2 * state.read >= state.out.size()) {
    state.out.erase(state.out.begin(), state.out.begin() + static_cast<std::ptrdiff_t>(state.read));
    state.out_first += state.read;
    state.read = 0;
  }
  return v;
}

uint64_t steady_run(uint64_t n, float& v) {
  v = 0;
  if (!active()) return UINT64_MAX - n;  // silence for ever
  if (n < state.steady_begin || n >= state.steady_end) return 0;
  v = state.steady_value;
  return state.steady_end - n;
}

uint64_t next_steady(uint64_t n) {
  return active() && state.steady_begin > n ? state.steady_begin : UINT64_MAX;
}

void skip_to(uint64_t n) {
  if (!active() || n <= state.out_first + state.read) return;
  state.read = static_cast<size_t>(n - state.out_first);
  if (state.read >= 16384 && 2 * state.read >= state.out.size()) {
    state.out.erase(state.out.begin(), state.out.begin() + static_cast<std::ptrdiff_t>(state.read));
    state.out_first += state.read;
    state.read = 0;
  }
}

}  // namespace platform::resampler
