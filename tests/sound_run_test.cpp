// Whole headless runs through each path of the sound: where the card sits, music declined at the
// prompt, sample and driver files missing, short, oversized or garbled, and a machine short of
// memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "frontend/common/options.h"
#include "frontend/common/script.h"
#include "frontend/common/snapshot.h"
#include "frontend/headless/headless.h"
#include "platform/card.h"
#include "platform/dos.h"
#include "platform/memory.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t usual_free_heap = 500 * 1024;
constexpr uint32_t image_block = 32;  // the 16-byte image and 16 bytes of alignment
constexpr uint32_t end_picture_block = 4000;
constexpr uint32_t sample_blocks = 64304 + 64304 + 10000 + 30000;  // in 8-byte granules

class SoundRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fixtures::test_folder("olf-sound-run");
    fixtures::copy_data_files(dir_ / "data");
    options_ = {};
    options_.headless = true;
    options_.data_dir = dir_ / "data";
    options_.snapshots = {{5'000'000, dir_ / "prompt.png"}};
  }
  void TearDown() override { fs::remove_all(dir_); }

  void keys(const std::string& script) {
    std::string error;
    ASSERT_TRUE(frontend::parse_key_script(script, options_.keys, error)) << error;
  }
  void write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(options_.data_dir / name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  int run() {
    ::testing::internal::CaptureStderr();
    const int code = headless::run(options_);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return code;
  }
  // The characters of the text screen at the prompt, row after row.
  std::string prompt_screen() {
    const std::string b = fixtures::read_file(frontend::text_bytes_file(dir_ / "prompt.png"));
    std::string text;
    for (size_t i = 0; i < b.size(); i += 2) text += b[i];
    return text;
  }
  bool said(const std::string& words) const { return stderr_.find(words) != std::string::npos; }

  fs::path dir_;
  frontend::Options options_;
  std::string stderr_;
};

TEST_F(SoundRunTest, ThePromptSaysWhetherTheCardWasFoundWhereverItSits) {
  const struct {
    const char* where;  // nullptr: no setting, the driver's own
    bool found;
  } cases[] = {
      {nullptr, true},       {"A220 I7 D1", true}, {"A240 I7 D1", true}, {"A220 I5", true},
      {"A240 I5 D1", false}, {"A300 I7", false},   {"none", false},
  };
  for (const auto& c : cases) {
    SetUp();
    options_.until_us = 6'000'000;
    std::string error;
    if (c.where) {
      ASSERT_TRUE(platform::card::parse_placement(c.where, options_.sound_card, error));
    }
    ASSERT_EQ(run(), 0) << stderr_;
    const std::string screen = prompt_screen();
    const char* with = "Hey! Sound Blaster is now active!";
    const char* without = "Oh NO! You don't have Sound Blaster!!!";
    EXPECT_NE(screen.find(c.found ? with : without), std::string::npos)
        << (c.where ? c.where : "default");
  }
}

TEST_F(SoundRunTest, MusicDeclinedLoadsTheBlocksButNeverPlaysOrReleasesThem) {
  const struct {
    const char* script;
    bool plays;
    uint32_t kept;  // heap still taken once the program has ended
  } cases[] = {
      {"50:Esc,55:x", true, image_block},
      {"4:s,50:Esc,55:x", false, image_block + sample_blocks},
      {"4:S,50:Esc,55:x", false, image_block + sample_blocks},
  };
  for (const auto& c : cases) {
    SetUp();
    keys(c.script);
    ASSERT_EQ(run(), 0) << stderr_;
    EXPECT_EQ(platform::card::chains_started() > 0, c.plays) << c.script;
    EXPECT_EQ(usual_free_heap - platform::dos::MEMAVAIL(), c.kept) << c.script;
  }
}

TEST_F(SoundRunTest, SampleFilesMissingOrShortEndTheProgram) {
  const struct {
    const char* file;
    int size;  // -1: missing
    int exit_code;
    const char* message;
  } cases[] = {
      {"OLF.001", -1, 0, "\nCouldn't find OLF.001\n"},
      {"OLF.002", -1, 0, "\nCouldn't find OLF.002\n"},
      {"OLF.003", -1, 0, "\nCouldn't find OLF.003\n"},
      {"OLF.001", 63999, 100, "Runtime error 100 at "},
  };
  for (const auto& c : cases) {
    SetUp();
    options_.until_us = 30'000'000;
    if (c.size < 0)
      fs::remove(options_.data_dir / c.file);
    else
      write(c.file, std::vector<uint8_t>(static_cast<size_t>(c.size), 128));
    EXPECT_EQ(run(), c.exit_code) << c.file;
    EXPECT_TRUE(said(c.message)) << c.file << ": " << stderr_;
  }
}

TEST_F(SoundRunTest, OversizedSampleFilesAreCutToTheirBlocksWithANote) {
  const struct {
    const char* file;
    size_t size;
    const char* note;
  } cases[] = {
      {"OLF.001", 130000,
       "OLF.001 is 130000 bytes, more than its voice blocks hold; its last "
       "1707 bytes are left out"},
      {"OLF.002", 9994, "OLF.002 is 9994 bytes, more than its voice blocks hold; its last 1 "},
      {"OLF.003", 40000,
       "OLF.003 is 40000 bytes, more than its voice blocks hold; its last "
       "10007 bytes"},
  };
  for (const auto& c : cases) {
    SetUp();
    keys("45:Esc,50:x");
    write(c.file, std::vector<uint8_t>(c.size, 128));
    EXPECT_EQ(run(), 0) << c.file << ": " << stderr_;
    EXPECT_TRUE(said(c.note)) << c.file << ": " << stderr_;
    EXPECT_EQ(usual_free_heap - platform::dos::MEMAVAIL(), image_block) << c.file;
  }
}

TEST_F(SoundRunTest, DriverFileMissingTooLargeOrGarbled) {
  const struct {
    const char* what;
    int size;  // -1: missing; otherwise that many bytes of junk
    int exit_code;
    const char* message;
  } cases[] = {
      {"missing", -1, 1, "Couldn't find OLF.000\n"},
      {"65520 bytes", 65520, 255, "Not enough memory to load OLF.000\n"},
      {"garbled", 100, 0, "the voice driver image is not one of ours"},
  };
  for (const auto& c : cases) {
    SetUp();
    options_.until_us = 6'000'000;
    if (c.size < 0)
      fs::remove(options_.data_dir / "OLF.000");
    else
      write("OLF.000", std::vector<uint8_t>(static_cast<size_t>(c.size), 0xCC));
    EXPECT_EQ(run(), c.exit_code) << c.what;
    EXPECT_TRUE(said(c.message)) << c.what << ": " << stderr_;
  }
  EXPECT_NE(prompt_screen().find("Oh NO!"), std::string::npos) << "a garbled driver finds no card";
}

TEST_F(SoundRunTest, SamplesWantTheirLargestFreeBlockTo170000Bytes) {
  // The heap counts in 8-byte granules: 169992 is the largest block short of 170000.
  for (const uint32_t free_at_loading : {170000u, 169992u}) {
    SetUp();
    options_.until_us = 6'000'000;
    options_.free_heap_bytes = free_at_loading + end_picture_block + image_block;
    const bool enough = free_at_loading >= 170000;
    EXPECT_EQ(run(), enough ? 0 : 1) << free_at_loading;
    if (enough) {
      EXPECT_NE(prompt_screen().find("Hey!"), std::string::npos);
    } else {
      EXPECT_TRUE(
          said("Not enough free continous memory. Reset and run again.\n"
               "Free memory           : 169992\n"
               "Max free block length : 169992\n"))
          << stderr_;
    }
  }
}

TEST_F(SoundRunTest, CardOptionWinsOverTheEnvironmentAndBadSettingsAreUsageErrors) {
  const struct {
    const char* blaster;  // nullptr: unset
    const char* args;
    int exit_code;
    const char* prompt;  // what the prompt says, or nullptr
  } cases[] = {
      {"A240 I5 D1", "", 0, "Oh NO!"},
      {"A240 I7 D1 T3", "", 0, "Hey!"},
      {"A240 I5 D1", "--sound-card 'A220 I7'", 0, "Hey!"},
      {"A2x0 I7", "--sound-card none", 0, "Oh NO!"},
      {"A2x0 I7", "", 2, nullptr},
      {"", "", 0, "Hey!"},  // set but empty: as if unset
      {nullptr, "--sound-card 'A220 I'", 2, nullptr},
      {nullptr, "--sound-card ''", 2, nullptr},
      {nullptr, "--sound-filter loud", 2, nullptr},
      {nullptr, "--sound-filter authentic", 0, "Hey!"},
  };
  for (const auto& c : cases) {
    SetUp();
    const fs::path shot = dir_ / "prompt.png";
    std::string cmd =
        std::string(c.blaster ? "BLASTER='" + std::string(c.blaster) + "' " : "env -u BLASTER ") +
        OLF_BINARY + " --headless --data " + options_.data_dir.string() +
        " --until 6 --snapshot 5:" + shot.string() + " " + c.args + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << cmd;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << cmd;
    if (c.prompt) {
      EXPECT_NE(prompt_screen().find(c.prompt), std::string::npos) << cmd;
    }
  }
}

// Unsigned 8-bit samples of a tone of the given period, faded to silence over its last 40.
std::vector<uint8_t> tone(size_t n, double period, double amplitude) {
  std::vector<uint8_t> s(n);
  for (size_t i = 0; i < n; ++i) {
    const double fade = std::min(1.0, static_cast<double>(n - 1 - i) / 40);
    s[i] = static_cast<uint8_t>(std::lround(
        128 + fade * amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / period)));
  }
  return s;
}

TEST_F(SoundRunTest, WholeRunPlaysJinglesMusicHalvesAndClosingSoundInTheirPlaces) {
  // Each sound a tone of its own: jingle 1000 Hz, the halves 500 and 250 Hz, the closing sound
  // at 8064.5 / 12 = 672 Hz.
  auto music = tone(64000, 20, 100);
  const auto second = tone(36000, 40, 100);
  music.insert(music.end(), second.begin(), second.end());
  write("OLF.001", music);
  write("OLF.002", tone(9990, 10, 100));
  write("OLF.003", tone(29977, 12, 100));
  keys("60:Esc,66:x");
  options_.snapshots.clear();
  std::vector<std::string> files;
  for (int i = 0; i < 2; ++i) {
    options_.wav = dir_ / ("run" + std::to_string(i) + ".wav");
    ASSERT_EQ(run(), 0) << stderr_;
    files.push_back(fixtures::read_file(*options_.wav));
  }
  ASSERT_EQ(files[0], files[1]) << "two runs, two different files";
  // 16-bit mono at 48 kHz after a 44-byte header: which tone sounds in each 50 ms.
  const size_t rate = 48000, window = rate / 20;
  const auto* pcm = reinterpret_cast<const int16_t*>(files[0].data() + 44);
  const size_t n = (files[0].size() - 44) / 2;
  const struct {
    char name;
    double hz;
  } tones[] = {{'J', 1000}, {'0', 500}, {'1', 250}, {'C', 1e6 / 124 / 12}};
  std::string heard;
  for (size_t w = 0; w + window <= n; w += window) {
    char best = '.';
    double best_level = 3000;  // below this, no tone
    for (const auto& t : tones) {
      std::complex<double> acc = 0;
      for (size_t i = w; i < w + window; ++i)
        acc += static_cast<double>(pcm[i]) *
               std::polar(1.0, -2 * std::numbers::pi * t.hz * static_cast<double>(i) / rate);
      const double level = 2 * std::abs(acc) / static_cast<double>(window);
      if (level > best_level) best = t.name, best_level = level;
    }
    heard += best;
  }
  // The runs of one sound, as (sound, first window, windows).
  std::vector<std::tuple<char, size_t, size_t>> runs;
  for (size_t i = 0; i < heard.size(); ++i) {
    if (runs.empty() || std::get<0>(runs.back()) != heard[i]) runs.emplace_back(heard[i], i, 0);
    ++std::get<2>(runs.back());
  }
  std::string order;
  for (const auto& [name, first, count] : runs)
    if (count > 2) order += name;
  // Silence, the jingle as the logo has slid in, the title, the jingle again, a second of
  // silence, the halves in turn, and the closing sound after Esc at 60 s.
  EXPECT_EQ(order, ".J.J.0101010C.") << heard;
  auto seconds = [&](size_t k) { return static_cast<double>(k) / 20; };
  for (const auto& [name, first, count] : runs) {
    if (name == 'J') {
      EXPECT_NEAR(seconds(count), 1.0, 0.1);
    }
    // Every half whole but the last, which the Esc cuts.
    if (name == '0' && seconds(first) < 55) {
      EXPECT_NEAR(seconds(count), 6.4, 0.1);
    }
    if (name == '1') {
      EXPECT_NEAR(seconds(count), 3.6, 0.1);
    }
    if (name == 'C') {
      EXPECT_NEAR(seconds(first), 60.0, 0.1);
      EXPECT_NEAR(seconds(count), 3.72, 0.1);
    }
  }
}

}  // namespace

// A wait of hours on the end picture with --wav: the sound is rendered a piece at a time, so
// memory stays flat, and the file holds every second of it with a header that says so.
TEST_F(SoundRunTest, ALongWaitWithWavKeepsMemoryFlatAndTheFileWhole) {
  // A wait of more than half an hour: rendered in one piece it would take hundreds of MB.
  keys("1:S,60:Esc,2060:Space");
  options_.snapshots.clear();
  options_.wav = dir_ / "long.wav";
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  ASSERT_EQ(run(), 0) << stderr_;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "peak memory grew, in KB";
  std::ifstream in(*options_.wav, std::ios::binary);
  uint8_t header[44];
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(header), sizeof header));
  const uint32_t data_bytes = header[40] | uint32_t{header[41]} << 8 | uint32_t{header[42]} << 16 |
                              uint32_t{header[43]} << 24;
  EXPECT_EQ(uint64_t{data_bytes} + 44, fs::file_size(*options_.wav));
  // Up to the key that ends it, and a little more: the end picture's last steps.
  const double seconds = data_bytes / 2 / 48000.0;
  EXPECT_GE(seconds, 2060.0);
  EXPECT_LT(seconds, 2061.0);
}
