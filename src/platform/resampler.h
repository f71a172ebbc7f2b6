// The sound card's output at the host's rate, clean: the card's converter values as one steady
// stream of samples, each as long as the block it came from says, resampled by libsoxr
// (band-limited, one fixed-ratio converter per card rate).
//
// Between chains the card holds its last value, and so does the stream, at the last rate. A
// chain starts on the stream's next sample at or after its time: at most one sample late
// (0.1 ms at 10 kHz), so that each of its samples is heard exactly once. Where the card's rate
// changes, the new rate's samples start on the next output sample (at most 21 us later at
// 48 kHz): the converter of the old rate goes on with the value the stream held there until it
// has settled, and the converter of the new rate takes the rest of the stream, less that value;
// the two outputs add up to the whole, as the resampling is linear.
//
// The converters work in blocks: the stream's output is ready a steady look_ahead_us behind the
// clock, so that it reaches the listener evenly rather than in bursts.
#pragma once

#include <cstdint>
#include <span>

#include "platform/card.h"

namespace platform::resampler {

// How far behind the stream's end its output is ready: the converters' filters and blocks.
constexpr uint64_t look_ahead_us = 18000;

// Starts afresh: output at rate_hz (the mixer's rate, never 0), nothing heard yet.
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

// A value held long enough is not converted on: the converter has settled on it, and its output
// is that value, given by whole cycles of the converter (a run of input samples exactly as long
// as a run of output samples) without the library. How many output samples from n on are such a
// steady run, with its value in v (0 if n is not in one).
uint64_t steady_run(uint64_t n, float& v);
// Where the next steady run after n begins (UINT64_MAX: none known).
uint64_t next_steady(uint64_t n);
// Takes the output samples before n at once (all of them within a steady run).
void skip_to(uint64_t n);

}  // namespace platform::resampler
