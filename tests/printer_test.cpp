// The typewriter: its phases and their timing in calls, the cursor bar, the clicks, the page
// wipe's order, and the page text's format.
#include "effects/printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "effects/texts.h"
#include "fixtures.h"
#include "graphics/mcga400.h"
#include "logo/logo.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/pit.h"
#include "platform/vga.h"
#include "shared/shared.h"
#include "text_errors.h"
#include "textsource.h"

namespace {

using namespace effects;

constexpr uint32_t click_divisor = 1193181 / 6000;
constexpr uint32_t line_end_divisor = 1193181 / 20000;
constexpr uint8_t sentinel_divisor = 7;

uint8_t pixel(int x, int y) {
  return platform::vga::plane(x % 4)[static_cast<uint32_t>(y * 80 + x / 4)];
}

// Text cell of line y (1..20), column x: its top-left pixel.
int cell_x(int x) { return 4 * (x + 9); }
int cell_y(int y) { return 10 * y + 95; }

void fill_cell(int y, int x, uint8_t colour) {
  mcga400::BAR(static_cast<uint16_t>(cell_x(x)), static_cast<uint16_t>(cell_y(y)),
               static_cast<uint16_t>(cell_x(x) + 3), static_cast<uint16_t>(cell_y(y) + 7), colour);
}

// The glyph of code in the tiny font stands in cell (y, x) in colour, and nothing else does.
::testing::AssertionResult cell_shows(int y, int x, uint8_t code, uint8_t colour) {
  for (int r = 0; r < 8; ++r) {
    for (int k = 0; k < 4; ++k) {
      const bool set = (logo::FONTTI[code * 8 + r] >> k) & 1;
      const uint8_t want = set ? colour : 0;
      const uint8_t got = pixel(cell_x(x) + k, cell_y(y) + r);
      if (got != want)
        return ::testing::AssertionFailure()
               << "cell (" << y << ", " << x << ") pixel (" << k << ", " << r << ") is " << int(got)
               << ", not " << int(want);
    }
  }
  return ::testing::AssertionSuccess();
}

// The cursor bar at (S, R): which of its rows, and the rows just outside it, carry colour.
std::string bar_at(int S, int R) {
  std::string s;
  const int x = 4 * (S - 1), y = 10 * (R - 2) + 4;
  for (int row = y - 1; row <= y + 10; ++row) s += std::to_string(pixel(x, row)) + " ";
  return s;
}
std::string bar_expected(uint8_t around, uint8_t bar) {
  std::string s = std::to_string(around) + " ";
  for (int i = 0; i < 10; ++i) s += std::to_string(bar) + " ";
  return s + std::to_string(around) + " ";
}

// Line n of the page text (1..180) up to its first zero byte.
std::vector<uint8_t> text_line(int n) {
  const uint8_t* slot = TEKSTI[n - 1];
  std::vector<uint8_t> s;
  for (int i = 1; slot[i] != 0; ++i) s.push_back(slot[i]);
  return s;
}

// How many characters line n prints (escapes take no column).
int printed(int n) {
  const auto s = text_line(n);
  int count = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == colour_escape)
      ++i;
    else
      ++count;
  }
  return count;
}

// Typing steps of one page: a step per character, one for an empty line's end, and one to
// place the bar at each line's start (not for the very first line of the run).
int page_steps(int first_line, bool first_of_run) {
  int steps = first_of_run ? -1 : 0;
  for (int n = first_line; n < first_line + page_lines; ++n) steps += std::max(1, printed(n)) + 1;
  return steps;
}

// Every cell of a typed page shows its character of the text in the colour that the escapes
// before it chose; returns the colour in force after the page.
uint8_t expect_page_shows(int first_line, uint8_t colour) {
  for (int y = 1; y <= page_lines; ++y) {
    const auto s = text_line(first_line + y - 1);
    int x = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == colour_escape) {
        colour = s[++i];
        continue;
      }
      ++x;
      EXPECT_TRUE(cell_shows(y, x, s[i], colour)) << "text line " << first_line + y - 1;
    }
    for (++x; x <= 64; ++x) EXPECT_TRUE(cell_shows(y, x, ' ', 0)) << "past the line's end";
  }
  return colour;
}

struct Speaker {
  bool clicked = false;   // a 6000 Hz tone sounded
  bool line_end = false;  // a 20000 Hz tone sounded
  bool other = false;     // any other tone sounded
  bool silent_after = false;
};

// What the speaker does during f. Channel 2 is first loaded with a divisor that no tone of the
// printer uses, so that every tone the printer starts shows as a change of its own; the gate
// opening on that divisor is not a tone.
Speaker speaker_during(const std::function<void()>& f) {
  using namespace platform::pit;
  out8(command_port, 0xB6);
  out8(counter2_port, sentinel_divisor);
  out8(counter2_port, 0);
  take_speaker_changes();
  f();
  Speaker s;
  for (const auto& c : take_speaker_changes()) {
    if (!c.sounding || c.divisor == sentinel_divisor) continue;
    if (c.divisor == click_divisor)
      s.clicked = true;
    else if (c.divisor == line_end_divisor)
      s.line_end = true;
    else
      s.other = true;
  }
  s.silent_after = !platform::pit::speaker_state().sounding;
  return s;
}

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::graphics_machine();
    mcga400::INITCHARPOINTER(logo::FONTTI);
    printer_unit_start();
    shared::A = 0;
  }
  // As the frame loop does: the key of the frame in A, then one call.
  void call(char key = 0) {
    shared::A = key;
    PRINTING();
  }
  void run(int calls) {
    for (int i = 0; i < calls; ++i) call();
  }
  // Puts the printer just before the typing step at byte `index` of text line `line`, typed
  // as line `y` of the page.
  void place(int line, int index, int y, int x = 1) {
    TEKSTIL = static_cast<int16_t>(line);
    TEKSTIX = static_cast<int16_t>(index);
    PRINTY = static_cast<int16_t>(y);
    PRINTX = static_cast<int16_t>(x);
    PRINTL = 9;
  }
};

// The phases of a whole run of the text: every page is full exactly when its typing steps say,
// waits 5000 calls, is wiped in 600 and typing resumes 10 calls after the reset; after page 9
// the text starts again at line 1.
TEST_F(PrinterTest, PhasesOfEveryPageComeOnTheirCalls) {
  run(9);
  EXPECT_EQ(TEKSTIX, 1);
  EXPECT_EQ(PRINTY, 1);
  EXPECT_EQ(PRINTX, 1);
  call();  // call 10: the first typing step of the run
  EXPECT_TRUE(PRINTX == 2 || PRINTY == 2) << "the first step types at once";

  uint8_t colour = 66;
  for (int page = 1; page <= 10; ++page) {
    const int first = (page - 1) % 9 * page_lines + 1;
    SCOPED_TRACE("page " + std::to_string(page));
    const int full = 10 * page_steps(first, page == 1);
    ASSERT_LT(PRINTL, full);
    run(full - PRINTL - 1);
    EXPECT_FALSE(FULL);
    EXPECT_EQ(PRINTY, 20);
    call();
    ASSERT_TRUE(FULL);
    EXPECT_EQ(PRINTY, 21);
    EXPECT_EQ(PRINTZ, full);
    EXPECT_EQ(TEKSTIL, first + page_lines > RIVEJA ? 1 : first + page_lines);
    colour = expect_page_shows(first, colour);
    EXPECT_EQ(PRINTC, colour);

    run(4999);
    EXPECT_EQ(PRINTM, 0) << "still waiting";
    call();
    EXPECT_EQ(PRINTM, 1) << "the wipe begins with the next call";
    EXPECT_EQ(PRINTX, 1);
    run(600);
    EXPECT_TRUE(FULL);
    EXPECT_EQ(PRINTM, 10);
    EXPECT_EQ(PRINTX, 31);
    call();  // PRINTZ + 5601: the reset
    EXPECT_FALSE(FULL);
    EXPECT_EQ(PRINTL, 0);
    EXPECT_EQ(PRINTX, 1);
    EXPECT_EQ(PRINTY, 1);
    EXPECT_EQ(PRINTM, 0);
    EXPECT_EQ(PRINTZ, 0);
    EXPECT_EQ(TEKSTIX, 0) << "the next line is begun, its bar not yet placed";
    run(9);
    EXPECT_EQ(TEKSTIX, 0);
    call();
    EXPECT_EQ(TEKSTIX, 1) << "the bar is placed 10 calls after the reset";
    EXPECT_EQ(CS, 11);
    EXPECT_EQ(CR, 12);
  }
  EXPECT_EQ(TEKSTIL, 21) << "page 10 was page 1 again";
}

// Enter in each phase, as the frame loop hands it in A for a single call.
TEST_F(PrinterTest, EnterActsOnlyOnAFullPage) {
  const int full = 10 * page_steps(1, true);
  struct Case {
    const char* phase;
    int enter_call;  // the call that sees Enter in A
    bool consumed;
    int reset_call;  // the call of the page reset
  };
  const Case cases[] = {
      {"while typing", 30, false, full + 5601},
      {"on the call the page fills", full, true, full + 601},
      {"while waiting", full + 2000, true, full + 2000 + 601},
      {"on the wipe's first call", full + 5001, true, full + 5001 + 601},
      {"half-way through the wipe", full + 5300, true, full + 5300 + 601},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    SetUp();
    int n = 0;
    while (n < c.enter_call - 1) call(), ++n;
    call(13), ++n;
    EXPECT_EQ(shared::A, c.consumed ? 0 : 13);
    if (c.consumed) {
      EXPECT_EQ(PRINTL, PRINTZ + 5000);
      EXPECT_EQ(PRINTM, 1) << "the wipe starts over from its first cells";
      EXPECT_EQ(PRINTX, 1);
    }
    while (FULL || n < full) call(), ++n;
    EXPECT_EQ(n, c.reset_call);
  }
}

TEST_F(PrinterTest, CursorErasesTheOldBarAndDrawsTheNew) {
  mcga400::BAR(0, 0, 319, 399, 9);
  CURSOR(12, 13);
  EXPECT_EQ(bar_at(3, 3), bar_expected(9, 0)) << "the bar the intro leaves at (3, 3)";
  EXPECT_EQ(bar_at(12, 13), bar_expected(9, 32));
  EXPECT_EQ(pixel(43, 115), 9);
  EXPECT_EQ(pixel(45, 115), 9);
  EXPECT_EQ(CS, 12);
  EXPECT_EQ(CR, 13);
  CURSOR(13, 13);
  EXPECT_EQ(bar_at(12, 13), bar_expected(9, 0));
  EXPECT_EQ(bar_at(13, 13), bar_expected(9, 32));
}

TEST_F(PrinterTest, FirstStepOfTheRunErasesTheBarAtThreeThree) {
  mcga400::BAR(0, 0, 319, 399, 9);
  while (CS == 3 && PRINTL < 100) call();
  EXPECT_EQ(bar_at(3, 3), bar_expected(9, 0));
}

// A line that begins with an escape: the escape and the first character in one step, the bar
// on the next cell, the character in the escape's colour.
TEST_F(PrinterTest, EscapeAtALineStartTypesItsCharacterInTheSameStep) {
  int line = 0;
  for (int n = 1; n <= RIVEJA && !line; ++n) {
    const auto s = text_line(n);
    if (s.size() > 3 && s[0] == colour_escape && s[2] != ' ' && s[3] != colour_escape) line = n;
  }
  ASSERT_NE(line, 0) << "the text has a line that opens with an escape";
  const auto s = text_line(line);
  place(line, 1, 5);
  const Speaker sp = speaker_during([&] { call(); });
  EXPECT_EQ(PRINTC, s[1]);
  EXPECT_EQ(TEKSTIX, 4);
  EXPECT_EQ(PRINTX, 2);
  EXPECT_TRUE(cell_shows(5, 1, s[2], s[1]));
  EXPECT_EQ(CS, 12);
  EXPECT_EQ(CR, 16);
  EXPECT_EQ(bar_at(12, 16), bar_expected(0, 32));
  EXPECT_TRUE(sp.clicked);
  EXPECT_TRUE(sp.silent_after);
  // The colour stays for what follows.
  run(10);
  EXPECT_TRUE(cell_shows(5, 2, s[3], s[1]));
}

// An empty line costs two steps: the bar at its first cell, then the line end; nothing drawn.
TEST_F(PrinterTest, EmptyLineCostsTwoStepsAndDrawsNothing) {
  int line = 0;
  for (int n = 2; n <= RIVEJA && !line; ++n)
    if (text_line(n).empty() && !text_line(n + 1).empty()) line = n;
  ASSERT_NE(line, 0);
  place(line, 0, 7);
  const Speaker placing = speaker_during([&] { call(); });
  EXPECT_EQ(bar_at(11, 18), bar_expected(0, 32));
  EXPECT_FALSE(placing.clicked || placing.line_end || placing.other);
  run(9);
  EXPECT_EQ(TEKSTIX, 1);
  const Speaker ending = speaker_during([&] { call(); });
  EXPECT_TRUE(ending.line_end);
  EXPECT_FALSE(ending.clicked);
  EXPECT_TRUE(ending.silent_after);
  EXPECT_EQ(PRINTY, 8);
  EXPECT_EQ(TEKSTIL, line + 1);
  EXPECT_EQ(TEKSTIX, 0);
  EXPECT_EQ(PRINTX, 1);
  EXPECT_EQ(bar_at(11, 18), bar_expected(0, 32)) << "the bar stays at the line's start";
  for (int y = cell_y(7); y < cell_y(7) + 8; ++y)
    for (int x = cell_x(1) + 1; x < cell_x(61); ++x) ASSERT_EQ(pixel(x, y), 0) << x << ", " << y;
}

// The speaker: a click for a character that is not a space, silence for a space, the 20000 Hz
// tone at a line end; each silenced at the end of its call, except on the call that only places
// the bar, which leaves the speaker as it found it.
TEST_F(PrinterTest, ClicksForCharactersTonesForLineEnds) {
  int letter_line = 0, letter_at = 0, space_line = 0, space_at = 0, last_line = 0;
  for (int n = 1; n <= RIVEJA; ++n) {
    const auto s = text_line(n);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
      if (i > 0 && s[i - 1] == colour_escape) continue;
      if (s[i] == colour_escape) continue;
      if (!letter_line && s[i] != ' ') letter_line = n, letter_at = static_cast<int>(i) + 1;
      if (!space_line && s[i] == ' ') space_line = n, space_at = static_cast<int>(i) + 1;
    }
    if (!last_line && s.size() > 3 && s.back() != ' ' && s[s.size() - 2] != colour_escape)
      last_line = n;
  }
  ASSERT_TRUE(letter_line && space_line && last_line);

  place(letter_line, letter_at, 3);
  const Speaker letter = speaker_during([&] { call(); });
  EXPECT_TRUE(letter.clicked);
  EXPECT_FALSE(letter.line_end || letter.other);
  EXPECT_TRUE(letter.silent_after);

  place(space_line, space_at, 3);
  const Speaker space = speaker_during([&] { call(); });
  EXPECT_FALSE(space.clicked || space.line_end || space.other);

  place(last_line, static_cast<int>(text_line(last_line).size()), 3);
  const Speaker last = speaker_during([&] { call(); });
  EXPECT_TRUE(last.clicked) << "the last character of the line";
  EXPECT_TRUE(last.line_end) << "and the line end in the same step";
  EXPECT_TRUE(last.silent_after);
  EXPECT_EQ(PRINTY, 4);

  place(last_line + 1, 0, 4);
  platform::console::SOUND(1000);
  call();
  EXPECT_TRUE(platform::pit::speaker_state().sounding) << "placing the bar leaves the speaker";
  EXPECT_EQ(TEKSTIX, 1);
  call();
  EXPECT_FALSE(platform::pit::speaker_state().sounding) << "any other call silences it";
}

// The wipe's order: on odd calls two cells of line PRINTM from the top, on even calls two of
// line 21 - PRINTM from the bottom, each pair mirrored (columns x and 61 - x), thirty pairs a
// row pair; nothing outside lines 1..20, columns 1..60 is touched.
TEST_F(PrinterTest, WipeClearsTheCellsInItsOrder) {
  mcga400::BAR(36, 100, 299, 310, 6);  // around and between the cells
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 64; ++x) fill_cell(y, x, 5);
  PRINTZ = 730;
  PRINTL = 730;
  PRINTY = 21;
  FULL = true;
  run(5000);
  ASSERT_EQ(PRINTM, 1);
  for (int y = 1; y <= 20; ++y)
    for (int x = 1; x <= 60; ++x) ASSERT_EQ(pixel(cell_x(x), cell_y(y)), 5);

  // The call (1..600 within the wipe) at which each cell is to be cleared.
  auto expected_call = [](int y, int x) {
    const int m = y <= 10 ? y : 21 - y;
    const int col = x <= 30 ? x : 61 - x;
    return 60 * (m - 1) + 2 * (col - 1) + (y <= 10 ? 1 : 2);
  };
  int cleared[21][61] = {};
  for (int c = 1; c <= 600; ++c) {
    call();
    for (int y = 1; y <= 20; ++y)
      for (int x = 1; x <= 60; ++x)
        if (!cleared[y][x] && pixel(cell_x(x), cell_y(y)) == 0) cleared[y][x] = c;
  }
  for (int y = 1; y <= 20; ++y) {
    for (int x = 1; x <= 60; ++x) {
      EXPECT_EQ(cleared[y][x], expected_call(y, x)) << "cell (" << y << ", " << x << ")";
      EXPECT_TRUE(cell_shows(y, x, ' ', 0)) << "cleared whole";
    }
    for (int x = 61; x <= 64; ++x) EXPECT_TRUE(cell_shows(y, x, 0xDB, 5)) << "column " << x;
  }
  EXPECT_EQ(pixel(39, 200), 6);
  EXPECT_EQ(pixel(40, 104), 6);
  EXPECT_EQ(pixel(40, 113), 6) << "the rows between lines are not the wipe's";
  EXPECT_EQ(pixel(279, 303), 6);
  call();
  EXPECT_FALSE(FULL);
}

TEST_F(PrinterTest, FullPageErasesTheBarAndKeepsItsPlace) {
  const int full = 10 * page_steps(1, true);
  run(full - 1);
  const int S = CS, R = CR;
  EXPECT_EQ(bar_at(S, R), bar_expected(0, 32));
  call();
  ASSERT_TRUE(FULL);
  EXPECT_EQ(CS, S);
  EXPECT_EQ(CR, R);
  EXPECT_EQ(bar_at(S, R), bar_expected(0, 0));
}

TEST_F(PrinterTest, UnitStartRestoresTheProgramStartState) {
  run(12345);
  printer_unit_start();
  EXPECT_EQ(PRINTL, 0);
  EXPECT_EQ(PRINTX, 1);
  EXPECT_EQ(PRINTY, 1);
  EXPECT_EQ(TEKSTIL, 1);
  EXPECT_EQ(TEKSTIX, 1);
  EXPECT_EQ(PRINTM, 0);
  EXPECT_EQ(PRINTZ, 0);
  EXPECT_FALSE(FULL);
  EXPECT_EQ(PRINTC, 66);
  EXPECT_EQ(CS, 3);
  EXPECT_EQ(CR, 3);
  EXPECT_EQ(CC, 32);
}

// The page text as the printer and the wipe rely on it.
TEST(PrinterText, KeepsTheFormat) {
  const uint8_t allowed[] = {200, 201, 202, 203, 204, 205, 206, 207, 69, 81};
  int empty = 0;
  bool logo_word = false;
  for (int n = 1; n <= RIVEJA; ++n) {
    SCOPED_TRACE("line " + std::to_string(n));
    const uint8_t* slot = TEKSTI[n - 1];
    const auto s = text_line(n);
    EXPECT_LE(s.size(), 64u);
    EXPECT_EQ(slot[0], s.size()) << "length byte";
    for (int i = static_cast<int>(s.size()) + 1; i < text_slot_bytes; ++i)
      ASSERT_EQ(slot[i], 0) << "byte " << i;
    if (s.empty()) ++empty;
    int column = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == colour_escape) {
        ASSERT_LT(i + 1, s.size()) << "an escape has its colour";
        EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), s[i + 1]), std::end(allowed))
            << "colour " << int(s[i + 1]);
        if (i + 2 < s.size()) {
          EXPECT_NE(s[i + 2], colour_escape) << "one escape a step";
        }
        ++i;
        continue;
      }
      ++column;
      if (column > 60) {
        EXPECT_EQ(s[i], ' ') << "column " << column;
      }
      if (s[i] != ' ') {
        bool drawn = false;
        for (int r = 0; r < 8; ++r) drawn |= logo::FONTTI[s[i] * 8 + r] != 0;
        EXPECT_TRUE(drawn) << "code " << int(s[i]) << " has a glyph in the tiny font";
      }
    }
    const uint8_t word[] = {0x82, 0x83, 0x85, 0x87, 0x88, 0x89, 0x8A, 0x8B};
    if (std::search(s.begin(), s.end(), std::begin(word), std::end(word)) != s.end())
      logo_word = true;
  }
  EXPECT_EQ(empty, 75);
  EXPECT_TRUE(logo_word) << "the logo word in the logo lettering";
}

// The source notation of the page text and the rules the build checks on it.
TEST(PrinterTextSource, EncodesTheNotation) {
  struct Case {
    std::string_view notation;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"Hi!", {'H', 'i', '!'}},
      {"{logo KOWIRAS}", {0x82, 0x83, 0x85, 0x87, 0x88, 0x89, 0x8A, 0x8B}},
      {"{glow}a{pale}b", {'~', 69, 'a', '~', 81, 'b'}},
      {"{yellow}{{x}", {'~', 200, '{', 'x', '}'}},
      {"{white}\u2554\u2550\u2557 \u2591\u2588 \u2665\u266a",
       {'~', 207, 0xC9, 0xCD, 0xBB, ' ', 0xB0, 0xDB, ' ', 3, 13}},
      {"{sky}{red}", {'~', 203, '~', 202}},  // encodes; the line check refuses it
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(mktext::encode_page_line(c.notation, bytes, error)) << c.notation << ": " << error;
    EXPECT_EQ(bytes, c.bytes) << c.notation;
  }
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(PrinterTextSource, RefusesLinesThatBreakTheRules) {
  struct Case {
    std::string notation;
    std::string_view message;
  };
  const Case cases[] = {
      {"{blue}x", "unknown markup {blue}"},
      {"{logo KOWIRAS", "without its '}'"},
      {"{logo OLF}", "'L' is not in the logo lettering"},
      {"~Ex", "bare '~'"},
      {"caf\u00e9", "carries a logo letter"},
      {"\u20ac", "no place in code page 437"},
      {"{sky}{red}x", "two colour escapes in a row"},
      {std::string(61, 'x'), "column 61 is printed"},
      {std::string(60, 'x') + "  !", "column 63 is printed"},
      {repeat("{red}a", 22), "66 bytes long"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (mktext::encode_page_line(c.notation, bytes, error)) error = mktext::check_page_line(bytes);
    EXPECT_NE(error.find(c.message), std::string::npos)
        << c.notation << " gives \"" << error << "\"";
  }
  // Spaces beyond column 60 draw nothing, so they may stand there; escapes take no column.
  std::vector<uint8_t> bytes(60, 'x');
  bytes.resize(64, ' ');
  EXPECT_EQ(mktext::check_page_line(bytes), "");
  std::string error;
  ASSERT_TRUE(mktext::encode_page_line("{red}" + std::string(58, 'x') + "{sky}x", bytes, error));
  EXPECT_EQ(mktext::check_page_line(bytes), "");
}

// A whole source: nine pages of twenty lines with 75 empty ones; each way of breaking the file
// is reported with the line it is on.
TEST(PrinterTextSource, ChecksTheWholeFile) {
  auto source = [](int pages, int lines_on_last, int empty_lines) {
    std::string s = "; a comment\n";
    int empty_left = empty_lines;
    for (int p = 1; p <= pages; ++p) {
      s += "[page " + std::to_string(p) + "]\n";
      const int lines = p == pages ? lines_on_last : 20;
      for (int l = 0; l < lines; ++l) {
        if (empty_left > 0 && l % 2 == 0) {
          s += "|\n";
          --empty_left;
        } else {
          s += "|Line " + std::to_string(l) + "\n";
        }
      }
    }
    return s;
  };
  const mktext::Text good = mktext::read_page_text(source(9, 20, 75), "t.txt");
  EXPECT_TRUE(good.errors.empty()) << good.errors.front();
  EXPECT_EQ(good.lines.size(), 180u);

  struct Case {
    const char* what;
    std::string text;
    std::string_view message;
  };
  const Case cases[] = {
      {"a short page", source(9, 19, 75), "t.txt:170: page 9 has 19 lines"},
      {"eight pages", source(8, 20, 75), "the text has 8 pages"},
      {"too few empty lines", source(9, 20, 74), "the text has 74 empty lines"},
      {"a page out of order", "[page 2]\n", "t.txt:1: expected the header [page 1]"},
      {"text before the first page", "|Hello\n", "t.txt:1: a text line before"},
      {"blanks at the end", "[page 1]\n|Hello \n", "t.txt:2: the line ends in blanks"},
      {"a stray line", "[page 1]\nHello\n", "t.txt:2: a line is a comment"},
      {"a broken line", "[page 1]\n|{bold}\n", "t.txt:2: unknown markup"},
  };
  for (const Case& c : cases) {
    const mktext::Text t = mktext::read_page_text(c.text, "t.txt");
    EXPECT_TRUE(text_errors::reported(t, c.message)) << c.what << ": " << text_errors::first(t);
  }
}

}  // namespace
