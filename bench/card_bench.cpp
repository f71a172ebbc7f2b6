// The sound card's cost: a second of its sound resampled and mixed (both filters), and a whole
// headless run with the card against real time.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/script.h"
#include "frontend/headless/headless.h"
#include "host/host.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/mixer.h"
#include "sound/ct_voice.h"

namespace {

using namespace platform;

// A music half of 64000 samples at 10 kHz, played and mixed at 48 kHz, 5 ms of it at a time as
// the window's host does: the counter says what one second of sound costs.
void BM_CardSecondOfSound(benchmark::State& state) {
  const auto filter = state.range(0) ? mixer::CardFilter::authentic : mixer::CardFilter::modern;
  host::install(nullptr);
  Settings s;
  s.data_dir = OLF_DATA_DIR;
  power_on(s);
  ct_voice::unit_start();
  ct_voice::INIT_SB();
  ct_voice::SPEAKER(ct_voice::SPEAKER_ON);
  const uint32_t at = 0x40000;
  const uint8_t header[] = {1, 0x02, 0xFA, 0, 156, 0};  // 64000 samples + 2
  for (uint32_t i = 0; i < 6; ++i) memory::poke(at + i, header[i]);
  for (uint32_t i = 0; i < 64000; ++i)
    memory::poke(at + 6 + i, static_cast<uint8_t>(128 + (i * 7 % 61)));
  memory::poke(at + 6 + 64000, 0);
  mixer::set_card_filter(filter);
  mixer::reset(mixer::default_rate_hz);
  std::vector<int16_t> out;
  uint64_t seconds = 0;
  for (auto _ : state) {
    ct_voice::PLAYSAMPLE(normalised(at));
    for (int step = 0; step < 200; ++step) {  // one second
      clock::wait_us(5000);
      out.clear();
      mixer::render_until(clock::now_us(), out);
      benchmark::DoNotOptimize(out.data());
    }
    ++seconds;
  }
  state.counters["per_second_of_sound"] = benchmark::Counter(
      static_cast<double>(seconds), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  mixer::set_card_filter(mixer::CardFilter::modern);
}
BENCHMARK(BM_CardSecondOfSound)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"authentic"})
    ->Unit(benchmark::kMicrosecond);

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A whole run with the card found and the music on, to the end picture and a key: 66 s of the
// program's time, without and with --wav; the counter is how many times faster than real time
// it ran (wanted: 300 or more).
void BM_WholeRunWithTheCard(benchmark::State& state) {
  frontend::Options o;
  o.headless = true;
  o.data_dir = OLF_DATA_DIR;
  if (state.range(0)) o.wav = std::filesystem::temp_directory_path() / "olf-bench-run.wav";
  std::string error;
  frontend::parse_key_script("60:Esc,66:x", o.keys, error);
  double cpu = 0;
  for (auto _ : state) {
    const double before = cpu_seconds();
    headless::run(o);
    cpu = cpu_seconds() - before;
  }
  state.counters["times_real_time"] = 66.0 / cpu;
  if (o.wav) std::filesystem::remove(*o.wav);
}
BENCHMARK(BM_WholeRunWithTheCard)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"wav"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
