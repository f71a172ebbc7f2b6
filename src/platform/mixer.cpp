#include "platform/mixer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>

#include "platform/card.h"
#include "platform/resampler.h"

namespace platform::mixer {

namespace {

constexpr int W = step_half_width_samples;
// Entries of one band-limited step: samples floor(pos) - W .. floor(pos) + W + 1.
constexpr int step_taps = 2 * W + 2;
// Sub-sample positions of a step the table holds (interpolated linearly between them).
constexpr int step_phases = 512;
// Cut-off of the step's low-pass, as a fraction of the output rate (0.5 is Nyquist).
constexpr double step_cutoff_of_rate = 0.45;
// A square wave faster than this fraction of the rate is heard only as its mean level.
constexpr double fastest_wave_of_rate = 0.75;
// A tone's count written this soon after its gate opened belongs to its start.
constexpr uint64_t count_follows_gate_us = 2;

using StepTable = std::array<std::array<double, step_taps>, step_phases + 1>;

// The differences of a band-limited unit step (the running integral of a Blackman-windowed sinc)
// placed at sub-sample phase p / step_phases; each row sums to 1.
const StepTable& step_table() {
  static const StepTable table = [] {
    constexpr int fine = 8;  // integration points per phase step
    constexpr int per_sample = step_phases * fine;
    const int points = 2 * W * per_sample;
    std::vector<double> integral(static_cast<size_t>(points) + 1, 0.0);
    auto kernel = [](double x) {
      const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * x / W) +
                       0.08 * std::cos(2 * std::numbers::pi * x / W);
      const double a = 2 * step_cutoff_of_rate * x;
      const double sinc = x == 0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
      return 2 * step_cutoff_of_rate * sinc * w;
    };
    const double g = 1.0 / per_sample;
    double previous = kernel(-W);
    for (int i = 1; i <= points; ++i) {
      const double k = kernel(-W + i * g);
      const auto n = static_cast<size_t>(i);
      integral[n] = integral[n - 1] + (previous + k) * g / 2;
      previous = k;
    }
    const double total = integral[points];
    // S(x) for x = -W + i * g, 0 below the step's start and 1 past its end.
    auto S = [&](long i) {
      if (i <= 0) return 0.0;
      if (i >= points) return 1.0;
      return integral[static_cast<size_t>(i)] / total;
    };
    StepTable t{};
    for (int p = 0; p <= step_phases; ++p) {
      for (int k = 0; k < step_taps; ++k) {
        const long j = k - W;  // sample offset from floor(pos)
        const long i = (j + W) * per_sample - long{p} * fine;
        t[static_cast<size_t>(p)][static_cast<size_t>(k)] = S(i) - S(i - per_sample);
      }
    }
    return t;
  }();
  return table;
}

uint32_t rate_ = default_rate_hz;
double speaker_gain_ = speaker_step_height;  // sample units for a speaker level of 1
double card_gain_ = card_full_scale;         // sample units for a card level of 1
double ticks_to_samples_ = 0;

uint64_t emitted_ = 0;        // samples appended so far
std::vector<double> deltas_;  // step differences for samples emitted_, emitted_ + 1, ...
double level_sum_ = 0;        // the running integral of the differences: the speaker's signal
double placed_ = 0;           // position (in samples) up to which all steps are placed

std::deque<pit::SpeakerChange> pending_;
bool sounding_ = false;
bool mean_only_ = false;  // sounding a wave too fast to render: heard as silence
uint32_t divisor_ = 65536;
// The speaker's level, in units of the square wave's height: 0 when silent; while a tone sounds,
// the high half and the low half lie about 0 so that their mean is 0 (the cone swings about its
// place of rest: a tone carries no DC, even the slightly uneven wave of an odd count).
double level_ = 0;
double wave_origin_ = 0;       // position of the wave's start, in samples
int64_t next_edge_ticks_ = 0;  // the next edge, in PIT ticks from the wave's start
uint64_t pulse_on_us_ = 0;     // when the current pulse began, on the program's clock
uint64_t pulse_on_seq_ = 0;

// The sound card.
CardFilter card_filter_ = CardFilter::modern;
CardFilter wanted_filter_ = CardFilter::modern;
std::vector<card::DacWrite> writes_;
// Authentic: the converter's held steps, band-limited like the speaker's, then the output stage.
std::vector<double> card_deltas_;
double card_sum_ = 0;
double card_level_ = 0;

// Below this (in units of full scale: about 1e-8 of one step of the output's samples) the card's
// output stage counts as settled.
constexpr double settled_level = 1e-12;

// A second-order Butterworth filter (bilinear transform, transposed direct form II).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  double dc_gain = 1;  // what it passes of a constant: 1 for a low-pass, 0 for a high-pass
  void design(bool high, double corner_hz, double rate_hz) {
    const double w0 = 2 * std::numbers::pi * std::min(corner_hz, 0.45 * rate_hz) / rate_hz;
    const double alpha = std::sin(w0) / std::numbers::sqrt2;  // Q = 1 / sqrt(2): maximally flat
    const double c = std::cos(w0), a0 = 1 + alpha;
    b0 = (high ? 1 + c : 1 - c) / 2 / a0;
    b1 = (high ? -(1 + c) : 1 - c) / a0;
    b2 = b0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
    dc_gain = high ? 0 : 1;
    z1 = z2 = 0;
  }
  // Its state for a constant input x, and whether it is that close to it.
  double rest_z2(double x) const { return (b2 - a2 * dc_gain) * x; }
  double rest_z1(double x) const { return (b1 - a1 * dc_gain) * x + rest_z2(x); }
  bool settled_on(double x) const {
    return std::abs(z1 - rest_z1(x)) <= settled_level && std::abs(z2 - rest_z2(x)) <= settled_level;
  }
  void settle_on(double x) {
    z1 = rest_z1(x);
    z2 = rest_z2(x);
  }
  double run(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};
Biquad output_stage_;
// Authentic: the speaker's cone, a high-pass and a low-pass in turn.
Biquad cone_low_, cone_high_;

// The speaker's levelling: its gain, moving towards speaker_sustain while the gate is open and
// back to 1 while it is shut, and the gate's openings and closings still to be heard, in output
// samples.
double leveller_ = 1;
bool gate_heard_ = false;
std::deque<std::pair<double, bool>> gate_edges_;
double leveller_step_ = 0;  // the part of the way it moves in a sample
double leveller_target() { return gate_heard_ ? speaker_sustain : 1.0; }
// The output is coupled through a capacitor: a first-order high-pass that lets no held level
// stand on the line for good.
double coupling_a_ = 1, coupling_x_ = 0, coupling_y_ = 0;
double couple(double x) {
  coupling_y_ = coupling_a_ * (coupling_y_ + x - coupling_x_);
  coupling_x_ = x;
  return coupling_y_;
}

// Channel 2 in mode 3: high for the first half of the count, low for the rest (an odd count
// gives the high half the extra tick).
int64_t high_ticks(uint32_t d) { return (d + 1) / 2; }
int64_t low_ticks(uint32_t d) { return std::max<int64_t>(1, d / 2); }
bool too_fast(uint32_t d) { return double{pit::pit_clock_hz} / d > fastest_wave_of_rate * rate_; }
double duty(uint32_t d) {
  return static_cast<double>(high_ticks(d)) / static_cast<double>(high_ticks(d) + low_ticks(d));
}
double high_level(uint32_t d) { return 1.0 - duty(d); }
double low_level(uint32_t d) { return -duty(d); }

// Adds a band-limited step of the given height at pos to the differences of a signal whose
// running sum stands at sum for sample emitted_.
void add_step_to(std::vector<double>& deltas, double& sum, double pos, double height) {
  if (height == 0) return;
  const double n0 = std::floor(pos);
  const double phase = (pos - n0) * step_phases;
  const int p = std::min(static_cast<int>(phase), step_phases - 1);
  const double f = phase - p;
  const int64_t first = static_cast<int64_t>(n0) - W - static_cast<int64_t>(emitted_);
  const size_t need = static_cast<size_t>(std::max<int64_t>(0, first + step_taps));
  if (deltas.size() < need) deltas.resize(need, 0.0);
  const auto& a = step_table()[static_cast<size_t>(p)];
  const auto& b = step_table()[static_cast<size_t>(p) + 1];
  for (int k = 0; k < step_taps; ++k) {
    const int64_t i = first + k;
    const auto tap = static_cast<size_t>(k);
    const double d = height * (a[tap] + (b[tap] - a[tap]) * f);
    // A step at the very start reaches back before sample 0: that part of it is already in
    // the level the output starts from.
    if (i < 0)
      sum += d;
    else
      deltas[static_cast<size_t>(i)] += d;
  }
}

// Adds a band-limited step of the given height (in units of the full speaker level) at pos.
void add_step(double pos, double height) { add_step_to(deltas_, level_sum_, pos, height); }

void set_level(double pos, double level) {
  add_step(pos, level - level_);
  level_ = level;
}

void start_wave(double pos) {
  mean_only_ = too_fast(divisor_);
  if (mean_only_) {
    set_level(pos, 0.0);
    return;
  }
  set_level(pos, high_level(divisor_));
  wave_origin_ = pos;
  next_edge_ticks_ = high_ticks(divisor_);
}

// Places the square wave's edges that come before limit.
void run_edges(double limit) {
  if (!sounding_ || mean_only_) return;
  for (;;) {
    const double edge = wave_origin_ + static_cast<double>(next_edge_ticks_) * ticks_to_samples_;
    if (edge >= limit) return;
    if (too_fast(divisor_)) {  // a new count came in: from here on only its mean is heard
      mean_only_ = true;
      set_level(edge, 0.0);
      return;
    }
    const bool high = level_ < 0;
    set_level(edge, high ? high_level(divisor_) : low_level(divisor_));
    next_edge_ticks_ += high ? high_ticks(divisor_) : low_ticks(divisor_);
  }
}

void apply(const pit::SpeakerChange& c, double pos) {
  const uint32_t d = std::clamp<uint32_t>(c.divisor, 1, 65536);
  if (c.sounding && !sounding_) {
    sounding_ = true;
    gate_edges_.emplace_back(pos, true);
    divisor_ = d;
    pulse_on_us_ = c.t_us;
    pulse_on_seq_ = c.seq;
    start_wave(pos);
  } else if (c.sounding) {
    // A new count while counting takes effect with the next half period. The count written
    // right after the gate opened (the tone's own) is the one the wave starts with: the
    // counter waits for it after its mode is set.
    const bool own_count =
        c.seq == pulse_on_seq_ + 1 && c.t_us <= pulse_on_us_ + count_follows_gate_us;
    const bool restart = own_count || (mean_only_ && !too_fast(d));
    divisor_ = d;
    if (restart) start_wave(pos);
  } else {
    divisor_ = d;
    if (sounding_) {
      set_level(pos, 0.0);
      gate_edges_.emplace_back(pos, false);
    }
    sounding_ = false;
    mean_only_ = false;
  }
}

// Effective time of the next pending change: a pulse shorter than the minimum is lengthened,
// every change inside it moving later by the same amount.
double effective_us(const pit::SpeakerChange& c) {
  double t = static_cast<double>(c.t_us);
  if (!sounding_) return t;
  for (const auto& e : pending_) {
    if (e.sounding) continue;
    const uint64_t length = e.t_us > pulse_on_us_ ? e.t_us - pulse_on_us_ : 0;
    if (length < speaker_min_pulse_us) t += static_cast<double>(speaker_min_pulse_us - length);
    break;
  }
  return t;
}

// Places every step before horizon (in samples).
void place_steps(double horizon) {
  while (!pending_.empty()) {
    const pit::SpeakerChange c = pending_.front();
    const double pos = std::max(effective_us(c) * rate_ / 1e6, placed_);
    run_edges(std::min(pos, horizon));
    if (pos >= horizon) break;
    apply(c, pos);
    placed_ = pos;
    pending_.pop_front();
  }
  run_edges(horizon);
  placed_ = std::max(placed_, horizon);
}

// The card's writes up to t_us, on their way to the output.
void take_card(uint64_t t_us) {
  writes_.clear();
  card::take_output(t_us, writes_);
  if (card_filter_ == CardFilter::modern) {
    resampler::feed(writes_, t_us, emitted_);
    return;
  }
  for (const auto& w : writes_) {
    const double level = (static_cast<double>(w.value) - card::dac_silence) / 128.0;
    add_step_to(card_deltas_, card_sum_, static_cast<double>(w.t_us) * rate_ / 1e6,
                level - card_level_);
    card_level_ = level;
  }
}

// The speaker as heard at output sample n: its level levelled, and with the authentic filter
// through its cone.
double speaker_at(uint64_t n) {
  while (!gate_edges_.empty() && gate_edges_.front().first <= static_cast<double>(n)) {
    gate_heard_ = gate_edges_.front().second;
    gate_edges_.pop_front();
  }
  const double target = leveller_target();
  leveller_ += (target - leveller_) * leveller_step_;
  // Within a hair of where it is going, it is there: a run of one value can then be written
  // at once, whatever the pieces the time is rendered in.
  if (std::abs(leveller_ - target) < 1e-9) leveller_ = target;
  const double level = level_sum_ * leveller_;
  if (card_filter_ == CardFilter::modern) return level;
  return cone_low_.run(cone_high_.run(level));
}

// Whether the speaker gives one steady value from here on while its level stands: the levelling
// where it is going and the cone at rest.
bool speaker_steady() {
  if (!gate_edges_.empty() || leveller_ != leveller_target()) return false;
  if (card_filter_ == CardFilter::modern) return true;
  const double level = level_sum_ * leveller_;
  if (!cone_high_.settled_on(level) || !cone_low_.settled_on(cone_high_.dc_gain * level))
    return false;
  cone_high_.settle_on(level);
  cone_low_.settle_on(cone_high_.dc_gain * level);
  return true;
}

// The speaker's steady value: its level levelled, and through the cone what it passes of that.
double speaker_steady_level() {
  const double level = level_sum_ * leveller_;
  return card_filter_ == CardFilter::modern ? level : cone_high_.dc_gain * level;
}

// The sample heard for the speaker's level and the card's.
int16_t sample_of(double speaker_level, double card_level) {
  const double sample = speaker_level * speaker_gain_ + card_level * card_gain_;
  return static_cast<int16_t>(std::clamp(std::round(sample), -32768.0, 32767.0));
}

// How many samples from emitted_ on the card gives one known level, card_level, without a look
// at each: none sounding at all, the output stage at rest, or the resampler's steady run.
uint64_t card_steady(double& card_level) {
  card_level = 0;
  if (card_filter_ == CardFilter::authentic) {
    // The converter's level held, the low-pass passing it whole and the coupling capacitor
    // charged to it: from here on the output is silence (the stage is set to rest exactly).
    if (!card_deltas_.empty() || !output_stage_.settled_on(card_sum_) ||
        std::abs(coupling_y_) > settled_level)
      return 0;
    output_stage_.settle_on(card_sum_);
    coupling_x_ = card_sum_;
    coupling_y_ = 0;
    return UINT64_MAX;
  }
  float v = 0;
  const uint64_t n = resampler::steady_run(emitted_, v);
  card_level = v;
  return n;
}

// The next n samples, one at a time.
void emit_each(size_t n, std::vector<int16_t>& out) {
  if (deltas_.size() < n) deltas_.resize(n, 0.0);
  const bool authentic = card_filter_ == CardFilter::authentic;
  if (authentic && card_deltas_.size() < n) card_deltas_.resize(n, 0.0);
  out.reserve(out.size() + n);
  for (size_t i = 0; i < n; ++i) {
    level_sum_ += deltas_[i];
    double card_level = 0;
    if (authentic) {
      card_sum_ += card_deltas_[i];
      card_level = couple(output_stage_.run(card_sum_));
    } else {
      card_level = resampler::take(emitted_ + i);
    }
    out.push_back(sample_of(speaker_at(emitted_ + i), card_level));
  }
  deltas_.erase(deltas_.begin(), deltas_.begin() + static_cast<std::ptrdiff_t>(n));
  if (authentic)
    card_deltas_.erase(card_deltas_.begin(), card_deltas_.begin() + static_cast<std::ptrdiff_t>(n));
  emitted_ += n;
}

void emit(uint64_t until, std::vector<int16_t>& out) {
  const bool modern = card_filter_ == CardFilter::modern;
  // The resampled card is ready a little later than the rest.
  if (modern && resampler::active()) until = std::min(until, resampler::ready_until());
  while (emitted_ < until) {
    // No step of the speaker ahead and the card's level known: a stretch of one value, silence
    // most often, written at once.
    if (deltas_.empty() && speaker_steady()) {
      double card_level = 0;
      const uint64_t steady = std::min(card_steady(card_level), until - emitted_);
      if (steady > 0) {
        out.insert(out.end(), static_cast<size_t>(steady),
                   sample_of(speaker_steady_level(), card_level));
        emitted_ += steady;
        if (modern) resampler::skip_to(emitted_);
        continue;
      }
    }
    // Otherwise one at a time, up to where the card's next steady run begins once the
    // speaker's steps are all heard.
    uint64_t stop = until;
    const uint64_t next = modern ? resampler::next_steady(emitted_) : UINT64_MAX;
    if (next < stop && emitted_ + deltas_.size() <= next) stop = next;
    // The card steady already and the speaker still settling: a millisecond at a time.
    if (stop == emitted_) stop = std::min(until, emitted_ + rate_ / 1000 + 1);
    emit_each(static_cast<size_t>(stop - emitted_), out);
  }
}

}  // namespace

void reset(uint32_t rate_hz, Volumes volumes) {
  rate_ = rate_hz == 0 ? default_rate_hz : rate_hz;
  set_volumes(volumes);
  ticks_to_samples_ = static_cast<double>(rate_) / pit::pit_clock_hz;
  emitted_ = 0;
  deltas_.clear();
  level_sum_ = placed_ = 0;
  pending_.clear();
  sounding_ = mean_only_ = false;
  divisor_ = 65536;
  level_ = wave_origin_ = 0;
  next_edge_ticks_ = 0;
  pulse_on_us_ = pulse_on_seq_ = 0;
  writes_.clear();
  card_deltas_.clear();
  card_sum_ = card_level_ = 0;
  card_filter_ = wanted_filter_;
  output_stage_.design(false, card_output_corner_hz, rate_);
  cone_high_.design(true, speaker_cone_low_hz, rate_);
  cone_low_.design(false, speaker_cone_high_hz, rate_);
  leveller_ = 1;
  gate_heard_ = false;
  gate_edges_.clear();
  leveller_step_ = 1 - std::exp(-1e6 / (speaker_levelling_us * rate_));
  const double rc = 1 / (2 * std::numbers::pi * card_coupling_corner_hz);
  coupling_a_ = rc / (rc + 1.0 / rate_);
  coupling_x_ = coupling_y_ = 0;
  resampler::reset(rate_);
  step_table();
}

void set_card_filter(CardFilter filter) { wanted_filter_ = filter; }
CardFilter card_filter() { return card_filter_; }

void let_go(uint64_t t_us) {
  pit::take_speaker_changes();
  writes_.clear();
  card::take_output(t_us, writes_);
  writes_.clear();
}

uint32_t rate_hz() { return rate_; }
void set_volumes(Volumes volumes) {
  const auto part = [](int volume) { return std::clamp(volume, 0, 100) / 100.0; };
  speaker_gain_ = speaker_step_height * part(volumes.master) * part(volumes.speaker);
  card_gain_ = card_full_scale * part(volumes.master) * part(volumes.card);
}
uint64_t samples_rendered() { return emitted_; }

void feed_speaker(std::span<const pit::SpeakerChange> changes) {
  for (const auto& c : changes) {
    if (!pending_.empty()) {
      const auto& last = pending_.back();
      if (c.t_us < last.t_us || (c.t_us == last.t_us && c.seq < last.seq)) {
        // Out of order: keep the list sorted by time, then sequence number.
        auto at = std::upper_bound(pending_.begin(), pending_.end(), c, [](auto& a, auto& b) {
          return a.t_us != b.t_us ? a.t_us < b.t_us : a.seq < b.seq;
        });
        pending_.insert(at, c);
        continue;
      }
    }
    pending_.push_back(c);
  }
}

namespace {

// One piece: everything up to t_us, appended to out.
void mix_piece(uint64_t t_us, std::vector<int16_t>& out, bool final) {
  take_card(t_us);
  const double now = static_cast<double>(t_us) * rate_ / 1e6;
  if (final) {
    const auto until = static_cast<uint64_t>(std::ceil(now));
    if (card_filter_ == CardFilter::modern) resampler::hold_until(until);
    place_steps(std::max(now, static_cast<double>(until) + W));
    emit(until, out);
    return;
  }
  const double last = now - W;
  if (last <= static_cast<double>(emitted_)) return;
  place_steps(now);
  emit(static_cast<uint64_t>(std::floor(last)), out);
}

std::vector<int16_t> piece_;

}  // namespace

void mix(uint64_t t_us, const Sink& sink, bool final) {
  // From the time of the first sample not yet emitted, a piece at a time.
  auto at = static_cast<uint64_t>(static_cast<double>(emitted_) * 1e6 / rate_);
  for (;;) {
    at = at + piece_us < t_us ? at + piece_us : t_us;
    piece_.clear();
    mix_piece(at, piece_, final && at == t_us);
    if (!piece_.empty() && !sink(piece_)) break;
    if (at == t_us) break;
  }
}

void mix(uint64_t t_us, std::vector<int16_t>& out, bool final) {
  mix(
      t_us,
      [&](std::span<const int16_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
      },
      final);
}

void render_until(uint64_t t_us, const Sink& sink) {
  const auto changes = pit::take_speaker_changes();
  feed_speaker(changes);
  mix(t_us, sink);
}

void render_until(uint64_t t_us, std::vector<int16_t>& out) {
  const auto changes = pit::take_speaker_changes();
  feed_speaker(changes);
  mix(t_us, out);
}

void finish(uint64_t t_us, const Sink& sink) {
  const auto changes = pit::take_speaker_changes();
  feed_speaker(changes);
  mix(t_us, sink, true);
}

void finish(uint64_t t_us, std::vector<int16_t>& out) {
  const auto changes = pit::take_speaker_changes();
  feed_speaker(changes);
  mix(t_us, out, true);
}

}  // namespace platform::mixer
