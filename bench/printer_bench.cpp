// The typewriter's and the notes fader's share of the frame loop: a whole page cycle of PRINTING
// (typing page 1, its wait and its wipe) and a whole 750-call cycle of SMALL_SCROLL.
#include <benchmark/benchmark.h>

#include "effects/notes.h"
#include "effects/palette.h"
#include "effects/printer.h"
#include "graphics/mcga400.h"
#include "logo/logo.h"
#include "platform/machine.h"
#include "shared/shared.h"

namespace {

void set_up() {
  platform::power_on(platform::Settings{});
  mcga400::unit_start();
  mcga400::INITGRAPH();
  mcga400::INITCHARPOINTER(logo::FONTTI);
  effects::palette_unit_start();
  effects::MAKEPALETTE();
  effects::printer_unit_start();
  effects::notes_unit_start();
  shared::A = 0;
}

// From the start of the run to the first reset: every call of one page's life.
void BM_PrinterPageCycle(benchmark::State& state) {
  set_up();
  int64_t calls = 0;
  for (auto _ : state) {
    effects::printer_unit_start();
    bool was_full = false;
    while (!was_full || effects::FULL) {
      effects::PRINTING();
      was_full |= effects::FULL;
      ++calls;
    }
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrinterPageCycle)->Unit(benchmark::kMillisecond);

// Only the calls that type: one page, twenty lines.
void BM_PrinterTypingPage(benchmark::State& state) {
  set_up();
  int64_t calls = 0;
  for (auto _ : state) {
    effects::printer_unit_start();
    while (!effects::FULL) {
      effects::PRINTING();
      ++calls;
    }
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrinterTypingPage)->Unit(benchmark::kMillisecond);

void BM_NotesCycle(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    for (int i = 0; i < 750; ++i) effects::SMALL_SCROLL();
  }
  state.SetItemsProcessed(state.iterations() * 750);
}
BENCHMARK(BM_NotesCycle)->Unit(benchmark::kMicrosecond);

}  // namespace
