// Real time: the demo in an SDL2 window with the host's keyboard and audio device.
#pragma once

#include "frontend/common/options.h"

namespace sdl_frontend {

// Runs the program in a window; returns its exit code (1 when no window can be opened).
int run(const frontend::Options& options);

}  // namespace sdl_frontend
