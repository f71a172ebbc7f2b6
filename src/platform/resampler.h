// The sound card's output at the host's rate, clean: the card's converter values as one steady
// stream of samples, each as long as the block it came from says, resampled by libsamplerate
// (band-limited sinc interpolation, its ratio changed on the fly where the card's rate changes).
//
// Between chains the card holds its last value, and so does the stream, at the last rate. A
// chain starts on the stream's next sample at or after its time: at most one sample late
// (0.1 ms at 10 kHz), so that each of its samples is heard exactly once.
//
// The resampler looks a few input samples ahead (about 2 ms): the stream's output is ready up to
// that far behind the clock.
#pragma once

#include <cstdint>
#include <span>

#include "platform/card.h"

namespace platform::resampler {

// Starts afresh: output at rate_hz, nothing heard yet.
void reset(uint32_t rate_hz);

// The card's writes up to t_us, in time order. The first write starts the stream, with output
// sample first_sample (the first one not yet emitted) standing for its time.
void feed(std::span<const card::DacWrite> writes, uint64_t t_us, uint64_t first_sample);

// Whether the card has been heard at all (before that its output is silence, ready at once).
bool active();
// One past the last output sample ready.
uint64_t ready_until();
// Holds the last value on until output sample n (exclusive) is ready: the end of the sound.
void hold_until(uint64_t n);
// The output sample n (each asked once, in order), -1..1 at full scale.
float take(uint64_t n);

}  // namespace platform::resampler
