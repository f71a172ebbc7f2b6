// The window benchmarks' frames: each iteration takes the machine's picture and changes it (every
// row of it, as the stars and the palette cycling give, or one row, as the typewriter gives)
// before the display presents it, so that every present has something to draw.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "frontend/sdl/display.h"
#include "platform/render.h"

namespace bench {

// state.range(1): text mode; state.range(2): one row changed. Labels the benchmark with both
// (and the note, where there is one), then closes the display.
inline void present_changing_frames(benchmark::State& state, sdl_frontend::Display& display,
                                    const std::string& note = {}) {
  platform::render::Frame frame;
  uint64_t n = 0;
  for (auto _ : state) {
    SDL_PumpEvents();
    platform::render::capture(frame, n++);
    const size_t w = static_cast<size_t>(frame.width);
    if (state.range(2)) {
      frame.pixels[(n * 977) % frame.pixels.size()] ^= 1;
    } else {
      for (size_t y = 0; y < static_cast<size_t>(frame.height); ++y)
        frame.pixels[y * w + (n + y) % w] ^= 1;
    }
    display.present(frame);
  }
  state.SetLabel(std::string(state.range(1) ? "text 720x400" : "graphics 320x400") +
                 " to 960x720, " + (state.range(2) ? "one row changed" : "all changed") +
                 (note.empty() ? "" : ", " + note));
  display.close();
}

}  // namespace bench
