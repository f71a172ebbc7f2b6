// The program's clock and its yield points.
//
// In a window the clock is the monotonic clock; headless it is virtual and moves only here.
// Every wait and every poll passes through these calls, and there the host takes its input,
// brings the sound up to the clock and shows a frame when one is due.
#pragma once

#include <cstdint>

namespace platform::clock {

// Microseconds since the program started.
uint64_t now_us();

// Lets time pass until the absolute time t_us (no-op if already past).
void wait_until(uint64_t t_us);
inline void wait_us(uint64_t us) { wait_until(now_us() + us); }

// A poll: the keyboard, the status word or the time of day looked at once in a busy loop.
void poll();

// The program waits for a key and none is there: one look, costing cost_us.
void wait_for_key(uint64_t cost_us);

// A poll of the time of day by the start-up calibration loop (costs what one pass of it costs).
void poll_time_of_day();

}  // namespace platform::clock
