// The window's cost of showing one frame: conversion, scaling and hand-over to the display
// server, per filter (needs a display: run under Xvfb). Also the scaling alone, and the speaker's
// synthesis.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/common/scaler.h"
#include "frontend/sdl/display.h"
#include "frontend/sdl/machine_view.h"
#include "graphics/mcga400.h"
#include "machine_setup.h"
#include "platform/machine.h"
#include "platform/mixer.h"
#include "platform/render.h"
#include "platform/vga.h"
#include "present_loop.h"

namespace {

// Opens the benchmark's window. A display server that resets when its last client leaves (Xvfb
// without -noreset) refuses connections for a moment after the last run's window has closed
// (SDL then falls back on drawing into memory): a few tries a little apart.
bool open_window(sdl_frontend::Display& display, frontend::Filter filter, std::string& error) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (display.open(false, filter, error)) return true;
    SDL_Delay(100);
  }
  return false;
}

// args: filter (0 sharp, 1 nearest, 2 linear), text mode, one row changed
void BM_PresentFrame(benchmark::State& state) {
  const auto filter = static_cast<frontend::Filter>(state.range(0));
  platform::power_on(platform::Settings{});
  if (!state.range(1)) bench::fill_graphics_planes();
  sdl_frontend::Display display;
  std::string error;
  if (!open_window(display, filter, error)) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  bench::present_changing_frames(state, display);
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
    platform::mixer::reset(platform::mixer::default_rate_hz);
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
  frontend::Scaler scaler;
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

// The inspector at one refresh, in memory: the machine read, then drawn for a 960 x 720 window
// and put over the picture. arg: what changed since the last refresh (0 nothing, 1 a plane's
// byte and a colour, as in the frame loop).
void BM_Inspector(benchmark::State& state) {
  bench::fill_graphics_planes();
  sdl_frontend::InspectorState machine;
  sdl_frontend::InspectorView view;
  std::vector<uint32_t> window(960 * 720);
  uint64_t refresh = 0;
  for (auto _ : state) {
    if (state.range(0)) {
      platform::vga::plane(static_cast<int>(refresh & 3))[(refresh * 97) % 64000] ^= 0x55;
      platform::vga::set_dac(static_cast<uint8_t>(refresh),
                             {static_cast<uint8_t>(refresh & 63), 0, 0});
    }
    const sdl_frontend::Palette before = machine.dac;
    sdl_frontend::gather(machine, ++refresh, 0);
    const sdl_frontend::OverlayImage& image = view.draw(machine, before, 960, 720);
    sdl_frontend::blend_overlay(image, window.data(), 960, 960, 720);
    benchmark::DoNotOptimize(window.data());
  }
}
BENCHMARK(BM_Inspector)->Arg(0)->Arg(1)->ArgName("changed")->Unit(benchmark::kMicrosecond);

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
  sdl_frontend::VideoReplays replays(options);
  sdl_frontend::RealTimeHost realtime(options, display, audio, nullptr, replays);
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

#include <array>
#include <atomic>

#include "platform/ports.h"

namespace {

// What the sound server plays, heard back from its monitor (the default recording source when
// the only output is a null sink): for each buffer the monotonic time it arrived and where in
// it the first loud sample stands.
struct Heard {
  static constexpr size_t capacity = 1 << 16;
  struct Buffer {
    int64_t arrived_us = 0;
    int loud_at = -1;  // the first sample above the threshold, -1: none
    int samples = 0;
  };
  std::array<Buffer, capacity> buffers{};
  std::atomic<size_t> count{0};
  timespec origin{};
};

void heard(void* self, Uint8* stream, int bytes) {
  auto& h = *static_cast<Heard*>(self);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto* s = reinterpret_cast<const int16_t*>(stream);
  const int n = bytes / 2;
  Heard::Buffer b;
  b.arrived_us =
      (now.tv_sec - h.origin.tv_sec) * 1000000LL + (now.tv_nsec - h.origin.tv_nsec) / 1000;
  b.samples = n;
  for (int i = 0; i < n; ++i)
    if (s[i] > 3000 || s[i] < -3000) {
      b.loud_at = i;
      break;
    }
  const size_t k = h.count.load(std::memory_order_relaxed);
  if (k < Heard::capacity) {
    h.buffers[k] = b;
    h.count.store(k + 1, std::memory_order_release);
  }
}

// How far the sound lags the picture on the device path: a beep is switched on with a change of
// colour, in the window with the sound device, as the demo's typewriter does with its clicks;
// the beep's start is found in what the sound server plays (its monitor, recorded with a short
// buffer) and set against the time the picture with the new colour was handed to the display.
// Counters: median and worst lag in milliseconds over the beeps (the recording's own latency
// counts in: the true lag is a little less). Run under Xvfb with PulseAudio and a null sink.
void BM_SoundLag(benchmark::State& state) {
  platform::power_on(platform::Settings{});
  frontend::Options options;
  sdl_frontend::Display display;
  sdl_frontend::AudioOut audio;
  std::string error;
  if (!open_window(display, frontend::Filter::sharp, error) ||
      !audio.open(platform::mixer::default_rate_hz, error)) {
    state.SkipWithError(("no window or sound device: " + error).c_str());
    return;
  }
  platform::mixer::reset(audio.rate());
  static Heard h;
  h.count = 0;
  SDL_AudioSpec want{}, have{};
  want.freq = static_cast<int>(audio.rate());
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 64;
  want.callback = &heard;
  want.userdata = &h;
  // The recorder is SDL's, whether the window plays through SDL or the server's own stream.
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  const SDL_AudioDeviceID recorder = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
  if (recorder == 0) {
    state.SkipWithError((std::string("no recording source: ") + SDL_GetError()).c_str());
    return;
  }
  if (!audio.run_device(3000)) {
    state.SkipWithError("the sound device does not start");
    SDL_CloseAudioDevice(recorder);
    return;
  }
  sdl_frontend::VideoReplays replays(options);
  sdl_frontend::RealTimeHost realtime(options, display, audio, nullptr, replays);
  h.origin = realtime.clock_origin();
  host::install(&realtime);  // the device plays from the host's clock origin on
  SDL_PauseAudioDevice(recorder, 0);
  std::vector<double> lags;
  for (auto _ : state) {
    for (int beep = 0; beep < 20; ++beep) {
      platform::console::DELAY(250);
      const size_t from = h.count.load(std::memory_order_acquire);
      // Colour 0 (the text screen's background) and the tone change together.
      platform::ports::out8(0x3C8, 0);
      for (const uint8_t c : {uint8_t(beep % 2 ? 0 : 63), uint8_t(20), uint8_t(0)})
        platform::ports::out8(0x3C9, c);
      const uint64_t changed_at = realtime.now_us();
      platform::console::SOUND(1000);
      // The first picture taken after the change, when it is shown.
      uint64_t shown_at = 0;
      for (int waited = 0; waited < 300 && shown_at == 0; waited += 5) {
        platform::console::DELAY(5);
        if (realtime.last_present_taken_us() >= changed_at) shown_at = realtime.last_present_us();
      }
      platform::console::NOSOUND();
      platform::console::DELAY(200);
      if (shown_at == 0) continue;  // no picture in time: nothing to set it against
      const size_t to = h.count.load(std::memory_order_acquire);
      for (size_t k = from; k < to; ++k) {
        const Heard::Buffer& b = h.buffers[k];
        if (b.loud_at < 0) continue;
        const double onset_us = static_cast<double>(b.arrived_us) -
                                (b.samples - b.loud_at) * 1e6 / static_cast<double>(have.freq);
        lags.push_back((onset_us - static_cast<double>(shown_at)) / 1000);
        break;
      }
    }
  }
  SDL_CloseAudioDevice(recorder);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  host::install(nullptr);
  audio.close();
  display.close();
  if (lags.empty()) {
    state.SkipWithError("no beep heard back");
    return;
  }
  std::sort(lags.begin(), lags.end());
  state.counters["median_lag_ms"] = lags[lags.size() / 2];
  state.counters["worst_lag_ms"] = lags.back();
  state.counters["beeps"] = static_cast<double>(lags.size());
}
BENCHMARK(BM_SoundLag)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
