// The WAV files: their header, and headless runs that give the same file twice.
#include "frontend/common/wav.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures.h"
#include "frontend/common/options.h"
#include "frontend/headless/headless.h"

namespace {

namespace fs = std::filesystem;

// Each byte is widened before its shift: as a plain int, a top byte of 80h or more would not fit
// after moving 24 places. Neither reader checks the range, so the tests assert the file's size
// first.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(WavTest, HeaderSaysWhatTheFileHolds) {
  const fs::path file = fixtures::test_folder("olf-wav") / "test.wav";
  frontend::WavWriter wav;
  ASSERT_TRUE(wav.open(file, 44100));
  // Both ends of the 16-bit range are included. Appended twice, the 5 samples make 20 bytes, which
  // shows that the sizes add up over calls.
  const std::vector<int16_t> samples = {0, 1, -1, 32767, -32768};
  wav.append(samples);
  wav.append(samples);
  ASSERT_TRUE(wav.close());
  const auto b = fixtures::read_bytes(file);
  ASSERT_EQ(b.size(), 44u + 20u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 4 bytes and the 4 of the tag before it: 64 - 8 is 56.
  EXPECT_EQ(le32(b, 4), 36u + 20u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 1);  // mono
  EXPECT_EQ(le32(b, 24), 44100u);
  EXPECT_EQ(le32(b, 28), 88200u);  // bytes a second
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(le32(b, 40), 20u);
  EXPECT_EQ(le16(b, 44 + 6), 32767);  // little-endian samples
  EXPECT_EQ(le16(b, 44 + 8), 0x8000);
  fs::remove(file);

  frontend::WavWriter bad;
  EXPECT_FALSE(bad.open(fs::temp_directory_path() / "no-such-folder" / "x.wav", 48000));
  EXPECT_FALSE(bad.error().empty());
  // A missing folder is an error, but not a taken name, so a caller can tell when another number
  // would help.
  EXPECT_FALSE(bad.name_taken());
}

TEST(WavTest, ANewOnlyFileNeverTakesOneThatExists) {
  // The window's numbered captures: a file that took the name meanwhile is left as it was.
  const fs::path file = fixtures::test_folder("olf-wav") / "taken.wav";
  std::ofstream(file) << "someone else's";
  frontend::WavWriter wav;
  EXPECT_FALSE(wav.open(file, 48000, 1, true));
  EXPECT_TRUE(wav.name_taken());
  const auto kept = fixtures::read_bytes(file);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone else's");
  fs::remove(file);
  // The same writer is used again after its refusal, and a successful open clears the taken mark.
  EXPECT_TRUE(wav.open(file, 48000, 1, true)) << wav.error();
  EXPECT_FALSE(wav.name_taken());
  EXPECT_TRUE(wav.close());
  fs::remove(file);
}

TEST(WavTest, TheHeaderKeepsUpWithTheFileAndAFullDiskLeavesAValidFile) {
  const fs::path file = fixtures::test_folder("olf-wav") / "grow.wav";
  // At two bytes a sample this is exactly one flush's worth, so a single append brings it to the
  // disk.
  const std::vector<int16_t> second(frontend::WavWriter::flush_bytes / 2, 1000);
  {
    // While the sound is still being made, the header already covers what is on disk.
    frontend::WavWriter wav;
    ASSERT_TRUE(wav.open(file, 48000));
    wav.append(second);
    // These 20 bytes are too few for a flush: they are missing from the file read next and arrive
    // with close().
    wav.append(std::vector<int16_t>(10, 5));
    const auto b = fixtures::read_bytes(file);
    ASSERT_EQ(b.size(), 44u + frontend::WavWriter::flush_bytes);
    EXPECT_EQ(le32(b, 40), frontend::WavWriter::flush_bytes);
    EXPECT_EQ(le32(b, 4), 36u + frontend::WavWriter::flush_bytes);
    ASSERT_TRUE(wav.close());
    EXPECT_EQ(fixtures::read_bytes(file).size(), 44u + frontend::WavWriter::flush_bytes + 20u);
  }
  {
    // A file that may not grow past 44 + 10000 bytes, as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so the process may raise it again itself.
    small.rlim_cur = 44 + 10000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    frontend::WavWriter wav;
    const bool opened = wav.open(file, 48000);
    wav.append(second);
    wav.append(second);
    const bool closed = wav.close();
    ::setrlimit(RLIMIT_FSIZE, &old);
    // Checked only now that the old limit is back: an ASSERT returns at once, and the small limit
    // would stay for the tests that follow.
    ASSERT_TRUE(opened);
    EXPECT_FALSE(closed);
    EXPECT_NE(wav.error().find("holds the first 5000 samples"), std::string::npos) << wav.error();
    const auto b = fixtures::read_bytes(file);
    ASSERT_EQ(b.size(), 44u + 10000u);
    // The 10000 bytes are the 5000 samples named in the error, far fewer than were appended.
    EXPECT_EQ(le32(b, 40), 10000u) << "the header counts only what reached the file";
    EXPECT_EQ(le32(b, 4), 36u + 10000u);
  }
  fs::remove(file);
}

// Headless, the sound follows the virtual clock: two runs give the same file, with the
// typewriter's clicks in it.
TEST(WavTest, HeadlessRunsGiveIdenticalFiles) {
  const fs::path dir = fixtures::test_folder("olf-wav-runs");
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto run = [&](const std::string& name) {
    frontend::Options o;
    o.headless = true;
    o.data_dir = OLF_DATA_DIR;
    // 22 seconds of the virtual clock, which at 48000 samples a second and 2 bytes each give the
    // size asserted below.
    o.until_us = 22'000'000;
    o.wav = dir / name;
    ::testing::internal::CaptureStderr();
    const int code = headless::run(o);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    return fixtures::read_bytes(dir / name);
  };
  const auto a = run("a.wav"), b = run("b.wav");
  ASSERT_EQ(a.size(), 44u + 22u * 48000u * 2u);
  EXPECT_TRUE(a == b);
  int clicks = 0;
  for (size_t i = 44; i + 1 < a.size(); i += 2) {
    const auto v = static_cast<int16_t>(le16(a, i));
    // Counts only the step from 3000 or below to above it, so a stretch that stays loud is one
    // click. For the first sample, the value before it is the upper half of the header's data
    // size, 2112000 / 65536 or 32, which is well below the threshold.
    if (v > 3000 && static_cast<int16_t>(le16(a, i - 2)) <= 3000) ++clicks;
  }
  EXPECT_GT(clicks, 20);
  fs::remove_all(dir);
}

}  // namespace
