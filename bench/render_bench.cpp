// The cost of turning the video state into a picture.
#include <benchmark/benchmark.h>

#include <vector>

#include "graphics/mcga400.h"
#include "machine_setup.h"
#include "platform/machine.h"
#include "platform/render.h"
#include "platform/vga.h"

namespace {

void prepare_graphics() {
  bench::fill_graphics_planes();
  mcga400::SETVISUALPAGE(31920);  // a start address that wraps inside the window
}

// One 320 x 400 frame from the planes to 32-bit pixels: capture and conversion.
void BM_GraphicsFrameToArgb(benchmark::State& state) {
  prepare_graphics();
  platform::render::Frame frame;
  std::vector<uint32_t> argb(320 * 400);
  for (auto _ : state) {
    platform::render::capture(frame, 0);
    platform::render::to_argb(frame, argb);
    benchmark::DoNotOptimize(argb.data());
  }
  state.SetItemsProcessed(state.iterations() * 320 * 400);
}
BENCHMARK(BM_GraphicsFrameToArgb)->Unit(benchmark::kMicrosecond);

// The same in the window's single pass from the planes.
void BM_GraphicsFrameDirectToArgb(benchmark::State& state) {
  prepare_graphics();
  platform::render::ArgbFrame frame;
  for (auto _ : state) {
    platform::render::capture_argb(frame, 0);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 320 * 400);
}
BENCHMARK(BM_GraphicsFrameDirectToArgb)->Unit(benchmark::kMicrosecond);

void BM_TextFrameToArgb(benchmark::State& state) {
  platform::power_on(platform::Settings{});
  platform::render::Frame frame;
  std::vector<uint32_t> argb(720 * 400);
  for (auto _ : state) {
    platform::render::capture(frame, 0);
    platform::render::to_argb(frame, argb);
    benchmark::DoNotOptimize(argb.data());
  }
  state.SetItemsProcessed(state.iterations() * 720 * 400);
}
BENCHMARK(BM_TextFrameToArgb)->Unit(benchmark::kMicrosecond);

}  // namespace
