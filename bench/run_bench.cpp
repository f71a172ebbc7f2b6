// Whole headless runs: what a minute of the frame loop costs in processor time.
#include <benchmark/benchmark.h>

#include <ctime>

#include "frontend/common/options.h"
#include "frontend/headless/headless.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double run_until(double seconds) {
  frontend::Options o;
  o.headless = true;
  o.data_dir = OLF_DATA_DIR;
  o.until_us = static_cast<uint64_t>(seconds * 1e6);
  const double before = cpu_seconds();
  headless::run(o);
  return cpu_seconds() - before;
}

// The intro (with the countdown) ends about 30 s into a run; the minute after it is frame loop
// alone.
constexpr double intro_end_s = 32.0;

void BM_OneMinuteOfFrameLoop(benchmark::State& state) {
  for (auto _ : state) {
    const double intro = run_until(intro_end_s);
    const double whole = run_until(intro_end_s + 60.0);
    state.counters["loop_cpu_s"] = whole - intro;
    state.counters["intro_cpu_s"] = intro;
  }
}
BENCHMARK(BM_OneMinuteOfFrameLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
