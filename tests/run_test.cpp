// Whole runs of the program, headless, as a user starts them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/script.h"
#include "frontend/common/snapshot.h"
#include "frontend/headless/headless.h"
#include "output_targets.h"

namespace {

namespace fs = std::filesystem;

std::vector<char> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("olf-run-") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    for (int i = 0; i <= 5; ++i) {
      const std::string name = "OLF.00" + std::to_string(i);
      fs::copy_file(fs::path(OLF_DATA_DIR) / name, dir_ / "data" / name);
    }
    options_.headless = true;
    options_.data_dir = dir_ / "data";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void keys(const std::string& script) {
    std::string error;
    ASSERT_TRUE(frontend::parse_key_script(script, options_.keys, error)) << error;
  }
  fs::path snapshot(double seconds, const std::string& name) {
    const fs::path file = dir_ / name;
    options_.snapshots.push_back({static_cast<uint64_t>(seconds * 1e6), file});
    return file;
  }
  int run_capturing_stderr() {
    ::testing::internal::CaptureStderr();
    const int code = headless::run(options_);
    stderr_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  fs::path dir_;
  frontend::Options options_;
  std::string stderr_;
};

TEST_F(RunTest, NormalRunEndsOnTheEndPictureWithExitCodeZero) {
  keys("50:Esc,55:x");
  const fs::path loop = snapshot(45, "loop.png");
  const fs::path end = snapshot(54, "end.png");
  EXPECT_EQ(run_capturing_stderr(), 0) << stderr_;
  EXPECT_TRUE(fs::exists(loop));
  EXPECT_FALSE(fs::exists(frontend::text_bytes_file(loop)));  // graphics: the picture alone
  ASSERT_TRUE(fs::exists(frontend::text_bytes_file(end)));
  EXPECT_EQ(slurp(frontend::text_bytes_file(end)), slurp(options_.data_dir / "OLF.005"));
}

TEST_F(RunTest, EscTypedDuringTheIntroEndsTheDemoAfterItsFirstFrame) {
  // Nothing reads the keyboard in the graphics intro: the first frame takes the Esc.
  keys("20:Esc,40:x");
  const fs::path end = snapshot(31, "end.png");
  EXPECT_EQ(run_capturing_stderr(), 0) << stderr_;
  ASSERT_TRUE(fs::exists(frontend::text_bytes_file(end))) << "still in graphics at 31 s";
  EXPECT_EQ(slurp(frontend::text_bytes_file(end)), slurp(options_.data_dir / "OLF.005"));
}

TEST_F(RunTest, MissingEndPictureIsReportedWithExitCodeOne) {
  fs::remove(options_.data_dir / "OLF.005");
  const fs::path shot = snapshot(30, "after.png");
  EXPECT_EQ(run_capturing_stderr(), 1);
  EXPECT_NE(stderr_.find("Couldn't find OLF.005"), std::string::npos) << stderr_;
  EXPECT_FALSE(fs::exists(shot));  // the program was over before then
}

TEST_F(RunTest, MissingStartPictureIsReportedWithExitCodeOne) {
  fs::remove(options_.data_dir / "OLF.004");
  EXPECT_EQ(run_capturing_stderr(), 1);
  EXPECT_NE(stderr_.find("Couldn't find OLF.004"), std::string::npos) << stderr_;
}

TEST_F(RunTest, APictureThatIsNoRegularFileCountsAsMissing) {
  // A folder or a FIFO in the picture's place: "Couldn't find", never a read error or a hang.
  const struct {
    const char* name;
    bool fifo;
  } cases[] = {{"OLF.004", false}, {"OLF.005", false}, {"OLF.005", true}};
  for (const auto& c : cases) {
    SetUp();
    const fs::path file = options_.data_dir / c.name;
    fs::remove(file);
    if (c.fifo)
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    else
      fs::create_directory(file);
    EXPECT_EQ(run_capturing_stderr(), 1) << c.name << (c.fifo ? " as a FIFO" : " as a folder");
    EXPECT_NE(stderr_.find(std::string("Couldn't find ") + c.name), std::string::npos) << stderr_;
  }
}

TEST_F(RunTest, ShortEndPictureStopsWithRuntimeError100) {
  auto pic = slurp(options_.data_dir / "OLF.005");
  pic.resize(3999);
  std::ofstream(options_.data_dir / "OLF.005", std::ios::binary | std::ios::trunc)
      .write(pic.data(), static_cast<std::streamsize>(pic.size()));
  EXPECT_EQ(run_capturing_stderr(), 100);
  EXPECT_NE(stderr_.find("Runtime error 100 at "), std::string::npos) << stderr_;
}

TEST_F(RunTest, LongerEndPictureShowsItsFirst4000Bytes) {
  auto pic = slurp(options_.data_dir / "OLF.005");
  std::ofstream(options_.data_dir / "OLF.005", std::ios::binary | std::ios::app)
      << "trailing bytes";
  keys("45:Esc,50:Enter");
  const fs::path end = snapshot(49, "end.png");
  EXPECT_EQ(run_capturing_stderr(), 0) << stderr_;
  EXPECT_EQ(slurp(frontend::text_bytes_file(end)), pic);
}

TEST_F(RunTest, IdenticalRunsGiveIdenticalSnapshots) {
  keys("21:a,22:Enter,50:Esc,53:q");
  std::vector<std::vector<char>> shots[2];
  for (auto& run : shots) {
    options_.snapshots.clear();
    const std::vector<fs::path> files = {snapshot(5, "t.png"), snapshot(20, "g.png"),
                                         snapshot(45, "f.png"), snapshot(52, "e.png")};
    ASSERT_EQ(run_capturing_stderr(), 0) << stderr_;
    for (const auto& f : files) run.push_back(slurp(f));
    run.push_back(slurp(frontend::text_bytes_file(files.back())));
  }
  for (size_t i = 0; i < shots[0].size(); ++i) {
    EXPECT_FALSE(shots[0][i].empty()) << "snapshot " << i;
    EXPECT_EQ(shots[0][i], shots[1][i]) << "snapshot " << i;
  }
}

TEST_F(RunTest, SnapshotsCarryThePixelShapeAndTheTextBytesBesideThem) {
  // Named .bin on purpose: the text bytes must not take the picture's place.
  const fs::path text = snapshot(1, "x.bin");
  const fs::path graphics = snapshot(20, "g.png");
  options_.until_us = 21'000'000;
  EXPECT_EQ(run_capturing_stderr(), 0) << stderr_;
  // pHYs: pixels per unit across and down; a text pixel is 20 wide : 27 high, a graphics one 5 : 3.
  const struct {
    fs::path file;
    uint32_t across, down;
  } cases[] = {{text, 27, 20}, {graphics, 3, 5}};
  for (const auto& c : cases) {
    const auto png = slurp(c.file);
    ASSERT_GT(png.size(), 8u) << c.file;
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG") << c.file;
    const std::string bytes(png.begin(), png.end());
    const size_t at = bytes.find("pHYs");
    ASSERT_NE(at, std::string::npos) << c.file << " has no pixel shape";
    auto be32 = [&](size_t i) {
      uint32_t v = 0;
      for (size_t k = 0; k < 4; ++k) v = (v << 8) | static_cast<uint8_t>(bytes[i + k]);
      return v;
    };
    EXPECT_EQ(be32(at + 4), c.across) << c.file;
    EXPECT_EQ(be32(at + 8), c.down) << c.file;
  }
  EXPECT_EQ(slurp(frontend::text_bytes_file(text)), slurp(options_.data_dir / "OLF.004"));
  EXPECT_FALSE(fs::exists(frontend::text_bytes_file(graphics)));
}

// Snapshots onto devices (and the text bytes through a link to one) are written there, and the
// devices stay what they were: a full one fails the run with a word that the output is short.
TEST_F(RunTest, ASnapshotOntoADeviceIsWrittenThereAndTheDeviceStays) {
  using output_targets::Device;
  if (!output_targets::make_device(dir_ / "full", Device::full) ||
      !output_targets::make_device(dir_ / "null", Device::null))
    GTEST_SKIP() << output_targets::why_no_device();
  fs::create_symlink("full", dir_ / "text.png.bin");
  keys("50:Esc,55:x");
  snapshot(1, "null");
  const fs::path text = snapshot(1, "text.png");
  snapshot(30, "full");
  EXPECT_EQ(run_capturing_stderr(), 1) << stderr_;
  for (const char* name : {"full", "text.png.bin"})
    EXPECT_NE(stderr_.find("cannot write " + (dir_ / name).string() +
                           ": No space left on device (what reached it is incomplete)"),
              std::string::npos)
        << stderr_;
  EXPECT_TRUE(output_targets::is_device(dir_ / "full", Device::full));
  EXPECT_TRUE(output_targets::is_device(dir_ / "null", Device::null));
  EXPECT_TRUE(fs::is_symlink(dir_ / "text.png.bin"));
  EXPECT_EQ(slurp(dir_ / "null.bin"), slurp(options_.data_dir / "OLF.004"));
  const auto png = slurp(text);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
}

TEST_F(RunTest, UntilStopsTheRunWithExitCodeZero) {
  options_.until_us = 5'000'000;
  EXPECT_EQ(run_capturing_stderr(), 0);
  EXPECT_NE(stderr_.find("--until"), std::string::npos) << stderr_;
}

TEST(CommandLineTest, BadOptionsAndValuesExitWithCodeTwo) {
  const std::string olf = OLF_BINARY;
  const char* bad[] = {
      "--no-such-option",    "--headless --until soon",      "--headless --keys 1:Nokey",
      "--headless --keys 1", "--headless --snapshot nofile", "--volume 101",
      "--filter blurry",     "--headless --until ''",        "--headless --keys ''",
      "--renderer fast"};
  for (const char* args : bad) {
    const std::string cmd = olf + " " + args + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
  }
  const int help = std::system((olf + " --help >/dev/null 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(help), 0);
}

TEST(CommandLineTest, WhatTheUserTypedComesBackEscapedInEveryMessage) {
  // An escape sequence in an option's value or in BLASTER: shown as \x1B, never sent as is.
  const fs::path err = fs::temp_directory_path() / "olf-escaped.err";
  const struct {
    const char* env;
    const char* args;
  } cases[] = {{"", "--headless --sound-card 'A220 I7 \033[2J'"},
               {"BLASTER='A220 I7 \033[2J' ", "--headless"},
               {"", "--filter '\033[2J'"},
               {"", "--headless --keys '1:\033[2J'"},
               {"", "--headless --until '\033[2J'"}};
  for (const auto& c : cases) {
    const std::string shown = std::string(c.env) + c.args;
    const int status = std::system(
        (c.env + std::string(OLF_BINARY) + " " + c.args + " 2>" + err.string()).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << shown;
    EXPECT_EQ(WEXITSTATUS(status), 2) << shown;
    const auto text = slurp(err);
    const std::string message(text.begin(), text.end());
    EXPECT_NE(message.find("\\x1B[2J"), std::string::npos) << shown << ": " << message;
    EXPECT_EQ(message.find('\033'), std::string::npos) << shown << ": " << message;
  }
  fs::remove(err);
}

TEST(CommandLineTest, AnInterruptedCaptureEndsWithItsFilesWholeAndCode128PlusTheSignal) {
  const fs::path dir = fs::temp_directory_path() / "olf-interrupted";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, number] :
       {std::pair{"INT", 2}, std::pair{"TERM", 15}, std::pair{"HUP", 1}}) {
    const fs::path wav = dir / (std::string(name) + ".wav");
    // A run far longer than the test: only the signal ends it.
    const std::string cmd =
        std::string("sh -c '") + OLF_BINARY + " --headless --until 9999999 --wav " + wav.string() +
        " 2>" + dir.string() + "/err & p=$!; sleep 0.3; kill -" + name + " $p; wait $p; echo $?'";
    std::FILE* out = ::popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
    ::pclose(out);
    EXPECT_EQ(std::atoi(line), 128 + number) << name;
    const auto bytes = slurp(wav);
    ASSERT_GT(bytes.size(), 44u) << name;
    uint32_t data = 0;
    for (size_t i = 0; i < 4; ++i) data |= uint32_t{static_cast<uint8_t>(bytes[40 + i])} << (8 * i);
    EXPECT_EQ(data + 44u, bytes.size()) << name << ": the header tells the file's whole length";
    const auto err = slurp(dir / "err");
    EXPECT_NE(std::string(err.begin(), err.end()).find(std::string("interrupted by SIG") + name),
              std::string::npos)
        << name;
  }
  fs::remove_all(dir);
}

TEST(KeyScriptTest, ParsesTimesNamesAndCharacters) {
  std::vector<frontend::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(frontend::parse_key_script("2:b,1.5:Esc,2:,,2::,0.25:F10", keys, error)) << error;
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].t_us, 250000u);
  EXPECT_EQ(keys[0].key, (platform::keyboard::Key{0, 0x44}));
  EXPECT_EQ(keys[1].key.ascii, 27);
  EXPECT_EQ(keys[2].key.ascii, 'b');  // same time: in the order given
  EXPECT_EQ(keys[3].key.ascii, ',');
  EXPECT_EQ(keys[4].key.ascii, ':');
  for (const char* bad : {"x:a", "1:", "1:ab", "1:a,", "-1:a", "1:a;2:b", ""})
    EXPECT_FALSE(frontend::parse_key_script(bad, keys, error)) << bad;
  // What the user typed comes back in the message, control characters escaped.
  EXPECT_FALSE(frontend::parse_key_script("1:\x1b[2J", keys, error));
  EXPECT_EQ(error, "unknown key '\\x1B[2J'");
}

}  // namespace
