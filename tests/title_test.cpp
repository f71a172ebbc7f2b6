// The title: the stripe block, its carving into O, L and F, the outline traced round the letters
// and the fade. The outline and the order of the steps are watched from a host that looks at the
// page and the palette at every wait, as a viewer of the screen would.
#include "effects/title.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "graphics/mcga400.h"
#include "host/host.h"
#include "platform/machine.h"
#include "platform/vga.h"

namespace {

// The area the title and its outline may cover.
constexpr int area_left = 53, area_right = 267, area_top = 15, area_bottom = 84;

// A pixel of page 1, straight from the planes (no register is touched).
uint8_t page_pixel(int x, int y) {
  return platform::vga::plane(x % 4)[static_cast<size_t>(y * 80 + x / 4)];
}
void set_page_pixel(int x, int y, uint8_t colour) {
  platform::vga::plane(x % 4)[static_cast<size_t>(y * 80 + x / 4)] = colour;
}

bool is_outline(uint8_t c) { return c >= 50 && c <= 69; }
bool is_stripe(uint8_t c) { return c >= 100 && c <= 163; }

struct Pixel {
  int x, y;
  uint8_t colour;
};

// The title area as seen at one moment: rows area_top.., columns area_left.. (with a black
// margin of one pixel on every side, so shapes can be walked without bounds tests).
struct Picture {
  static constexpr int left = area_left - 1, top = area_top - 1;
  static constexpr int width = area_right - area_left + 3, height = area_bottom - area_top + 3;
  std::array<uint8_t, width * height> px{};
  uint8_t at(int x, int y) const {
    if (x < left || x >= left + width || y < top || y >= top + height) return 0;
    return px[static_cast<size_t>((y - top) * width + (x - left))];
  }
  static Picture capture() {
    Picture p;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x)
        p.px[static_cast<size_t>((y - top) * width + (x - left))] = page_pixel(x, y);
    return p;
  }
};

// A host with a virtual clock that calls a watcher at every wait of the program.
class WatchingHost final : public host::Host {
 public:
  std::function<void(uint64_t)> watcher;
  uint64_t now_us() override { return now_; }
  void advance_to(uint64_t t_us) override {
    if (t_us > now_) now_ = t_us;
    if (watcher) watcher(now_);
  }
  void poll(uint64_t cost_us) override { now_ += cost_us; }

 private:
  uint64_t now_ = 1000;
};

class TitleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::graphics_machine();
    effects::title_unit_start();
    host::install(&host_);
  }
  void TearDown() override { host::install(nullptr); }

  // Runs OUTLINE with a pause and returns every pixel it set, in the order it set them: at each
  // pause the new pixel is taken off the page again, so a corner set twice shows twice.
  std::vector<Pixel> traced_outline() {
    constexpr uint8_t unset = 255;
    for (int y = area_top; y <= area_bottom; ++y)
      for (int x = area_left; x <= area_right; ++x) set_page_pixel(x, y, unset);
    std::vector<Pixel> trace;
    host_.watcher = [&](uint64_t) {
      int found = 0;
      for (int y = area_top; y <= area_bottom; ++y) {
        for (int x = area_left; x <= area_right; ++x) {
          if (page_pixel(x, y) == unset) continue;
          trace.push_back({x, y, page_pixel(x, y)});
          set_page_pixel(x, y, unset);
          ++found;
        }
      }
      EXPECT_EQ(found, 1) << "pixels set before pause " << trace.size();
    };
    effects::OUTLINE(10, 10);
    host_.watcher = nullptr;
    return trace;
  }

  WatchingHost host_;
};

// --- the running colour ---------------------------------------------------------------------

TEST_F(TitleTest, SegmentsSetEachPixelInTurnAndAdvanceTheRunningColour) {
  struct Case {
    const char* name;
    bool vertical;
    int16_t from, to, C, P;
    int16_t c1_before;
  };
  const Case cases[] = {
      {"one pixel down", true, 40, 40, 1, 0, 55},
      {"one pixel across", false, 90, 90, 1, 0, 55},
      {"full height upward", true, 84, 15, 1, 0, 50},
      {"downward wrapping 69 to 50", true, 20, 30, 1, 0, 69},
      {"leftward with a pause", false, 120, 100, 1, 3, 60},
      {"rightward erasing", false, 100, 130, 0, 0, 62},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcga400::INITGRAPH();          // a clear page for each case
    constexpr int16_t fixed = 30;  // the column of a vertical run, the row of a horizontal one
    const int n = std::abs(c.to - c.from) + 1;
    const int step = c.to >= c.from ? 1 : -1;
    for (int k = 0; k < n; ++k) {
      const int v = c.from + k * step;
      if (c.vertical)
        set_page_pixel(fixed, v, 7);
      else
        set_page_pixel(v, fixed, 7);
    }
    effects::C1 = c.c1_before;
    const uint64_t t0 = host_.now_us();
    if (c.vertical) {
      effects::PYSTY(fixed, c.from, c.to, c.C, c.P);
    } else {
      effects::VAAKA(c.from, c.to, fixed, c.C, c.P);
    }
    for (int k = 0; k < n; ++k) {
      const int v = c.from + k * step;
      const uint8_t got = c.vertical ? page_pixel(fixed, v) : page_pixel(v, fixed);
      const int expected = c.C != 0 ? 50 + (c.c1_before - 50 + k) % 20 : 0;
      ASSERT_EQ(got, expected) << "pixel " << k;
    }
    // The pixels just beyond both ends stay as they were.
    const int before = c.from - step, after = c.to + step;
    EXPECT_EQ(c.vertical ? page_pixel(fixed, before) : page_pixel(before, fixed), 0);
    EXPECT_EQ(c.vertical ? page_pixel(fixed, after) : page_pixel(after, fixed), 0);
    EXPECT_EQ(effects::C1, 50 + (c.c1_before - 50 + n) % 20);
    EXPECT_EQ(host_.now_us() - t0, uint64_t(n) * uint64_t(c.P) * 1000);
  }
}

// --- the outline ----------------------------------------------------------------------------

// One closed path of the outline as traced: its pixels in drawing order.
using Path = std::vector<Pixel>;

// Splits the trace where a pixel neither repeats nor touches the one before it.
std::vector<Path> split_paths(const std::vector<Pixel>& trace) {
  std::vector<Path> paths;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const bool continues =
        i > 0 && std::abs(trace[i].x - trace[i - 1].x) + std::abs(trace[i].y - trace[i - 1].y) <= 1;
    if (!continues) paths.emplace_back();
    paths.back().push_back(trace[i]);
  }
  return paths;
}

TEST_F(TitleTest, OutlineRunsTheColoursInDrawingOrderAtItsPace) {
  const uint64_t t0 = host_.now_us();
  const std::vector<Pixel> trace = traced_outline();
  ASSERT_GE(trace.size(), 1000u);
  ASSERT_LE(trace.size(), 1080u);
  EXPECT_EQ(host_.now_us() - t0, trace.size() * 10'000);
  for (std::size_t i = 0; i < trace.size(); ++i) {
    ASSERT_EQ(trace[i].colour, 50 + i % 20)
        << "pixel " << i << " at " << trace[i].x << "," << trace[i].y;
  }
  EXPECT_EQ(effects::C1, 50 + trace.size() % 20);
}

TEST_F(TitleTest, OutlineIsFourClosedClockwisePathsFromLeftToRight) {
  const std::vector<Path> paths = split_paths(traced_outline());
  ASSERT_EQ(paths.size(), 4u) << "O, its hole, L, F";
  int previous_left = 0;
  for (std::size_t p = 0; p < paths.size(); ++p) {
    SCOPED_TRACE("path " + std::to_string(p));
    const Path& path = paths[p];
    ASSERT_GE(path.size(), 8u);
    EXPECT_EQ(path.front().x, path.back().x);
    EXPECT_EQ(path.front().y, path.back().y) << "closed on its first pixel";

    // Corners are the repeated pixels: there the run turns from vertical to horizontal or back.
    std::vector<bool> run_is_vertical;
    long twice_area = 0;
    int left = 1000;
    for (std::size_t i = 1; i < path.size(); ++i) {
      const int dx = path[i].x - path[i - 1].x, dy = path[i].y - path[i - 1].y;
      twice_area += long{path[i - 1].x} * path[i].y - long{path[i].x} * path[i - 1].y;
      left = std::min(left, path[i].x);
      if (dx == 0 && dy == 0) continue;
      const bool vertical = dx == 0;
      if (run_is_vertical.empty() || run_is_vertical.back() != vertical) {
        ASSERT_TRUE(run_is_vertical.empty() ||
                    (path[i - 1].x == path[i - 2].x && path[i - 1].y == path[i - 2].y))
            << "turns only on a corner set twice, at " << path[i - 1].x << "," << path[i - 1].y;
        run_is_vertical.push_back(vertical);
      }
    }
    ASSERT_GE(run_is_vertical.size(), 4u);
    EXPECT_EQ(run_is_vertical.size() % 2, 0u);
    EXPECT_NE(run_is_vertical.front(), run_is_vertical.back()) << "starts on a corner";
    EXPECT_GT(twice_area, 0) << "clockwise on the screen";
    EXPECT_GT(left, previous_left) << "traced from left to right";
    previous_left = left;
  }
  // The second path runs inside the first: the hole of the O.
  const auto [hx0, hx1] = std::minmax_element(paths[1].begin(), paths[1].end(),
                                              [](auto& a, auto& b) { return a.x < b.x; });
  const auto [ox0, ox1] = std::minmax_element(paths[0].begin(), paths[0].end(),
                                              [](auto& a, auto& b) { return a.x < b.x; });
  EXPECT_GT(hx0->x, ox0->x);
  EXPECT_LT(hx1->x, ox1->x);
  EXPECT_LT(ox1->x, paths[2].front().x) << "the O's paths before the L's";
}

TEST_F(TitleTest, OutlineWithDrawFlagZeroErasesWithoutWaiting) {
  effects::OUTLINE(10, 0);
  const Picture drawn = Picture::capture();
  const uint64_t t0 = host_.now_us();
  effects::OUTLINE(0, 0);
  EXPECT_EQ(host_.now_us(), t0);
  const Picture erased = Picture::capture();
  int was_outline = 0;
  for (std::size_t i = 0; i < drawn.px.size(); ++i) {
    if (is_outline(drawn.px[i])) ++was_outline;
    ASSERT_EQ(erased.px[i], 0);
  }
  EXPECT_GT(was_outline, 900);
}

// --- the whole title step -------------------------------------------------------------------

// Connected groups (4-neighbours) of the pixels of the picture's area for which pick is true.
std::vector<std::vector<std::pair<int, int>>> groups(const std::function<bool(int, int)>& pick) {
  std::set<std::pair<int, int>> seen;
  std::vector<std::vector<std::pair<int, int>>> out;
  for (int x = Picture::left; x < Picture::left + Picture::width; ++x) {
    for (int y = Picture::top; y < Picture::top + Picture::height; ++y) {
      if (!pick(x, y) || seen.count({x, y})) continue;
      out.emplace_back();
      std::vector<std::pair<int, int>> todo{{x, y}};
      seen.insert({x, y});
      while (!todo.empty()) {
        auto [cx, cy] = todo.back();
        todo.pop_back();
        out.back().push_back({cx, cy});
        const std::pair<int, int> next[] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
        for (auto [nx, ny] : next) {
          if (nx < Picture::left || nx >= Picture::left + Picture::width || ny < Picture::top ||
              ny >= Picture::top + Picture::height)
            continue;
          if (pick(nx, ny) && seen.insert({nx, ny}).second) todo.push_back({nx, ny});
        }
      }
    }
  }
  return out;
}

class TitleDrawTest : public TitleTest {
 protected:
  // DRAW_TITLE, with the page and the palette looked at during each of its waits.
  void draw_title() {
    before_ = platform::vga::dac();
    t0_ = host_.now_us();
    host_.watcher = [&](uint64_t t) {
      waits_.push_back(t - t0_);
      palettes_.push_back(platform::vga::dac());
      if (waits_.size() <= 2) pictures_.push_back(Picture::capture());
    };
    effects::DRAW_TITLE();
    host_.watcher = nullptr;
    after_ = Picture::capture();
  }

  std::array<platform::vga::Rgb6, 256> before_{};
  uint64_t t0_ = 0;
  std::vector<uint64_t> waits_;
  std::vector<std::array<platform::vga::Rgb6, 256>> palettes_;
  std::vector<Picture> pictures_;  // at the first wait (uncarved) and the second (carved)
  Picture after_;
};

TEST_F(TitleDrawTest, StepsComeInOrderAndFadeTheStripesUpInRed) {
  for (int c = 0; c < 256; ++c)
    platform::vga::set_dac(static_cast<uint8_t>(c), {7, static_cast<uint8_t>(c % 64), 9});
  draw_title();
  ASSERT_GT(waits_.size(), 2u + 32u);
  const std::size_t outline_pixels = waits_.size() - 1 - 32;

  // 250 ms with the block drawn in black colours, then a pause per outline pixel, then the fade.
  EXPECT_EQ(waits_[0], 250'000u);
  for (std::size_t k = 1; k <= outline_pixels; ++k) ASSERT_EQ(waits_[k], 250'000 + k * 10'000);
  for (std::size_t i = 0; i < 32; ++i) {
    ASSERT_EQ(waits_[1 + outline_pixels + i], 250'000 + outline_pixels * 10'000 + (i + 1) * 25'000);
  }
  for (std::size_t w = 0; w <= outline_pixels; ++w) {
    for (std::size_t c = 100; c <= 163; ++c)
      ASSERT_EQ(palettes_[w][c], (platform::vga::Rgb6{0, 0, 0}));
  }
  for (std::size_t i = 0; i < 32; ++i) {
    const auto& pal = palettes_[1 + outline_pixels + i];
    for (std::size_t j = 0; j < 32; ++j) {
      const platform::vga::Rgb6 want =
          j <= i ? platform::vga::Rgb6{static_cast<uint8_t>(2 * j), 0, 0} : platform::vga::Rgb6{};
      ASSERT_EQ(pal[100 + j], want) << "fade step " << i << ", colour " << 100 + j;
      ASSERT_EQ(pal[163 - j], want) << "fade step " << i << ", colour " << 163 - j;
    }
  }
  const auto& last = platform::vga::dac();
  EXPECT_EQ(last[100], (platform::vga::Rgb6{0, 0, 0}));
  EXPECT_EQ(last[163], (platform::vga::Rgb6{0, 0, 0}));
  EXPECT_EQ(last[131], (platform::vga::Rgb6{62, 0, 0}));
  EXPECT_EQ(last[132], (platform::vga::Rgb6{62, 0, 0}));
  for (std::size_t c = 0; c < 256; ++c) {
    if (c < 100 || c > 163) {
      ASSERT_EQ(last[c], before_[c]) << "colour " << c << " untouched";
    }
  }

  // During the first wait the block stands whole and uncarved; columns 201, 202 stay undrawn.
  const Picture& block = pictures_[0];
  for (int y = area_top; y <= area_bottom; ++y) {
    for (int x = area_left; x <= area_right; ++x) {
      int want = 0;
      if (y >= 18 && y <= 81 && x >= 55 && x <= 200) want = 100 + (y - 18);
      if (y >= 18 && y <= 81 && x >= 203 && x <= 266) want = 100 + (x - 203);
      ASSERT_EQ(block.at(x, y), want) << "at " << x << "," << y;
    }
  }
}

TEST_F(TitleDrawTest, CarvingLeavesOLAndFWithTheHoleOfTheO) {
  draw_title();
  ASSERT_GE(pictures_.size(), 2u);
  // At the second wait the carving is done and the outline's first pixel is set.
  const Picture& carved = pictures_[1];
  const Picture& block = pictures_[0];
  int outline_seen = 0;
  for (int y = area_top; y <= area_bottom; ++y) {
    for (int x = area_left; x <= area_right; ++x) {
      const uint8_t c = carved.at(x, y);
      if (is_outline(c)) {
        ++outline_seen;
        continue;
      }
      ASSERT_TRUE(c == 0 || c == block.at(x, y)) << "carving only blackens, at " << x << "," << y;
    }
  }
  EXPECT_EQ(outline_seen, 1);

  auto stripe = [&](int x, int y) { return is_stripe(carved.at(x, y)); };
  auto letters = groups(stripe);
  ASSERT_EQ(letters.size(), 3u);
  struct Box {
    int x0 = 1000, x1 = 0, y0 = 1000, y1 = 0;
  };
  std::vector<Box> boxes;
  for (auto& g : letters) {
    Box b;
    for (auto [x, y] : g) {
      b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
      b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    }
    boxes.push_back(b);
  }
  std::sort(boxes.begin(), boxes.end(), [](auto& a, auto& b) { return a.x0 < b.x0; });
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes[i].y0, 18) << "letter " << i << " stands the full height";
    EXPECT_EQ(boxes[i].y1, 81) << "letter " << i;
    if (i > 0) {
      EXPECT_GT(boxes[i].x0, boxes[i - 1].x1 + 5) << "letters apart";
    }
  }
  // The letters by their corners: O all four, L no top right, F no bottom right.
  auto corners = [&](const Box& b) {
    return std::array<bool, 4>{stripe(b.x0, b.y0), stripe(b.x1, b.y0), stripe(b.x1, b.y1),
                               stripe(b.x0, b.y1)};
  };
  EXPECT_EQ(corners(boxes[0]), (std::array<bool, 4>{true, true, true, true})) << "O";
  EXPECT_EQ(corners(boxes[1]), (std::array<bool, 4>{true, false, true, true})) << "L";
  EXPECT_EQ(corners(boxes[2]), (std::array<bool, 4>{true, true, false, true})) << "F";

  // Exactly one hole: the black inside the O.
  auto background = groups([&](int x, int y) { return !stripe(x, y); });
  ASSERT_EQ(background.size(), 2u);
  auto& hole = background[0].size() < background[1].size() ? background[0] : background[1];
  for (auto [x, y] : hole) {
    ASSERT_GT(x, boxes[0].x0);
    ASSERT_LT(x, boxes[0].x1);
    ASSERT_EQ(carved.at(x, y), 0);
  }
  EXPECT_GT(hole.size(), 400u) << "a hole one can see";
}

TEST_F(TitleDrawTest, OutlineKeepsTwoColumnsAndThreeRowsFromTheLetters) {
  draw_title();
  ASSERT_GE(pictures_.size(), 2u);
  const Picture& carved = pictures_[1];
  // Every pixel within 2 columns and 3 rows of a letter pixel: the letters grown by that box.
  // Its edge is where a neighbour, also a diagonal one at an inner corner, lies outside it.
  auto near_letter = [&](int x, int y) {
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (is_stripe(carved.at(x + dx, y + dy))) return true;
    return false;
  };
  // The outline is exactly the edge of the grown letters, and between it and the letters all
  // is black; the letters themselves are left as carved.
  int outline_pixels = 0;
  for (int y = area_top - 1; y <= area_bottom + 1; ++y) {
    for (int x = area_left - 1; x <= area_right + 1; ++x) {
      const uint8_t c = after_.at(x, y);
      const bool grown = near_letter(x, y);
      bool edge = false;
      for (int dy = -1; dy <= 1 && grown && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) edge = !near_letter(x + dx, y + dy);
      if (edge) {
        ++outline_pixels;
        ASSERT_TRUE(is_outline(c)) << "outline at " << x << "," << y;
      } else if (is_stripe(carved.at(x, y))) {
        ASSERT_EQ(c, carved.at(x, y)) << "letter pixel kept at " << x << "," << y;
      } else {
        ASSERT_EQ(c, 0) << "black at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(outline_pixels, 900);
}

}  // namespace
