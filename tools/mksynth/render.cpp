#include "render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace synth {

namespace {

constexpr double two_pi = 2 * std::numbers::pi;
constexpr double ln_1000 = 6.907755278982137;  // a fall of 60 dB
constexpr double tail_factor = 1.2;            // envelopes end 72 dB down

// The PolyBLEP residual: what turns a naive step into a band-limited one over the two samples
// around it. t is the phase (0..1), dt the phase step per sample.
double blep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1;
  }
  if (t > 1 - dt) {
    t = (t - 1) / dt;
    return t * t + t + t + 1;
  }
  return 0;
}

struct Oscillator {
  double phase = 0;
  double tri = -1;  // the triangle, integrated from the square

  double next(Shape shape, double dt, double width) {
    double v = 0;
    switch (shape) {
      case Shape::sine: v = std::sin(two_pi * phase); break;
      case Shape::saw: v = 2 * phase - 1 - blep(phase, dt); break;
      case Shape::square:
      case Shape::triangle: {
        const double w = shape == Shape::triangle ? 0.5 : width;
        double sq = phase < w ? 1.0 : -1.0;
        sq += blep(phase, dt);
        sq -= blep(std::fmod(phase + 1 - w, 1.0), dt);
        if (shape == Shape::square) {
          // Less its mean, 2 w - 1: a narrow pulse carries no DC, which its envelope would
          // otherwise shape into a subsonic swell.
          v = sq - (2 * w - 1);
        } else {
          // A square of amplitude 1 integrated over half a period at 4 dt a sample rises by 2;
          // the slight leak keeps the level from drifting when the pitch moves.
          tri = tri * 0.9999 + 4 * dt * sq;
          v = tri;
        }
        break;
      }
      case Shape::noise: break;
    }
    phase += dt;
    if (phase >= 1) phase -= std::floor(phase);
    return v;
  }
};

// A state-variable filter in its trapezoidal form: stable while the cutoff moves.
struct Filter {
  double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;

  void tune(double cutoff_hz, double q, double fs) {
    const double g = std::tan(std::numbers::pi * std::clamp(cutoff_hz, 20.0, 0.45 * fs) / fs);
    k = 1 / q;
    a1 = 1 / (1 + g * (g + k));
    a2 = g * a1;
    a3 = g * a2;
  }
  double next(double v0, FilterMode mode) {
    const double v3 = v0 - ic2;
    const double v1 = a1 * ic1 + a2 * v3;
    const double v2 = ic2 + a2 * ic1 + a3 * v3;
    ic1 = 2 * v1 - ic1;
    ic2 = 2 * v2 - ic2;
    switch (mode) {
      case FilterMode::lowpass: return v2;
      case FilterMode::bandpass: return v1;
      case FilterMode::highpass: return v0 - k * v1 - v2;
      case FilterMode::none: break;
    }
    return v0;
  }
};

double note_hz(double semitones) { return 440.0 * std::exp2((semitones - 69) / 12); }

// How long a voice sounds after its gate closes, in seconds.
double release_tail_s(const Instrument& ins) { return ins.release_ms * tail_factor / 1000; }

double echo_tail_s(const Instrument& ins) {
  if (ins.echo_mix <= 0) return 0;
  const double repeats =
      ins.echo_feedback > 0 ? std::ceil(-ln_1000 / std::log(ins.echo_feedback)) + 1 : 1;
  return repeats * ins.echo_ms / 1000;
}

// One started cell: its notes from `start` (samples at the rendering rate) for `gate` samples,
// then its release, added into `bus`.
void render_voice(const Instrument& ins, const Event& e, std::size_t start, double gate, double fs,
                  uint64_t seed, std::vector<float>& bus) {
  Random noise(seed);
  const std::size_t voices = ins.arpeggio_hz > 0 ? 1 : e.notes.size();
  const int unison = ins.detune_cents > 0 ? 2 : 1;
  std::vector<Oscillator> osc(voices * static_cast<std::size_t>(unison));
  const double gain = ins.volume * e.velocity / std::sqrt(static_cast<double>(osc.size()));
  const double attack = ins.attack_ms / 1000 * fs, decay = ins.decay_ms / 1000 * fs;
  const double release = ins.release_ms / 1000 * fs;
  double end = gate + release * tail_factor;
  if (ins.sustain == 0) end = std::min(end, attack + decay * tail_factor);
  Filter filter;
  double at_gate = -1;  // the envelope's level when the gate closed
  for (std::size_t n = 0; n < static_cast<std::size_t>(end) && start + n < bus.size(); ++n) {
    const double t = static_cast<double>(n);
    const double seconds = t / fs;
    double env = t < attack
                     ? t / attack
                     : ins.sustain + (1 - ins.sustain) * std::exp(-ln_1000 * (t - attack) / decay);
    if (t >= gate) {
      if (at_gate < 0) at_gate = env;
      env = at_gate * std::exp(-ln_1000 * (t - gate) / release);
    }
    double bend =
        ins.pitch_semitones * std::exp(-seconds * 1000 / ins.pitch_ms) + ins.slide * seconds;
    if (ins.vibrato_cents > 0) {
      const double depth =
          std::clamp((seconds * 1000 - ins.vibrato_delay_ms) / 200, 0.0, 1.0) * ins.vibrato_cents;
      bend += depth / 100 * std::sin(two_pi * ins.vibrato_hz * seconds);
    }
    double v = 0;
    if (ins.shape != Shape::noise) {
      for (std::size_t i = 0; i < voices; ++i) {
        const int note =
            ins.arpeggio_hz > 0
                ? e.notes[static_cast<std::size_t>(seconds * ins.arpeggio_hz) % e.notes.size()]
                : e.notes[i];
        for (int u = 0; u < unison; ++u) {
          const double cents = unison == 1 ? 0 : (u == 0 ? -1 : 1) * ins.detune_cents;
          const double dt = std::min(note_hz(note + bend + cents / 100) / fs, 0.45);
          v += osc[i * static_cast<std::size_t>(unison) + static_cast<std::size_t>(u)].next(
              ins.shape, dt, ins.width);
        }
      }
    }
    if (ins.shape == Shape::noise || ins.noise > 0) {
      const double white = 2 * noise.uniform() - 1;
      v = ins.shape == Shape::noise ? white : (1 - ins.noise) * v + ins.noise * white;
    }
    if (ins.filter != FilterMode::none) {
      if (n % 8 == 0)
        filter.tune(ins.cutoff_hz * std::exp2(ins.filter_env_octaves * env + ins.sweep * seconds),
                    ins.resonance, fs);
      v = filter.next(v, ins.filter);
    }
    bus[start + n] += static_cast<float>(v * env * gain);
  }
}

void add_echo(const Instrument& ins, double fs, std::vector<float>& bus) {
  if (ins.echo_mix <= 0) return;
  const auto delay = static_cast<std::size_t>(std::lround(ins.echo_ms / 1000 * fs));
  std::vector<float> wet(bus.size(), 0.0f);
  for (std::size_t n = delay; n < bus.size(); ++n)
    wet[n] = bus[n - delay] + static_cast<float>(ins.echo_feedback) * wet[n - delay];
  for (std::size_t n = 0; n < bus.size(); ++n) bus[n] += static_cast<float>(ins.echo_mix) * wet[n];
}

// The DC blocker on the sound at the file's rate: a fourth-order Butterworth high-pass (two
// biquads, bilinear transform), so that what lies below the lowest note (an envelope's or a noise's
// slow drift, the start of a low note) does not reach the file: 30 Hz is 3 dB down, 15 Hz 24 dB,
// while the kick's 65 Hz passes whole.
constexpr double dc_corner_hz = 35;

void high_pass(std::vector<double>& sound, double rate, double q) {
  const double w0 = two_pi * dc_corner_hz / rate;
  const double alpha = std::sin(w0) / (2 * q), c = std::cos(w0), a0 = 1 + alpha;
  const double b0 = (1 + c) / 2 / a0, b1 = -(1 + c) / a0, b2 = b0;
  const double a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
  double z1 = 0, z2 = 0;
  for (double& x : sound) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    x = y;
  }
}

// A loop is filtered twice round and its second pass kept: the filter's settled state at its
// start, so the ends still meet.
void block_dc(std::vector<double>& sound, double rate, bool circular) {
  std::vector<double> twice = sound;
  if (circular) twice.insert(twice.end(), sound.begin(), sound.end());
  for (const double q : {0.54119610, 1.30656296}) high_pass(twice, rate, q);
  sound.assign(twice.end() - static_cast<std::ptrdiff_t>(sound.size()), twice.end());
}

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The decimating low-pass: passband to 0.45 of the output rate, stopband from its Nyquist
// frequency, 80 dB.
std::vector<double> lowpass_kernel() {
  constexpr double pass = 0.45, stop = 0.50, attenuation_db = 80;
  const double fc = (pass + stop) / 2 / oversampling;  // cycles per input sample
  const double width = (stop - pass) / oversampling;
  const double beta = 0.1102 * (attenuation_db - 8.7);
  int taps = static_cast<int>(std::ceil((attenuation_db - 7.95) / (2.285 * two_pi * width)));
  taps |= 1;
  std::vector<double> h(static_cast<std::size_t>(taps));
  const double mid = (taps - 1) / 2.0;
  double sum = 0;
  for (int i = 0; i < taps; ++i) {
    const double x = i - mid;
    const double sinc = x == 0 ? 2 * fc : std::sin(two_pi * fc * x) / (std::numbers::pi * x);
    const double r = x / mid;
    h[static_cast<std::size_t>(i)] =
        sinc * bessel_i0(beta * std::sqrt(1 - r * r)) / bessel_i0(beta);
    sum += h[static_cast<std::size_t>(i)];
  }
  for (double& v : h) v /= sum;
  return h;
}

// Every oversampling-th sample of the low-passed mix, centred on the kernel so nothing is late.
// A loop's mix wraps round; a one-shot's is silent outside.
std::vector<double> decimate(const std::vector<float>& mix, std::size_t first, std::size_t length,
                             std::size_t outputs, bool circular) {
  const std::vector<double> h = lowpass_kernel();
  const auto half = static_cast<std::ptrdiff_t>(h.size() / 2);
  const auto len = static_cast<std::ptrdiff_t>(length);
  std::vector<double> out(outputs);
  for (std::size_t m = 0; m < outputs; ++m) {
    const auto centre = static_cast<std::ptrdiff_t>(m) * oversampling;
    double acc = 0;
    for (std::size_t k = 0; k < h.size(); ++k) {
      std::ptrdiff_t i = centre + static_cast<std::ptrdiff_t>(k) - half;
      if (circular) {
        i = ((i % len) + len) % len;
      } else if (i < 0 || i >= len) {
        continue;
      }
      acc += h[k] * mix[first + static_cast<std::size_t>(i)];
    }
    out[m] = acc;
  }
  return out;
}

// The gain of a look-ahead limiter that holds the sound's peaks at most crest_db above its RMS
// level: each sample's gain is the least that any sample of the next `ahead` needs, released back
// towards 1 over 60 ms, then averaged over `ahead` samples so that it never steps (the average
// still covers every peak, whose need all the samples before it within reach took on). A loop's
// gain wraps round its ends.
std::vector<double> limiter_gain(const std::vector<double>& sound, double crest_db, double rate,
                                 bool circular) {
  const std::size_t n = sound.size();
  std::vector<double> gain(n, 1.0);
  if (crest_db <= 0 || n == 0) return gain;
  double sum = 0;
  for (double v : sound) sum += v * v;
  const double threshold = std::sqrt(sum / static_cast<double>(n)) * std::pow(10.0, crest_db / 20);
  const auto ahead = static_cast<std::size_t>(std::max(1.0, std::round(0.0015 * rate)));
  const double release = std::exp(-1 / (0.06 * rate));
  const auto at = [&](std::size_t i) { return circular ? i % n : std::min(i, n - 1); };
  std::vector<double> need(n);
  for (std::size_t i = 0; i < n; ++i)
    need[i] = std::abs(sound[i]) > threshold ? threshold / std::abs(sound[i]) : 1.0;
  // Held and released: a loop goes round twice and keeps the second pass.
  std::vector<double> held(n, 1.0);
  double g = 1;
  for (std::size_t pass = 0; pass < (circular ? 2u : 1u); ++pass) {
    for (std::size_t i = 0; i < n; ++i) {
      double m = 1;
      for (std::size_t k = 0; k <= ahead && (circular || i + k < n); ++k)
        m = std::min(m, need[at(i + k)]);
      g = std::min(m, release * g + (1 - release));
      held[i] = g;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    double total = 0;
    std::size_t count = 0;
    for (std::size_t k = 0; k < ahead && (circular || k <= i); ++k, ++count)
      total += held[circular ? (i + n - k) % n : i - k];
    gain[i] = total / static_cast<double>(count);
  }
  return gain;
}

}  // namespace

std::vector<double> render(const Score& score, int solo) {
  const double fs = score.rate_hz * oversampling;
  const double step = score.step_samples() * oversampling;
  const auto loop_len = static_cast<std::size_t>(score.length) * oversampling;

  // The cells of the order, laid out in time at the rendering rate.
  struct Placed {
    const Event* event;
    double start;
    double gate;
  };
  std::vector<Placed> placed;
  int offset = 0;
  for (int p : score.order) {
    const Pattern& pattern = score.patterns[static_cast<std::size_t>(p)];
    for (const Event& e : pattern.events)
      placed.push_back({&e, (offset + e.step) * step, e.length * step});
    offset += pattern.steps;
  }

  // A loop is played twice and its second pass kept; a one-shot runs until its last tail ends.
  const int passes = score.loop ? 2 : 1;
  std::size_t total = static_cast<std::size_t>(passes) * loop_len;
  if (!score.loop) {
    double last = 0;
    for (const Placed& c : placed) {
      const Instrument& ins = score.instruments[static_cast<std::size_t>(c.event->instrument)];
      last = std::max(last, c.start + c.gate + (release_tail_s(ins) + echo_tail_s(ins)) * fs);
    }
    total = static_cast<std::size_t>(std::ceil(last)) + 1;
  }

  std::vector<float> mix(total, 0.0f);
  std::vector<float> alone(solo >= 0 ? total : 0, 0.0f);
  uint64_t voice_seed = score.seed * 0x100000001B3ull;
  for (std::size_t i = 0; i < score.instruments.size(); ++i) {
    const Instrument& ins = score.instruments[i];
    std::vector<float> bus(total, 0.0f);
    for (int pass = 0; pass < passes; ++pass) {
      for (const Placed& c : placed) {
        if (static_cast<std::size_t>(c.event->instrument) != i) continue;
        const double start =
            c.start + static_cast<double>(static_cast<std::size_t>(pass) * loop_len);
        render_voice(ins, *c.event, static_cast<std::size_t>(std::lround(start)), c.gate, fs,
                     ++voice_seed, bus);
      }
    }
    add_echo(ins, fs, bus);
    for (std::size_t n = 0; n < total; ++n) mix[n] += bus[n];
    if (static_cast<int>(i) == solo) alone = bus;
  }
  const auto to_file_rate = [&](const std::vector<float>& m) {
    return score.loop ? decimate(m, loop_len, loop_len, score.length, true)
                      : decimate(m, 0, total, total / oversampling, false);
  };
  std::vector<double> out = to_file_rate(mix);
  const std::vector<double> limiting = limiter_gain(out, score.crest_db, score.rate_hz, score.loop);
  for (std::size_t n = 0; n < out.size(); ++n) out[n] *= limiting[n];
  block_dc(out, score.rate_hz, score.loop);

  double peak = 0;
  for (double v : out) peak = std::max(peak, std::abs(v));
  const double gain = peak > 0 ? std::pow(10.0, score.peak_db / 20) / peak : 1.0;
  for (double& v : out) v *= gain;
  // The one instrument, at the level it has in the whole, cut where the whole is cut.
  std::vector<double> whole;
  if (solo >= 0) {
    whole = std::move(out);
    out = to_file_rate(alone);
    for (std::size_t n = 0; n < out.size(); ++n) out[n] *= limiting[n];
    block_dc(out, score.rate_hz, score.loop);
    for (double& v : out) v *= gain;
  }

  if (!score.loop) {
    // Cut where the sound has died 66 dB below full scale and fade the last 20 ms to nothing.
    const std::vector<double>& measured = solo >= 0 ? whole : out;
    std::size_t end = measured.size();
    while (end > 0 && std::abs(measured[end - 1]) < 5e-4) --end;
    const auto fade = static_cast<std::size_t>(score.rate_hz * 0.02);
    for (std::size_t n = 0; n < fade && n < end; ++n)
      out[end - 1 - n] *= static_cast<double>(n) / static_cast<double>(fade);
    out.resize(end);
    out.push_back(0.0);  // the last sample is exact silence
    // A one-shot of an exact length goes on in silence to its end.
    if (score.exact && out.size() < score.length) out.resize(score.length, 0.0);
  }
  return out;
}

std::vector<uint8_t> quantize(const std::vector<double>& sound, uint64_t seed) {
  Random dither(seed ^ 0xD1CE5EEDull);
  std::vector<uint8_t> bytes(sound.size());
  for (std::size_t n = 0; n < sound.size(); ++n) {
    // Two uniform numbers' difference: triangular over +-1 step, which leaves the rounding's
    // error as plain noise, not distortion that follows the music.
    const double d = dither.uniform() - dither.uniform();
    const double v = sound[n] == 0 ? 128 : 128 + sound[n] * 127 + d;
    const long q = std::lround(v);
    if (q < 0 || q > 255) throw std::logic_error("a sample does not fit in 8 bits");
    bytes[n] = static_cast<uint8_t>(q);
  }
  return bytes;
}

std::vector<uint8_t> render_file(const Score& score) {
  std::vector<uint8_t> bytes = quantize(render(score), score.seed);
  if (score.loop ? bytes.size() != score.length : bytes.size() > score.length) {
    std::ostringstream s;
    s << score.file << ":" << score.length_line << ": the sound lasts " << bytes.size()
      << " samples, "
      << (score.loop    ? "the loop must last "
          : score.exact ? "more than the length of "
                        : "more than the limit of ")
      << score.length;
    throw ScoreError(s.str());
  }
  return bytes;
}

}  // namespace synth
