// The window's cost of showing one frame: conversion, scaling and hand-over to the display
// server, per filter (needs a display: run under Xvfb). Also the scaling alone, and the speaker's
// synthesis.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/sdl/display.h"
#include "graphics/mcga400.h"
#include "machine_setup.h"
#include "platform/machine.h"
#include "platform/mixer.h"
#include "platform/render.h"
#include "platform/vga.h"

namespace {

// args: filter (0 sharp, 1 nearest, 2 linear), text mode, one row changed
void BM_PresentFrame(benchmark::State& state) {
  const auto filter = static_cast<frontend::Filter>(state.range(0));
  platform::power_on(platform::Settings{});
  if (!state.range(1)) bench::fill_graphics_planes();
  sdl_frontend::Display display;
  std::string error;
  if (!display.open(false, filter, error)) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  platform::render::Frame frame;
  uint64_t n = 0;
  for (auto _ : state) {
    SDL_PumpEvents();
    platform::render::capture(frame, n++);
    // A changed picture every time: every row of it (as the stars and the palette cycling
    // give), or one row (as the typewriter gives).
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
                 " to 960x720, " + (state.range(2) ? "one row changed" : "all changed"));
  display.close();
  SDL_Quit();
}
BENCHMARK(BM_PresentFrame)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"filter", "text", "row"})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

// One second of the typewriter's clicks and a tone, rendered at 48 kHz.
void BM_SpeakerSecond(benchmark::State& state) {
  std::vector<platform::pit::SpeakerChange> changes;
  uint64_t seq = 0;
  for (uint64_t t = 0; t < 1000000; t += 60000) {
    changes.push_back({t, seq++, true, 198});
    changes.push_back({t, seq++, false, 198});
  }
  changes.push_back({500000, seq++, true, 397});
  changes.push_back({600000, seq++, false, 397});
  std::sort(changes.begin(), changes.end(), [](auto& a, auto& b) { return a.t_us < b.t_us; });
  std::vector<int16_t> out;
  for (auto _ : state) {
    platform::mixer::reset(48000);
    platform::mixer::feed_speaker(changes);
    out.clear();
    for (uint64_t t = 1000; t <= 1000000; t += 1000) platform::mixer::mix(t, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SpeakerSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The scaling alone, into memory: 320 x 400 graphics to 960 x 720 per filter.
void BM_ScaleGraphics(benchmark::State& state) {
  bench::fill_graphics_planes();
  platform::render::Frame frame;
  platform::render::capture(frame, 0);
  std::vector<uint32_t> out(960 * 720);
  sdl_frontend::Scaler scaler;
  for (auto _ : state) {
    scaler.scale(frame, static_cast<frontend::Filter>(state.range(0)), out.data(), 960, 720, 960);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaleGraphics)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("filter")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "frontend/sdl/audio_out.h"
#include "frontend/sdl/realtime_host.h"
#include "host/host.h"
#include "platform/console.h"

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// DELAY(ms) on the window's real-time host (no window needed): how long 1000 waits last and
// what share of a core they use. Counters: median and worst error in microseconds, cpu in %.
void BM_RealTimeDelay(benchmark::State& state) {
  const auto ms = static_cast<uint16_t>(state.range(0));
  platform::power_on(platform::Settings{});
  frontend::Options options;
  sdl_frontend::Display display;  // not opened: nothing is shown
  sdl_frontend::AudioOut audio;   // not opened: nothing is heard
  sdl_frontend::RealTimeHost realtime(options, display, audio, nullptr);
  host::install(&realtime);
  std::vector<double> errors;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    errors.clear();
    const double cpu0 = cpu_seconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      platform::console::DELAY(ms);
      const auto t1 = std::chrono::steady_clock::now();
      errors.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() - ms * 1000.0);
    }
    cpu += cpu_seconds() - cpu0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  }
  std::sort(errors.begin(), errors.end());
  state.counters["median_error_us"] = errors[errors.size() / 2];
  state.counters["worst_error_us"] = errors.back();
  state.counters["cpu_percent"] = 100 * cpu / wall;
  host::install(nullptr);
}
BENCHMARK(BM_RealTimeDelay)
    ->Arg(5)
    ->Arg(10)
    ->ArgName("ms")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
