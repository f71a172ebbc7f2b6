// The notes fader: the brightness of colour 14 over a cycle, where and when the lines are
// erased and drawn, the palette clock it runs, and the notes' format.
#include "effects/notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "effects/palette.h"
#include "effects/texts.h"
#include "fixtures.h"
#include "graphics/mcga400.h"
#include "logo/logo.h"
#include "platform/machine.h"
#include "platform/vga.h"
#include "text_errors.h"
#include "textsource.h"

namespace {

using namespace effects;
using platform::vga::Rgb6;

constexpr int row_first = 380, row_last = 387;

std::string_view note(int n) {
  return {reinterpret_cast<const char*>(NOTES[n - 1] + 1), NOTES[n - 1][0]};
}

// Pixel rows 380..387 of page 1, the notes' text line.
using Strip = std::array<uint8_t, 8 * 320>;
Strip strip() {
  Strip s{};
  for (int y = row_first; y <= row_last; ++y)
    for (int x = 0; x < 320; ++x)
      s[static_cast<size_t>((y - row_first) * 320 + x)] =
          platform::vga::plane(x % 4)[static_cast<uint32_t>(y * 80 + x / 4)];
  return s;
}

// The strip as it looks with only `text` drawn, in colour 14, at `offset`.
Strip strip_with(uint16_t offset, std::string_view text) {
  const Strip saved = strip();
  mcga400::BAR(0, row_first, 319, row_last, 0);
  mcga400::OUTTEXTXY(offset, text, 14);
  const Strip s = strip();
  for (int y = row_first; y <= row_last; ++y)
    for (int x = 0; x < 320; ++x)
      mcga400::PUTPIXEL(static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                        saved[static_cast<size_t>((y - row_first) * 320 + x)]);
  return s;
}

Rgb6 colour14() { return platform::vga::dac()[14]; }

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::graphics_machine();
    mcga400::INITCHARPOINTER(logo::FONTTI);
    palette_unit_start();
    notes_unit_start();
  }
  void run(int calls) {
    for (int i = 0; i < calls; ++i) SMALL_SCROLL();
  }
};

// One whole cycle from the start of the run, with the intro's "Presents" on the screen: the
// brightness steps of colour 14 on every fifth call, the erase at 315 and the draw at 320.
TEST_F(NotesTest, BrightnessTableOfOneCycle) {
  mcga400::OUTTEXTXY(30432, "Presents", 14);
  const Strip presents = strip();
  ASSERT_EQ(presents, strip_with(30432, note(1))) << "line 1 is the intro's word at its place";
  const Strip next = strip_with(static_cast<uint16_t>(30400 + 40 - note(2).size()), note(2));
  ASSERT_NE(next, Strip{}) << "line 2 shows something";

  const Rgb6 start{1, 2, 3};
  platform::vga::set_dac(14, start);
  Rgb6 before = start;
  for (int call = 1; call <= 750; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    SMALL_SCROLL();
    const int k = call / 5;
    Rgb6 want = before;
    if (call % 5 == 0 && k <= 62) {
      const auto level = static_cast<uint8_t>(63 - k);
      want = {level, level, 0};  // line 1's tint: yellow
    } else if (call % 5 == 0 && k >= 65) {
      const auto level = static_cast<uint8_t>(std::min(k - 64, 63));
      want = {level, level, level};  // line 2's tint: white
    }
    ASSERT_EQ(colour14(), want);
    before = colour14();

    if (call < 315) {
      ASSERT_EQ(strip(), presents);
    } else if (call < 320) {
      ASSERT_EQ(strip(), Strip{}) << "the intro's word is erased exactly";
    } else {
      ASSERT_EQ(strip(), next);
    }
    EXPECT_EQ(SMALLY, call < 320 ? 1 : 2);
  }
  EXPECT_EQ(SMALLMAIN, 0) << "the counter starts again";
  SMALL_SCROLL();
  EXPECT_EQ(colour14(), before) << "call 1 of the next cycle changes nothing";
}

// The frame loop's palette clock: the hue sweep on every call, the outline's light on the calls
// that leave the counter odd, also across the counter's return from 750 to 0.
TEST_F(NotesTest, RunsThePalettePlaysEveryCallAndCycleOnOddCounts) {
  int cycles = 0;
  for (int call = 1; call <= 1600; ++call) {
    const int16_t pamain = PAMAIN;
    const bool cycmain = CYCMAIN;
    SMALL_SCROLL();
    ASSERT_EQ(PAMAIN, pamain + 1) << "call " << call;
    const bool odd = SMALLMAIN % 2 != 0;
    ASSERT_EQ(CYCMAIN != cycmain, odd) << "call " << call << ", SMALLMAIN " << SMALLMAIN;
    cycles += odd;
  }
  EXPECT_EQ(cycles, 800) << "every second call";
}

TEST_F(NotesTest, AfterLine32TheNotesStartAgainWithPresents) {
  SMALLY = 32;
  SMALLMAIN = 319;
  SMALL_SCROLL();
  EXPECT_EQ(SMALLY, 1);
  EXPECT_EQ(strip(), strip_with(30432, "Presents"));
}

TEST_F(NotesTest, EmptyLineDrawsNothingAndStillFades) {
  int empty = 0;
  for (int n = 2; n <= SMALL_R && !empty; ++n)
    if (note(n).empty()) empty = n;
  ASSERT_NE(empty, 0);
  SMALLY = static_cast<int16_t>(empty - 1);
  SMALLMAIN = 319;
  SMALL_SCROLL();  // 320: the empty line is drawn
  EXPECT_EQ(SMALLY, empty);
  EXPECT_EQ(strip(), Strip{});
  run(5);  // 325: level 1 in the empty line's own tint
  const int tint = empty % 7;
  ASSERT_EQ(tint, 2) << "line 9 is white";
  EXPECT_EQ(colour14(), (Rgb6{1, 1, 1}));
}

// Each line centred: a line of L characters at offset 30400 + 40 - L.
TEST_F(NotesTest, EveryLineIsDrawnCentredAndErasedWhole) {
  for (int n = 1; n <= SMALL_R; ++n) {
    SCOPED_TRACE("notes line " + std::to_string(n));
    SMALLY = static_cast<int16_t>(n == 1 ? SMALL_R : n - 1);
    SMALLMAIN = 319;
    SMALL_SCROLL();
    const auto offset = static_cast<uint16_t>(30400 + 40 - note(n).size());
    ASSERT_EQ(strip(), strip_with(offset, note(n)));
    SMALLMAIN = 314;
    SMALL_SCROLL();
    ASSERT_EQ(strip(), Strip{});
  }
}

TEST(NotesText, KeepsTheFormat) {
  const int pauses[] = {9, 19, 20, 28, 29, 31};
  EXPECT_EQ(note(1), "Presents");
  for (int n = 1; n <= SMALL_R; ++n) {
    SCOPED_TRACE("notes line " + std::to_string(n));
    const std::string_view s = note(n);
    EXPECT_LE(s.size(), 37u);
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return c >= 32 && c <= 126; }));
    for (int i = static_cast<int>(s.size()) + 1; i < text_slot_bytes; ++i)
      ASSERT_EQ(NOTES[n - 1][i], 0) << "byte " << i;
    const bool pause = std::find(std::begin(pauses), std::end(pauses), n) != std::end(pauses);
    EXPECT_EQ(s.empty(), pause);
    if (!s.empty()) {
      EXPECT_NE(s.back(), ' ') << "no blank pulls the line off the centre";
    }
  }
}

// The notes' source and the rules the build checks on it.
TEST(NotesTextSource, ChecksTheRules) {
  auto source = [](int lines, int changed = 0, std::string_view as = "") {
    std::string s = "; the notes\n";
    for (int n = 1; n <= lines; ++n) {
      std::string line = n == 1 ? "Presents" : "Line " + std::to_string(n);
      for (int pause : {9, 19, 20, 28, 29, 31})
        if (n == pause) line.clear();
      if (n == changed) line = as;
      s += "|" + line + "\n";
    }
    return s;
  };
  const mktext::Text good = mktext::read_notes(source(32), "n.txt");
  EXPECT_TRUE(good.errors.empty()) << good.errors.front();
  ASSERT_EQ(good.lines.size(), 32u);
  EXPECT_EQ(std::string(good.lines[2].bytes.begin(), good.lines[2].bytes.end()), "Line 3");

  struct Case {
    const char* what;
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {"31 lines", source(31), "the notes have 31 lines"},
      {"line 1 another word", source(32, 1, "Present"), "n.txt:2: notes line 1 is \"Presents\""},
      {"a pause with text", source(32, 9, "Hello"), "n.txt:10: notes line 9 is one of the pauses"},
      {"an empty line off the pauses", source(32, 10, ""), "n.txt:11: notes line 10 is empty"},
      {"38 characters", source(32, 5, std::string(38, 'x')), "the line has 38 characters"},
      {"a blank at the end", source(32, 5, "Hello "), "ends in blanks"},
      {"not ASCII", source(32, 5, "Caf\u00e9"), "only printable ASCII"},
  };
  for (const Case& c : cases) {
    const mktext::Text t = mktext::read_notes(c.text, "n.txt");
    EXPECT_TRUE(text_errors::reported(t, c.message)) << c.what << ": " << text_errors::first(t);
  }
}

}  // namespace
