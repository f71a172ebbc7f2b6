// The tiny font's table: its layout rules, the glyphs that fix its style, the empty codes, box
// drawing that joins its neighbours, and the underlined logo word.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "logo/logo.h"

namespace {

std::array<uint8_t, 8> glyph(int code) {
  std::array<uint8_t, 8> g{};
  for (size_t r = 0; r < 8; ++r) g[r] = logo::FONTTI[static_cast<size_t>(code) * 8 + r];
  return g;
}

std::string hex(int code) {
  char b[8];
  std::snprintf(b, sizeof b, "%02Xh", code);
  return b;
}

// Which rows and columns a glyph may use: a mask of allowed bits for each row.
bool within(int code, int first_row, int last_row, uint8_t columns) {
  const auto g = glyph(code);
  for (int r = 0; r < 8; ++r) {
    const uint8_t allowed = r >= first_row && r <= last_row ? columns : 0;
    if (g[static_cast<size_t>(r)] & ~allowed) return false;
  }
  return true;
}

const std::set<int> empty_codes = [] {
  std::set<int> s = {0x01, 0x02, 0x20, 0x80, 0x8C, 0x8D, 0x9B, 0x9F, 0xAD, 0xE3, 0xF4, 0xF5, 0xFF};
  for (int c = 0x90; c <= 0x93; ++c) s.insert(c);
  for (int c = 0x95; c <= 0x98; ++c) s.insert(c);
  for (int c = 0xA0; c <= 0xA7; ++c) s.insert(c);
  for (int c = 0xE5; c <= 0xE7; ++c) s.insert(c);
  for (int c = 0xE9; c <= 0xEF; ++c) s.insert(c);
  return s;
}();

TEST(Fontti, EveryRowStaysInsideTheFourColumnCell) {
  for (int i = 0; i < 2048; ++i)
    EXPECT_EQ(logo::FONTTI[i] & 0xF0, 0) << "glyph " << hex(i / 8) << ", row " << i % 8;
}

TEST(Fontti, ExactlyTheThirtyNineEmptyCodesAreEmpty) {
  ASSERT_EQ(empty_codes.size(), 39u);
  for (int c = 0; c < 256; ++c) {
    const auto g = glyph(c);
    const bool blank = g == std::array<uint8_t, 8>{};
    EXPECT_EQ(blank, empty_codes.count(c) == 1) << "glyph " << hex(c);
  }
}

TEST(Fontti, TellingGlyphsAreExact) {
  struct Case {
    int code;
    std::array<uint8_t, 8> rows;
  };
  const Case cases[] = {
      {0x30, {0x07, 0x05, 0x05, 0x05, 0x05, 0x05, 0x07, 0x00}},
      {0x31, {0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00}},
      {0x41, {0x07, 0x05, 0x05, 0x05, 0x07, 0x05, 0x05, 0x00}},
      {0x61, {0x00, 0x00, 0x07, 0x05, 0x05, 0x07, 0x05, 0x00}},
      {0x2C, {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x01}},
      {0x8E, {0x05, 0x00, 0x07, 0x05, 0x05, 0x07, 0x05, 0x00}},
      {0x84, {0x00, 0x00, 0x05, 0x00, 0x07, 0x05, 0x05, 0x00}},
      {0xB0, {0x01, 0x04, 0x01, 0x04, 0x01, 0x04, 0x01, 0x00}},
      {0xB1, {0x05, 0x0A, 0x05, 0x0A, 0x05, 0x0A, 0x05, 0x0A}},
      {0xC4, {0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00}},
      {0xC5, {0x02, 0x02, 0x02, 0x02, 0x0F, 0x02, 0x02, 0x02}},
      {0xCD, {0x00, 0x00, 0x0F, 0x00, 0x0F, 0x00, 0x00, 0x00}},
      {0xBA, {0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A}},
      {0xDB, {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F}},
      {0xDC, {0x00, 0x00, 0x00, 0x00, 0x0F, 0x0F, 0x0F, 0x0F}},
      {0xDD, {0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03}},
      {0xDE, {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C}},
      {0xDF, {0x0F, 0x0F, 0x0F, 0x0F, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph(c.code), c.rows) << "glyph " << hex(c.code);
}

TEST(Fontti, TextGlyphsKeepToTheirRowsAndColumns) {
  // Capitals, digits and the other printable ASCII: rows 0..6, columns 0..2.
  const std::set<int> exceptions = {',', ';', '&', '_', '~'};
  for (int c = 0x21; c <= 0x7E; ++c) {
    if (c >= 'a' && c <= 'z') {
      EXPECT_TRUE(within(c, 2, 6, 0x07)) << "small capital " << hex(c);
    } else if (!exceptions.count(c)) {
      EXPECT_TRUE(within(c, 0, 6, 0x07)) << "glyph " << hex(c);
    }
  }
  EXPECT_TRUE(within(',', 0, 7, 0x07));
  EXPECT_TRUE(within(';', 0, 7, 0x07));
  EXPECT_NE(glyph(',')[7], 0);
  EXPECT_NE(glyph(';')[7], 0);
  EXPECT_TRUE(within('&', 0, 7, 0x0F));
  EXPECT_NE(glyph('&')[7], 0) << "the ampersand reaches into row 7";
  EXPECT_EQ(glyph('_'), (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 0x0F}));
  EXPECT_TRUE(within('~', 0, 6, 0x0F));
  // A lower case letter is its capital's small form: it never equals another letter's.
  for (int a = 'a'; a <= 'z'; ++a)
    for (int b = a + 1; b <= 'z'; ++b) EXPECT_NE(glyph(a), glyph(b)) << char(a) << " " << char(b);
  for (int a = 'A'; a <= 'Z'; ++a)
    for (int b = a + 1; b <= 'Z'; ++b) EXPECT_NE(glyph(a), glyph(b)) << char(a) << " " << char(b);
  // Every printable character can be told from every other: 0 from O, 1 from | and I.
  for (int a = 0x21; a <= 0x7E; ++a)
    for (int b = a + 1; b <= 0x7E; ++b) EXPECT_NE(glyph(a), glyph(b)) << char(a) << " " << char(b);
}

TEST(Fontti, AccentedLettersCarryTheirMarkAboveThePlainLetter) {
  // Capitals: the small capital of the plain letter in rows 2..6, the mark in row 0.
  struct Capital {
    int code;
    char plain;
    uint8_t mark;
  };
  for (const Capital& c : {Capital{0x8E, 'a', 0x05}, Capital{0x8F, 'a', 0x02},
                           Capital{0x99, 'o', 0x05}, Capital{0x9A, 'u', 0x05}}) {
    auto expected = glyph(c.plain);
    expected[0] = c.mark;
    EXPECT_EQ(glyph(c.code), expected) << "glyph " << hex(c.code);
  }
  // Lower case: a three-row letter in rows 4..6 and the mark in row 2.
  struct Small {
    int code;
    uint8_t mark;
  };
  for (const Small& c :
       {Small{0x84, 0x05}, Small{0x86, 0x02}, Small{0x94, 0x05}, Small{0x81, 0x05}}) {
    EXPECT_TRUE(within(c.code, 2, 6, 0x07)) << "glyph " << hex(c.code);
    EXPECT_EQ(glyph(c.code)[2], c.mark) << "glyph " << hex(c.code);
    EXPECT_EQ(glyph(c.code)[3], 0) << "glyph " << hex(c.code);
    EXPECT_NE(glyph(c.code)[4] & glyph(c.code)[6], 0) << "glyph " << hex(c.code);
  }
  EXPECT_EQ(glyph(0x86)[4], glyph(0x84)[4]) << "a with ring and a with diaeresis share their a";
}

TEST(Fontti, LogoWordIsOneUnderlinedRun) {
  // Seven letters over a full underline; the last cell's underline stops under its letter.
  const std::string word(logo::tiny_logo_word);
  ASSERT_EQ(word.size(), 8u);
  EXPECT_EQ(word, std::string("\x82\x83\x85\x87\x88\x89\x8A\x8B"));
  for (size_t i = 0; i < word.size(); ++i) {
    const int code = static_cast<uint8_t>(word[i]);
    const auto g = glyph(code);
    EXPECT_EQ(g[7], i + 1 < word.size() ? 0x0F : 0x07) << "glyph " << hex(code);
    bool drawn = false;
    for (size_t r = 0; r < 7; ++r) drawn = drawn || g[r] != 0;
    EXPECT_TRUE(drawn) << "glyph " << hex(code);
  }
  // Above the line column 3 is the gap between letters; only the W's first half runs on into its
  // second half there.
  for (const int code : {0x82, 0x83, 0x87, 0x88, 0x89, 0x8A, 0x8B})
    for (size_t r = 0; r < 7; ++r)
      EXPECT_EQ(glyph(code)[r] & 0x08, 0) << hex(code) << ", row " << r;
}

TEST(Fontti, ShadesHaveTheirDensities) {
  const int expected[3] = {7, 16, 20};
  for (int i = 0; i < 3; ++i) {
    int set = 0;
    for (const uint8_t r : glyph(0xB0 + i)) set += std::popcount(r);
    EXPECT_EQ(set, expected[i]) << "glyph " << hex(0xB0 + i);
  }
}

TEST(Fontti, BoxDrawingReachesTheEdgesItJoins) {
  // Arms of each box-drawing character: up, down, left, right; 0 none, 1 single, 2 double.
  struct Box {
    int code;
    int up, down, left, right;
  };
  const Box boxes[] = {
      {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0},
      {0xB7, 0, 2, 1, 0}, {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0},
      {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0}, {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0},
      {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1}, {0xC2, 0, 1, 1, 1},
      {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
      {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2},
      {0xCB, 0, 2, 2, 2}, {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2},
      {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1}, {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1},
      {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2}, {0xD6, 0, 2, 0, 1},
      {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
  };
  // A vertical arm is column 1 (single) or columns 1 and 3 (double) on the top or bottom row;
  // a horizontal arm is row 4 (single) or rows 2 and 4 (double) in the left or right column.
  const uint8_t vertical[3] = {0x00, 0x02, 0x0A};
  const uint8_t horizontal[3] = {0x00, 0x10, 0x14};  // bit r: row r
  auto column_rows = [](const std::array<uint8_t, 8>& g, int col) {
    uint8_t rows = 0;
    for (size_t r = 0; r < 8; ++r)
      if (g[r] & (1 << col)) rows |= static_cast<uint8_t>(1 << r);
    return rows;
  };
  for (const Box& b : boxes) {
    const auto g = glyph(b.code);
    EXPECT_EQ(g[0], vertical[b.up]) << "top edge of " << hex(b.code);
    EXPECT_EQ(g[7], vertical[b.down]) << "bottom edge of " << hex(b.code);
    EXPECT_EQ(column_rows(g, 0), horizontal[b.left]) << "left edge of " << hex(b.code);
    const uint8_t right = column_rows(g, 3);
    if (b.up == 2 || b.down == 2) {
      // Column 3 also carries the double vertical line: the arm's rows are among its rows.
      EXPECT_EQ(right & horizontal[b.right], horizontal[b.right])
          << "right edge of " << hex(b.code);
    } else {
      EXPECT_EQ(right, horizontal[b.right]) << "right edge of " << hex(b.code);
    }
  }
  // Forty shapes, no two alike.
  for (const Box& a : boxes)
    for (const Box& b : boxes)
      if (a.code < b.code) {
        EXPECT_NE(glyph(a.code), glyph(b.code)) << hex(a.code) << " " << hex(b.code);
      }
}

}  // namespace
