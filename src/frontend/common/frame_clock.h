// The screen's refreshes on the program's clock: the mode's 70.086 Hz counted from the start.
//
// Both hosts number their pictures by it, so that blink and cursor stand in the same phase at the
// same moment in the window and in a headless snapshot.
#pragma once

#include <cstdint>

namespace frontend {

// The number of the refresh under way at t_us (0 from the start until the first has passed).
uint64_t frame_at(uint64_t t_us);

// When refresh n begins: the first microsecond t with frame_at(t) == n.
uint64_t frame_start_us(uint64_t n);

}  // namespace frontend
