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
      {2, "length 4000", "t.txt:2: the sound lasts"},
      {2, "length 3000", "t.txt:9: the order lasts 4000 samples, more than the length of 3000"},
      {4, "crest 3", "t.txt:4: 'crest' value 3 is outside 6..30"},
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

// Sizes within what the voice blocks hold (the jingle's and the closing sound's exact: the show
// waits for the jingle's end), headroom, and a sensible loudness: the music held near its peak
// by its limiter, the jingle and the closing sound lower, as loud as the music's loudest.
TEST(SynthFiles, SizesAndLevels) {
  struct Case {
    const char* file;
    std::size_t min, max;
    double peak_lo, peak_hi, rms_lo, rms_hi;
  };
  for (const Case& c : {Case{"OLF.001", 128000, 128000, -4, -3, -20, -17},
                        Case{"OLF.002", 9652, 9652, -8, -6, -26, -20},
                        Case{"OLF.003", 22160, 22160, -8, -6, -24, -17}}) {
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
    EXPECT_LE(dbfs(peak), c.peak_hi) << c.file;
    EXPECT_GE(dbfs(peak), c.peak_lo) << c.file;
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

// The level of what lies below 40 Hz in sound at rate: its peak in dBFS, from the DFT's bins
// below 40 Hz (the sound padded to a power of two) turned back into time.
double below_40_hz_peak_db(const std::vector<double>& sound, double rate) {
  std::size_t n = 1;
  while (n < sound.size()) n *= 2;
  const auto bins = static_cast<std::size_t>(std::ceil(40.0 * static_cast<double>(n) / rate));
  std::vector<std::complex<double>> x(bins);
  for (std::size_t k = 1; k < bins; ++k) {
    const std::complex<double> w =
        std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    std::complex<double> acc = 0, turn = 1;
    for (double v : sound) acc += v * turn, turn *= w;
    x[k] = acc;
  }
  double peak = 0;
  for (std::size_t i = 0; i < sound.size(); i += 4) {
    double v = 0;
    for (std::size_t k = 1; k < bins; ++k)
      v += 2 * std::real(x[k] * std::polar(1.0, 2 * std::numbers::pi * static_cast<double>(k * i) /
                                                    static_cast<double>(n)));
    peak = std::max(peak, std::abs(v) / static_cast<double>(n));
  }
  return dbfs(peak);
}

// No file carries DC or a subsonic swell (the envelope of a pulse's DC), which would waste the
// card's headroom and thump on small speakers.
TEST(SynthFiles, NoDcAndNothingBelowFortyHertz) {
  for (const auto& [file, rate] : {std::pair{"OLF.001", 10000.0}, std::pair{"OLF.002", 10000.0},
                                   std::pair{"OLF.003", 1e6 / 124}}) {
    const auto bytes = fixtures::read_bytes(data_file(file));
    ASSERT_FALSE(bytes.empty()) << file;
    std::vector<double> sound;
    double sum = 0;
    for (uint8_t b : bytes) {
      sum += b;
      sound.push_back((b - 128) / 128.0);
    }
    EXPECT_NEAR(sum / static_cast<double>(bytes.size()), 128, 0.5) << file;
    EXPECT_LT(below_40_hz_peak_db(sound, rate), -40) << file;
  }
}

// A narrow pulse carries no DC of its own, and the mix none below its lowest note.
TEST(SynthRender, ANarrowPulseHasNoDc) {
  const std::string text =
      "rate 10000\nlimit 20000\ntempo 60\nsteps 1\n"
      "instrument beep square\n  width 0.1\n  adsr 1 1000 1 5\n"
      "pattern p 1\n  beep A3\norder p\n";
  const auto sound = synth::render(synth::parse_score(text, "t.txt"));
  ASSERT_GT(sound.size(), 10000u);
  double sum = 0;
  for (std::size_t i = 1000; i < 9000; ++i) sum += sound[i];
  // Undone, the pulse's mean would be 0.8 of its height.
  EXPECT_LT(std::abs(sum / 8000), 0.002);
  EXPECT_LT(below_40_hz_peak_db(sound, 10000), -50);
}

// Each instrument alone, as mksynth --only renders it, is its part of the whole: the parts add
// up to the whole, at its level and of its length.
TEST(SynthRender, TheInstrumentsAloneAddUpToTheWhole) {
  const std::string text =
      "rate 10000\nlimit 9000\ntempo 150\nsteps 4\ncrest 8\n"
      "instrument beep square\n  adsr 1 100 0.5 50\n"
      "instrument hit noise\n  adsr 1 40 0 20\n  filter bandpass 3000 2\n"
      "pattern p 8\n  beep A4 - C5 - | E5 - . .\n  hit x . x . | x x . x\norder p\n";
  const synth::Score score = synth::parse_score(text, "t.txt");
  const auto whole = synth::render(score);
  const auto beep = synth::render(score, 0), hit = synth::render(score, 1);
  ASSERT_EQ(beep.size(), whole.size());
  ASSERT_EQ(hit.size(), whole.size());
  double worst = 0, beep_energy = 0, hit_energy = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    worst = std::max(worst, std::abs(beep[i] + hit[i] - whole[i]));
    beep_energy += beep[i] * beep[i];
    hit_energy += hit[i] * hit[i];
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_GT(beep_energy, 0);
  EXPECT_GT(hit_energy, 0);
}

// The limiter holds the peaks near `crest` over the RMS level; without it a sparse drum's crest
// is far higher.
TEST(SynthRender, TheLimiterHoldsTheCrest) {
  const auto crest_db = [](const std::string& setting) {
    const std::string text = "rate 10000\nloop 16000\ntempo 150\nsteps 4\n" + setting +
                             "instrument hit noise\n  adsr 1 60 0 20\n"
                             "instrument pad sine\n  volume 0.03\n  adsr 50 100 1 50\n"
                             "pattern p 16\n  hit x . . . | . . . . | x . . . | . . . .\n"
                             "  pad A3 - - - | - - - - | - - - - | - - - -\norder p\n";
    const auto sound = synth::render(synth::parse_score(text, "t.txt"));
    double peak = 0, sum = 0;
    for (double v : sound) peak = std::max(peak, std::abs(v)), sum += v * v;
    return dbfs(peak / std::sqrt(sum / static_cast<double>(sound.size())));
  };
  // Held to 10 dB over the RMS level before the limiting, which the limiting itself lowers
  // a little.
  const double free = crest_db(""), held = crest_db("crest 10\n");
  EXPECT_GT(free, 14);
  EXPECT_LT(held, 12);
  EXPECT_GT(held, 9.5);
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
