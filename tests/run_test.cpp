// Whole runs of the program, headless, as a user starts them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "frontend/common/keys.h"
#include "frontend/common/options.h"
#include "frontend/common/script.h"
#include "frontend/common/snapshot.h"
#include "frontend/common/wav.h"
#include "frontend/headless/headless.h"
#include "output_targets.h"

namespace {

namespace fs = std::filesystem;

using fixtures::read_file;

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fixtures::test_folder("olf-run");
    fixtures::copy_data_files(dir_ / "data");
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
  EXPECT_EQ(read_file(frontend::text_bytes_file(end)), read_file(options_.data_dir / "OLF.005"));
}

TEST_F(RunTest, EscTypedDuringTheIntroEndsTheDemoAfterItsFirstFrame) {
  // Nothing reads the keyboard in the graphics intro: the first frame takes the Esc.
  keys("20:Esc,40:x");
  const fs::path end = snapshot(31, "end.png");
  EXPECT_EQ(run_capturing_stderr(), 0) << stderr_;
  ASSERT_TRUE(fs::exists(frontend::text_bytes_file(end))) << "still in graphics at 31 s";
  EXPECT_EQ(read_file(frontend::text_bytes_file(end)), read_file(options_.data_dir / "OLF.005"));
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
  auto pic = read_file(options_.data_dir / "OLF.005");
  pic.resize(3999);
  std::ofstream(options_.data_dir / "OLF.005", std::ios::binary | std::ios::trunc)
      .write(pic.data(), static_cast<std::streamsize>(pic.size()));
  EXPECT_EQ(run_capturing_stderr(), 100);
  EXPECT_NE(stderr_.find("Runtime error 100 at "), std::string::npos) << stderr_;
}

TEST_F(RunTest, LongerEndPictureShowsItsFirst4000Bytes) {
  auto pic = read_file(options_.data_dir / "OLF.005");
  std::ofstream(options_.data_dir / "OLF.005", std::ios::binary | std::ios::app)
      << "trailing bytes";
  keys("45:Esc,50:Enter");
  const fs::path end = snapshot(49, "end.png");
  EXPECT_EQ(run_capturing_stderr(), 0) << stderr_;
  EXPECT_EQ(read_file(frontend::text_bytes_file(end)), pic);
}

TEST_F(RunTest, IdenticalRunsGiveIdenticalSnapshots) {
  keys("21:a,22:Enter,50:Esc,53:q");
  std::vector<std::string> shots[2];
  for (auto& run : shots) {
    options_.snapshots.clear();
    const std::vector<fs::path> files = {snapshot(5, "t.png"), snapshot(20, "g.png"),
                                         snapshot(45, "f.png"), snapshot(52, "e.png")};
    ASSERT_EQ(run_capturing_stderr(), 0) << stderr_;
    for (const auto& f : files) run.push_back(read_file(f));
    run.push_back(read_file(frontend::text_bytes_file(files.back())));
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
    const auto png = read_file(c.file);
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
  EXPECT_EQ(read_file(frontend::text_bytes_file(text)), read_file(options_.data_dir / "OLF.004"));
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
  EXPECT_EQ(read_file(dir_ / "null.bin"), read_file(options_.data_dir / "OLF.004"));
  const auto png = read_file(text);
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
  const char* bad[] = {"--no-such-option",
                       "--headless --until soon",
                       "--headless --keys 1:Nokey",
                       "--headless --keys 1",
                       "--headless --snapshot nofile",
                       "--volume 101",
                       "--speaker-volume -1",
                       "--card-volume 101",
                       "--card-volume loud",
                       "--filter blurry",
                       "--headless --until ''",
                       "--headless --keys ''",
                       "--renderer fast",
                       "--headless --wav ''",
                       "--from 10 --until 5",
                       "--from 5 --until 5",
                       "--from 1000000000",
                       "--video-fps 59.9999 --video a.mp4",
                       "--headless --record x.keys",
                       "--headless --snapshot-size 640x480",
                       "--headless --snapshot 1:a.png --snapshot-size 641x480"};
  for (const char* args : bad) {
    const std::string cmd = olf + " " + args + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << args;
    EXPECT_EQ(WEXITSTATUS(status), 2) << args;
  }
  const int help = std::system((olf + " --help >/dev/null 2>&1").c_str());
  EXPECT_EQ(WEXITSTATUS(help), 0);
}

TEST(CommandLineTest, WindowOnlyOptionsWithHeadlessAreSaidOnceAndTheRunGoesOn) {
  const fs::path err = fixtures::test_folder("olf-window-only") / "err.txt";
  const struct {
    const char* args;
    const char* said;  // nullptr: nothing said of them
  } cases[] = {{"--fullscreen --filter linear", "olf: --fullscreen, --filter: for the window only"},
               {"--renderer gpu", "olf: --renderer: for the window only"},
               {"", nullptr}};
  for (const auto& c : cases) {
    const std::string cmd = std::string(OLF_BINARY) + " --headless --data " + OLF_DATA_DIR +
                            " --until 0.1 " + c.args + " >/dev/null 2>" + err.string();
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.args;
    const std::string said = fixtures::read_file(err);
    const auto at = said.find("for the window only");
    if (c.said == nullptr) {
      EXPECT_EQ(at, std::string::npos) << said;
      continue;
    }
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.find("for the window only", at + 1), std::string::npos)
        << "said twice: " << said;
  }
  fs::remove(err);
}

TEST(CommandLineTest, WhatTheUserTypedComesBackEscapedInEveryMessage) {
  // An escape sequence in an option's value or in BLASTER: shown as \x1B, never sent as is.
  const fs::path err = fixtures::test_folder("olf-escaped") / "err.txt";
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
    const auto text = read_file(err);
    const std::string message(text.begin(), text.end());
    EXPECT_NE(message.find("\\x1B[2J"), std::string::npos) << shown << ": " << message;
    EXPECT_EQ(message.find('\033'), std::string::npos) << shown << ": " << message;
  }
  fs::remove(err);
}

// The program as a child process, started the way a shell or another program would start it:
// in_child runs between fork and exec (closing streams, setting limits and signals).
class ChildRun : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fixtures::test_folder("olf-child"); }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  void start(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
    std::vector<std::string> all{OLF_BINARY, "--data", OLF_DATA_DIR};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string err = (dir_ / "stderr.txt").string();
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      // The test runner's own signal set-up is not the child's: it starts from the defaults.
      struct sigaction defaults {};
      defaults.sa_handler = SIG_DFL;
      for (int s = 1; s < NSIG; ++s) ::sigaction(s, &defaults, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 2);
      ::close(fd);
      if (in_child) in_child();
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  // The exit code, or 1000 + the signal that killed it.
  int finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  std::string err() const {
    const auto bytes = read_file(dir_ / "stderr.txt");
    return {bytes.begin(), bytes.end()};
  }
  // Waits until the file has more than bytes in it (the run has got that far), for at most a
  // minute, however busy the machine.
  bool grows_past(const fs::path& file, uintmax_t bytes) const {
    return fixtures::eventually([&] {
      std::error_code ec;
      return fs::file_size(file, ec) > bytes && !ec;
    });
  }
  // A WAV file that is whole: its header says the file's length.
  static void expect_whole_wav(const fs::path& file, const std::string& what) {
    const auto bytes = read_file(file);
    ASSERT_GT(bytes.size(), 44u) << what;
    EXPECT_EQ(std::string(bytes.data(), 4), "RIFF") << what;
    uint32_t data = 0;
    for (size_t i = 0; i < 4; ++i) data |= uint32_t{static_cast<uint8_t>(bytes[40 + i])} << (8 * i);
    EXPECT_EQ(data + 44u, bytes.size()) << what << ": the header tells the file's whole length";
  }

  fs::path dir_;
  pid_t pid_ = -1;
};

TEST_F(ChildRun, AnInterruptedCaptureEndsWithItsFilesWholeAndCode128PlusTheSignal) {
  for (const auto& [name, number] :
       {std::pair{"INT", SIGINT}, std::pair{"TERM", SIGTERM}, std::pair{"HUP", SIGHUP}}) {
    const fs::path wav = dir_ / (std::string(name) + ".wav");
    // A run far longer than the test: only the signal ends it, once its sound is on disk.
    start({"--headless", "--until", "9999999", "--wav", wav.string()});
    ASSERT_TRUE(grows_past(wav, 44)) << name;
    ::kill(pid_, number);
    EXPECT_EQ(finish(), 128 + number) << name << ": " << err();
    expect_whole_wav(wav, name);
    EXPECT_NE(err().find(std::string("interrupted by SIG") + name), std::string::npos) << name;
  }
}

TEST_F(ChildRun, ASigintOrSighupIgnoredByTheStarterStaysIgnoredAndSigtermEndsTheRun) {
  // As a shell starts a background job (SIGINT ignored) under nohup (SIGHUP ignored).
  const fs::path wav = dir_ / "background.wav";
  start({"--headless", "--until", "9999999", "--wav", wav.string()}, [] {
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
  });
  ASSERT_TRUE(grows_past(wav, 44));
  ::kill(pid_, SIGINT);
  ::kill(pid_, SIGHUP);
  // Still running: its sound goes on growing well past where it stood.
  const auto after_signals = fs::file_size(wav);
  EXPECT_TRUE(grows_past(wav, after_signals + 20 * frontend::WavWriter::flush_bytes));
  ::kill(pid_, SIGTERM);
  EXPECT_EQ(finish(), 128 + SIGTERM) << err();
  expect_whole_wav(wav, "background");
  EXPECT_EQ(err().find("SIGINT"), std::string::npos) << err();
}

TEST_F(ChildRun, ClosedStandardStreamsNeverReceiveCapturesNorMessages) {
  // With a stream closed, the next file opened would take its number: the WAV would begin with
  // the run's last words, the picture with the screenshot's name.
  for (const std::vector<int>& closed : {std::vector<int>{2}, {1}, {0, 1, 2}}) {
    const std::string what = "closed fds: " + std::to_string(closed.size());
    const fs::path wav = dir_ / "closed.wav", png = dir_ / "closed.png";
    start({"--headless", "--until", "3", "--wav", wav.string(), "--snapshot", "2:" + png.string()},
          [&] {
            for (const int fd : closed) ::close(fd);
          });
    EXPECT_EQ(finish(), 0) << what;
    expect_whole_wav(wav, what);
    const auto picture = read_file(png);
    ASSERT_GT(picture.size(), 8u) << what;
    EXPECT_EQ(std::string(picture.data() + 1, 3), "PNG") << what;
  }
}

TEST_F(ChildRun, AClosedReaderOrAFileSizeLimitIsAWriteErrorNotAKillingSignal) {
  // stderr into a pipe nobody reads any more (olf ... 2>&1 | true): the run still finishes its
  // captures and ends normally.
  const fs::path wav = dir_ / "pipe.wav";
  start({"--headless", "--until", "3", "--wav", wav.string()}, [] {
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(126);
    ::dup2(ends[1], 2);
    ::close(ends[0]);
    ::close(ends[1]);
  });
  EXPECT_EQ(finish(), 0);
  expect_whole_wav(wav, "stderr into a closed pipe");

  // A file size limit (ulimit -f): the WAV keeps what fitted, the run says so and ends with 1.
  const fs::path limited = dir_ / "limited.wav";
  constexpr rlim_t limit = 300000;
  start({"--headless", "--until", "20", "--wav", limited.string()}, [] {
    const rlimit r{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &r);
  });
  EXPECT_EQ(finish(), 1) << err();
  EXPECT_NE(err().find("File too large"), std::string::npos) << err();
  expect_whole_wav(limited, "a file size limit");
  EXPECT_LE(fs::file_size(limited), limit);
}

TEST(CommandLineTest, HelpThatCannotBeWrittenIsAnError) {
  const fs::path err = fixtures::test_folder("olf-help-full") / "err.txt";
  const int status =
      std::system((std::string(OLF_BINARY) + " --help >/dev/full 2>" + err.string()).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const auto text = read_file(err);
  EXPECT_NE(std::string(text.begin(), text.end()).find("No space left"), std::string::npos);
  fs::remove(err);
}

TEST(PrintableTest, ControlsAreEscapedCharactersKeptAndLongTextsShownByTheirEnds) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"plain", "plain"},
      {"\x1b[2J", "\\x1B[2J"},
      {"K\xC3\xA4yr\xC3\xA4", "K\xC3\xA4yr\xC3\xA4"},                      // UTF-8 as it is
      {"\xE2\x82\xAC \xF0\x9F\x8E\xB5", "\xE2\x82\xAC \xF0\x9F\x8E\xB5"},  // up to four bytes
      {"\xC2\x9B"
       "2J",
       "\\xC2\\x9B2J"},                              // a C1 control (CSI) in UTF-8 form
      {"\xC3", "\\xC3"},                             // cut short
      {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xE4x", "\\xE4x"},                           // Latin-1, not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(frontend::printable(c.text), c.shown) << c.shown;

  // 120 KB: its first 200 and last 100 bytes, and its length; never a UTF-8 sequence cut.
  std::string huge = "\xC3\xA4" + std::string(120000, 'a') + "END";
  huge[199] = '\xC3', huge[200] = '\xA4';
  const std::string shown = frontend::printable(huge);
  EXPECT_LT(shown.size(), 400u);
  EXPECT_NE(shown.find("[... 120005 bytes in all ...]"), std::string::npos) << shown;
  EXPECT_EQ(shown.substr(0, 2), "\xC3\xA4");
  EXPECT_EQ(shown.substr(shown.size() - 3), "END");
  EXPECT_EQ(shown.find("\\x"), std::string::npos) << shown;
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

TEST(KeyScriptTest, EveryKeyIsWrittenSoThatItReadsBackToTheMicrosecond) {
  // Named keys, characters, and keys that only the raw form can say (a code page character, a
  // character on another key, nothing at all).
  const std::vector<frontend::ScriptedKey> typed = {{1, {27, 0x01}},
                                                    {12'345'678, {13, 0x1C}},
                                                    {20'000'001, {0, 0x48}},
                                                    {20'000'001, {'a', 0x1E}},
                                                    {30'500'000, {',', 0x33}},
                                                    {30'500'000, {':', 0x27}},
                                                    {31'000'000, {0x94, 0x27}},
                                                    {32'000'000, {'a', 0x30}},
                                                    {33'000'000, {0, 0}},
                                                    {999'999'999'999'999, {' ', 0x39}}};
  std::string script;
  for (const auto& k : typed) script += (script.empty() ? "" : ",") + frontend::key_script_entry(k);
  EXPECT_NE(script.find("31.000000:0x9427"), std::string::npos) << script;
  EXPECT_NE(script.find("12.345678:Enter"), std::string::npos) << script;
  std::vector<frontend::ScriptedKey> back;
  std::string error;
  ASSERT_TRUE(frontend::parse_key_script(script, back, error)) << error << ": " << script;
  ASSERT_EQ(back.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(back[i].t_us, typed[i].t_us) << i;
    EXPECT_EQ(back[i].key, typed[i].key) << i << ": " << frontend::key_script_entry(typed[i]);
  }
  for (const char* bad : {"1:0x12", "1:0x12345", "1:0xG000"})
    EXPECT_FALSE(frontend::parse_key_script(bad, back, error)) << bad;
}

TEST(KeyScriptTest, AFileHoldsTheSameEntriesOneOrMoreALine) {
  const fs::path dir = fixtures::test_folder("olf-key-file");
  const fs::path file = dir / "session.keys";
  std::ofstream(file) << "# typed in the window\r\n1.5:s\r\n\n36:Enter,50:Up\n62:Esc\n";
  std::vector<frontend::ScriptedKey> keys;
  std::string error;
  ASSERT_TRUE(frontend::read_key_script(file, keys, error)) << error;
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[0].t_us, 1'500'000u);
  EXPECT_EQ(keys[3].key.ascii, 27);

  const struct {
    const char* name;
    std::string content;  // "" with no file at all
    const char* said;
  } bad[] = {{"missing.keys", "", "cannot read"},
             {"empty.keys", "# nothing\n\n", "holds no keys"},
             {"wrong.keys", "1:a\n2:Nokey\n", "wrong.keys: unknown key 'Nokey'"}};
  for (const auto& c : bad) {
    if (!c.content.empty()) std::ofstream(dir / c.name) << c.content;
    EXPECT_FALSE(frontend::read_key_script(dir / c.name, keys, error)) << c.name;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
  }
  // Far larger than any session: refused before it is read.
  const fs::path huge = dir / "huge.keys";
  std::ofstream(huge).close();
  fs::resize_file(huge, 65u << 20);
  EXPECT_FALSE(frontend::read_key_script(huge, keys, error));
  EXPECT_NE(error.find("is no key script"), std::string::npos) << error;

  // A pipe or a device has no size beforehand: it is read up to the same bound (one that never
  // ends, too), and what it held is the script.
  EXPECT_FALSE(frontend::read_key_script("/dev/zero", keys, error));
  EXPECT_NE(error.find("is no key script: more than"), std::string::npos) << error;

  // The command line: --keys @FILE runs the file's script, a missing file is a usage error; a
  // script on standard input (@/dev/stdin, a pipe) runs as a file's does.
  std::ofstream(file) << "1:s\n";
  const std::string olf = std::string(OLF_BINARY) + " --headless --until 2 --keys @";
  EXPECT_EQ(WEXITSTATUS(std::system((olf + file.string() + " 2>/dev/null").c_str())), 0);
  EXPECT_EQ(WEXITSTATUS(std::system((olf + (dir / "none").string() + " 2>/dev/null").c_str())), 2);
  const auto piped = [&](const std::string& script) {
    return WEXITSTATUS(
        std::system(("printf '" + script + "' | " + olf + "/dev/stdin 2>/dev/null").c_str()));
  };
  EXPECT_EQ(piped("1:s\\n"), 0);
  EXPECT_EQ(piped("1:Nokey\\n"), 2);
  fs::remove_all(dir);
}

}  // namespace
