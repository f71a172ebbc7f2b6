// The star field's share of one frame of the frame loop: two SCROLL_STARS calls, on an empty page
// and on a page with pictures in the places the demo draws them.
#include <benchmark/benchmark.h>

#include <array>

#include "graphics/mcga400.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "stars/stars.h"

namespace {

std::array<uint16_t, stars::table_words> star_table;

void fill(int x1, int y1, int x2, int y2, uint8_t first_colour, int colours) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) {
      platform::vga::plane(x % 4)[static_cast<size_t>(y * 80 + x / 4)] =
          static_cast<uint8_t>(first_colour + (x + y) % colours);
    }
  }
}

void set_up(bool pictures) {
  platform::power_on(platform::Settings{});
  mcga400::unit_start();
  mcga400::INITGRAPH();
  stars::unit_start();
  stars::SEED_STARS(star_table.data());
  stars::INIT_STARS(star_table.data());
  if (pictures) {
    fill(53, 15, 267, 84, 100, 64);  // the title block
    for (int line = 0; line < 20; ++line) {
      fill(40, 105 + 10 * line, 295, 112 + 10 * line, 200, 8);  // lines of page text
    }
    fill(10, 320, 300, 364, 1, 10);   // the logo
    fill(128, 380, 191, 387, 14, 1);  // the notes line
  }
}

void frame_star_work(benchmark::State& state, bool pictures) {
  set_up(pictures);
  for (auto _ : state) {
    stars::SCROLL_STARS();
    stars::SCROLL_STARS();
  }
  state.SetLabel("one frame: two calls");
}

void BM_StarsFrameEmptyPage(benchmark::State& state) { frame_star_work(state, false); }
void BM_StarsFrameWithPictures(benchmark::State& state) { frame_star_work(state, true); }

}  // namespace

BENCHMARK(BM_StarsFrameEmptyPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StarsFrameWithPictures)->Unit(benchmark::kMicrosecond);
