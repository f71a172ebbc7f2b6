// The synthesiser that renders OLF.001..OLF.003: its score errors, its determinism, its
// band-limiting and the loop's seams, and the files the build put beside the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "fixtures.h"
#include "render.h"
#include "score.h"

namespace {

std::string score_path(const std::string& name) {
  return std::string(OLF_SOURCE_DIR) + "/data/music/" + name;
}

std::string data_file(const std::string& name) { return std::string(OLF_DATA_DIR) + "/" + name; }

// A small valid score; the cases below break one line of it.
const std::vector<std::string> base_score = {
    "rate 10000",              // 1
    "limit 5000",              // 2
    "tempo 150",               // 3
    "steps 4",                 // 4
    "instrument beep square",  // 5
    "  volume 0.5",            // 6
    "pattern p 4",             // 7
    "  beep . . C4 -",         // 8
    "order p",                 // 9
};

std::string join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST(SynthScore, TheBaseScoreRenders) {
  const auto bytes = synth::render_file(synth::parse_score(join(base_score), "t.txt"));
  EXPECT_GT(bytes.size(), 1000u);
  EXPECT_LE(bytes.size(), 5000u);
}

TEST(SynthScore, BrokenLinesFailWithTheirPlace) {
  struct Case {
    int line;  // 1-based line replaced; 0 = delete nothing, append
    std::string text;
    std::string expected;  // the whole message must start with this
  };
  const Case cases[] = {
      {4, "stpes 4", "t.txt:4: unknown word 'stpes'"},
      {8, "  beep H4 - . .", "t.txt:8: bad note name 'H4'"},
      {8, "  beep C#9 - . .", "t.txt:8: bad note name 'C#9'"},
      {8, "  beep . . C4+E4+Q4 -", "t.txt:8: bad note name 'Q4' in 'C4+E4+Q4'"},
      {8, "  beep C4 - .", "t.txt:8: 'beep' has 3 steps, pattern 'p' has 4"},
      {8, "  beep C4 - . . .", "t.txt:8: 'beep' has 5 steps, pattern 'p' has 4"},
      {8, "  beeep C4 - . .", "t.txt:8: unknown instrument 'beeep'"},
      {8, "  beep - C4 . .", "t.txt:8: '-' at step 1 holds no note"},
      {8, "  beep C4@0 - . .", "t.txt:8: bad velocity in 'C4@0'"},
      {3, "tempo fast", "t.txt:3: 'fast' is not a number"},
      {3, "tempo 150 160", "t.txt:3: 'tempo' takes 1 value"},
      {6, "  volume 2", "t.txt:6: 'volume' value 2 is outside 0..1"},
      {6, "  filter notch 1000 1", "t.txt:6: unknown filter 'notch'"},
      {5, "instrument beep sqare", "t.txt:5: unknown shape 'sqare'"},
      {5, "instrument order square", "t.txt:5: 'order' is a keyword, not a name"},
      {4, "volume 0.5", "t.txt:4: 'volume' belongs to an instrument"},
      {9, "order q", "t.txt:9: unknown pattern 'q'"},
      {2, "loop 5000", "t.txt:9: the order lasts 4000 samples, the loop must last 5000"},
      {2, "limit 4000", "t.txt:2: the sound lasts"},
      {2, "limit 500", "t.txt:9: the order lasts 4000 samples, more than the limit of 500"},
      {2, "loop 2000000", "t.txt:2: 'loop' value 2000000 is outside 1..1.04858e+06"},
      {3, "", "t.txt:9: no 'tempo'"},
      {9, "", "t.txt:9: no 'order'"},
      {1, "rate 1000000/0", "t.txt:1: '1000000/0' is not a rate"},
      {4, "loop 4000", "t.txt:4: the length is already given on line 2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = base_score;
    lines[static_cast<std::size_t>(c.line - 1)] = c.text;
    std::string message;
    try {
      synth::render_file(synth::parse_score(join(lines), "t.txt"));
    } catch (const synth::ScoreError& e) {
      message = e.what();
    }
    EXPECT_EQ(message.substr(0, c.expected.size()), c.expected)
        << "line " << c.line << " as '" << c.text << "' gave '" << message << "'";
  }
}

TEST(SynthScore, NoteNames) {
  EXPECT_EQ(synth::note_number("A4"), 69);
  EXPECT_EQ(synth::note_number("C4"), 60);
  EXPECT_EQ(synth::note_number("C#4"), 61);
  EXPECT_EQ(synth::note_number("Db4"), 61);
  EXPECT_EQ(synth::note_number("B8"), 119);
  EXPECT_EQ(synth::note_number("C0"), 12);
  for (const char* bad : {"", "A", "a4", "A#", "Ax4", "A9", "A-1", "A44"})
    EXPECT_EQ(synth::note_number(bad), -1) << bad;
}

// The same scores give the same bytes in every run, and the build wrote exactly those.
TEST(SynthFiles, RenderingIsDeterministicAndBuiltFromTheScores) {
  for (const auto& [score, file] :
       {std::pair{"loop.txt", "OLF.001"}, std::pair{"jingle.txt", "OLF.002"},
        std::pair{"closing.txt", "OLF.003"}}) {
    const synth::Score s = synth::read_score(score_path(score));
    const auto first = synth::render_file(s);
    EXPECT_EQ(first, synth::render_file(s)) << score;
    EXPECT_EQ(first, fixtures::read_bytes(data_file(file)))
        << file << " is not the render of " << score;
  }
}

double dbfs(double v) { return 20 * std::log10(v); }

// Sizes within what the voice blocks hold, headroom, and a sensible loudness.
TEST(SynthFiles, SizesAndLevels) {
  struct Case {
    const char* file;
    std::size_t min, max;
    double rms_lo, rms_hi;
  };
  for (const Case& c :
       {Case{"OLF.001", 128000, 128000, -18, -14}, Case{"OLF.002", 2000, 9993, -20, -10},
        Case{"OLF.003", 8000, 29993, -22, -10}}) {
    const auto bytes = fixtures::read_bytes(data_file(c.file));
    EXPECT_GE(bytes.size(), c.min) << c.file;
    EXPECT_LE(bytes.size(), c.max) << c.file;
    if (bytes.empty()) continue;
    double peak = 0, sum = 0;
    for (uint8_t b : bytes) {
      const double v = (b - 128) / 128.0;
      peak = std::max(peak, std::abs(v));
      sum += v * v;
    }
    const double rms = std::sqrt(sum / static_cast<double>(bytes.size()));
    EXPECT_GT(*std::min_element(bytes.begin(), bytes.end()), 0) << c.file << " clips";
    EXPECT_LT(*std::max_element(bytes.begin(), bytes.end()), 255) << c.file << " clips";
    EXPECT_LE(dbfs(peak), -0.9) << c.file;
    EXPECT_GE(dbfs(peak), -3.5) << c.file;
    EXPECT_GE(dbfs(rms), c.rms_lo) << c.file;
    EXPECT_LE(dbfs(rms), c.rms_hi) << c.file;
  }
  // The one-shots end in silence.
  EXPECT_EQ(fixtures::read_bytes(data_file("OLF.002")).back(), 128);
  EXPECT_EQ(fixtures::read_bytes(data_file("OLF.003")).back(), 128);
}

// The demo plays OLF.001 as two halves, 0, 1, 0, 1...: neither seam may jump more than the
// music itself commonly does.
TEST(SynthFiles, TheLoopIsSeamless) {
  const auto d = fixtures::read_bytes(data_file("OLF.001"));
  ASSERT_EQ(d.size(), 128000u);
  std::vector<int> steps;
  for (std::size_t i = 0; i + 1 < d.size(); ++i)
    if (i != 63999) steps.push_back(std::abs(d[i + 1] - d[i]));
  std::sort(steps.begin(), steps.end());
  const int p99 = steps[steps.size() * 99 / 100];
  EXPECT_LE(std::abs(d[64000] - d[63999]), p99) << "half 0 into half 1";
  EXPECT_LE(std::abs(d[0] - d[127999]), p99) << "half 1 into half 0";
}

// A note struck on the last step of a loop rings on into the loop's start, as it does when the
// loop comes round, and the waveform meets itself at the ends.
TEST(SynthRender, ALoopWrapsItsTails) {
  const std::string text =
      "rate 10000\nloop 4000\ntempo 150\nsteps 4\n"
      "instrument beep sine\n  adsr 1 200 0.8 100\n"
      "pattern p 4\n  beep . . . A4\norder p\n";
  const auto sound = synth::render(synth::parse_score(text, "t.txt"));
  ASSERT_EQ(sound.size(), 4000u);
  double head = 0, middle = 0;
  // From past the reach of the low-pass, which wraps round the ends by itself.
  for (std::size_t n = 60; n < 300; ++n) head = std::max(head, std::abs(sound[n]));
  for (std::size_t n = 1500; n < 2500; ++n) middle = std::max(middle, std::abs(sound[n]));
  EXPECT_GT(head, 0.3) << "the last step's note does not ring into the start";
  EXPECT_LT(middle, 0.01) << "the middle of the loop should have died away";
  // A sine at 440 Hz moves at most 2 pi 440 / 10000 of its amplitude a sample.
  EXPECT_LT(std::abs(sound[0] - sound[3999]), 0.3) << "the ends do not meet";
}

// A bright saw high up: its harmonics above half the rate must vanish, not fold back. Over a
// window of whole periods every bin that is not a harmonic of 1760 Hz must be empty.
TEST(SynthRender, HighSawDoesNotAlias) {
  const std::string text =
      "rate 10000\nlimit 20000\ntempo 60\nsteps 1\n"
      "instrument beep saw\n  adsr 0 1000 1 5\n"
      "pattern p 1\n  beep A6\norder p\n";
  const auto sound = synth::render(synth::parse_score(text, "t.txt"));
  ASSERT_GT(sound.size(), 8000u);
  constexpr std::size_t start = 3000, n = 4000;  // 704 periods of 1760 Hz
  double fundamental = 0, worst = 0;
  int worst_bin = 0;
  for (int k = 1; k <= 2000; ++k) {
    std::complex<double> acc = 0;
    for (std::size_t i = 0; i < n; ++i)
      acc += sound[start + i] *
             std::polar(1.0, -2 * std::numbers::pi * k * static_cast<double>(i) / n);
    const double mag = std::abs(acc);
    if (k == 704)
      fundamental = mag;
    else if (k != 1408 && mag > worst) {
      worst = mag;
      worst_bin = k;
    }
  }
  const double ratio_db = dbfs(worst / fundamental);
  EXPECT_LT(ratio_db, -80) << "strongest fold-back at " << worst_bin * 2.5 << " Hz";
}

}  // namespace
