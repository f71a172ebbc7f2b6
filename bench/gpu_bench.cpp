// The window's cost of showing one frame when the graphics card scales it (--renderer gpu):
// the changed rows converted and sent to the card, the scaling and the present. Needs a display
// with OpenGL; under Xvfb the card is Mesa's llvmpipe, on the processor, and the figure says
// only that the path runs, not what a real card costs. Skipped where no renderer can be made.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <string>

#include "frontend/sdl/display.h"
#include "machine_setup.h"
#include "platform/machine.h"
#include "platform/render.h"
#include "present_loop.h"

namespace {

// args: filter (0 sharp, 1 nearest, 2 linear), text mode, one row changed
void BM_PresentFrameGpu(benchmark::State& state) {
  const auto filter = static_cast<frontend::Filter>(state.range(0));
  platform::power_on(platform::Settings{});
  if (!state.range(1)) bench::fill_graphics_planes();
  sdl_frontend::Display display;
  std::string error;
  bool opened = false;
  // A display server that resets when its last client leaves refuses connections for a moment.
  for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
    opened = display.open(false, filter, error, frontend::Renderer::gpu);
    if (!opened) SDL_Delay(100);
  }
  if (!opened || !display.accelerated()) {
    state.SkipWithError(
        ("no renderer on the graphics card: " + (opened ? display.renderer_note() : error))
            .c_str());
    return;
  }
  bench::present_changing_frames(state, display, display.renderer_note());
  SDL_Quit();
}
BENCHMARK(BM_PresentFrameGpu)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"filter", "text", "row"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

}  // namespace
