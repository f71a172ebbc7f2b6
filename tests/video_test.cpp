// Videos of whole headless runs, checked as a user would check them: ffprobe for the streams,
// ffmpeg's decoding for the frames and the sound.
#include "frontend/common/video.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "output_targets.h"

namespace {

namespace fs = std::filesystem;
using output_targets::Device;

constexpr double refresh_hz = 70.086;

using fixtures::have_program;
using fixtures::output_of;

// One stream's field as ffprobe says it.
std::string probe(const fs::path& file, const char* stream, const char* field) {
  std::string out = output_of("ffprobe -v error -select_streams " + std::string(stream) +
                              " -show_entries stream=" + field + " -of default=nw=1:nk=1 '" +
                              file.string() + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

double rational(const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) return std::atof(text.c_str());
  return std::atof(text.substr(0, slash).c_str()) / std::atof(text.substr(slash + 1).c_str());
}

// Each video frame's checksum, in order (ffmpeg's framemd5 of the video stream): of its decoded
// picture, or with "-c copy" of its coded bytes.
std::vector<std::string> frame_sums(const fs::path& file, const std::string& codec = "") {
  std::istringstream in(
      output_of("ffmpeg -v error -i '" + file.string() + "' -map 0:v " + codec + " -f framemd5 -"));
  std::vector<std::string> sums;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    sums.push_back(line.substr(line.rfind(',') + 1));
  }
  return sums;
}

// The sound, decoded to 48 kHz mono 16-bit.
std::vector<int16_t> sound_of(const fs::path& file) {
  const std::string bytes =
      output_of("ffmpeg -v error -i '" + file.string() + "' -map 0:a -f s16le -ac 1 -ar 48000 -");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// What a folder holds, by name.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Whether every frame and sample of the file decodes without a word from ffmpeg.
bool decodes(const fs::path& file) {
  return output_of("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1").empty();
}

// Where the sound starts after each silence of at least min_gap samples: the countdown's ticks.
std::vector<size_t> onsets(const std::vector<int16_t>& s, int threshold, size_t min_gap) {
  std::vector<size_t> at;
  size_t quiet = min_gap;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) > threshold) {
      if (quiet >= min_gap) at.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return at;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!frontend::video_supported(frontend::VideoKind::master, why))
      GTEST_SKIP() << "no video capture in this build: " << why;
    if (!have_program("ffmpeg") || !have_program("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are not installed (Debian's ffmpeg package)";
    dir_ = fixtures::test_folder("olf-video");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs olf headless with args; returns its exit status, stderr in err_.
  int olf(const std::string& args) {
    const fs::path err = dir_ / "stderr.txt";
    const int status = std::system((std::string(OLF_BINARY) + " --data " + OLF_DATA_DIR + " " +
                                    args + " </dev/null >/dev/null 2>'" + err.string() + "'")
                                       .c_str());
    err_ = fixtures::read_file(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir_;
  std::string err_;
};

TEST_F(VideoTest, EachKindHasItsCodecsSizeRateAndTheRunsDuration) {
  struct Case {
    const char* name;
    const char* options;
    const char* video_codec;
    const char* pix_fmt;
    const char* sound_codec;
    int width, height;
    double fps;
  };
  const Case cases[] = {
      {"master.mkv", "", "ffv1", "bgr0", "flac", 1440, 1080, refresh_hz},
      {"cut.mp4", "", "h264", "yuv420p", "aac", 1440, 1080, 60},
      {"small.mkv", "--video-size 640x360", "ffv1", "bgr0", "flac", 640, 360, refresh_hz},
      {"slow.mp4", "--video-fps 25 --video-size 480x360", "h264", "yuv420p", "aac", 480, 360, 25},
  };
  constexpr double run_s = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    ASSERT_EQ(olf("--headless --until 3 --video '" + file.string() + "' " + c.options), 0) << err_;
    EXPECT_EQ(err_.find("frames/s"), std::string::npos) << "progress shown off a terminal";
    EXPECT_EQ(probe(file, "v", "codec_name"), c.video_codec);
    EXPECT_EQ(probe(file, "v", "pix_fmt"), c.pix_fmt);
    EXPECT_EQ(probe(file, "v", "width"), std::to_string(c.width));
    EXPECT_EQ(probe(file, "v", "height"), std::to_string(c.height));
    EXPECT_EQ(probe(file, "v", "sample_aspect_ratio"), "1:1");
    EXPECT_NEAR(rational(probe(file, "v", "r_frame_rate")), c.fps, 1e-5);
    EXPECT_EQ(probe(file, "a", "codec_name"), c.sound_codec);
    EXPECT_EQ(probe(file, "a", "sample_rate"), "48000");
    // Every frame of the run is there, and the sound lasts as long as the run.
    const auto frames = frame_sums(file);
    EXPECT_NEAR(static_cast<double>(frames.size()) / c.fps, run_s, 1.0 / c.fps);
    EXPECT_NEAR(static_cast<double>(sound_of(file).size()) / 48000.0, run_s, 1.0 / c.fps);
  }
}

TEST_F(VideoTest, EachTickOfTheCountdownSoundsWithinAFrameOfItsDigit) {
  const fs::path master = dir_ / "count.mkv", cut = dir_ / "count.mp4";
  // The countdown's digits and ticks come with the start; a small frame keeps the run short.
  ASSERT_EQ(olf("--headless --until 9 --video-size 320x240 --video '" + master.string() + "'"), 0)
      << err_;
  ASSERT_EQ(olf("--headless --until 9 --video-size 320x240 --video '" + cut.string() + "'"), 0)
      << err_;
  const auto sums = frame_sums(master);
  const auto ticks = onsets(sound_of(master), 2000, 4800);
  ASSERT_GE(ticks.size(), 3u) << "the countdown's ticks are not heard";
  for (const size_t tick : ticks) {
    const double t = static_cast<double>(tick) / 48000.0;
    // The frame that first shows the new digit: the first change of picture near the tick.
    const auto around = static_cast<size_t>(std::max(0.0, t * refresh_hz - 3));
    size_t changed = 0;
    for (size_t n = std::max<size_t>(around, 1); n < sums.size() && n < around + 6; ++n)
      if (sums[n] != sums[n - 1]) {
        changed = n;
        break;
      }
    ASSERT_NE(changed, 0u) << "no new picture near the tick at " << t << " s";
    EXPECT_NEAR(static_cast<double>(changed) / refresh_hz, t, 1.0 / refresh_hz)
        << "tick at " << t << " s";
  }
  // The cut's sound starts where the master's does: its coding delay is taken back.
  const auto cut_ticks = onsets(sound_of(cut), 2000, 4800);
  ASSERT_EQ(cut_ticks.size(), ticks.size());
  for (size_t i = 0; i < ticks.size(); ++i)
    EXPECT_NEAR(static_cast<double>(cut_ticks[i]), static_cast<double>(ticks[i]), 48000 / 60.0);
}

TEST_F(VideoTest, TwoMastersOfTheSameRunDecodeToTheSameFrames) {
  const fs::path a = dir_ / "a.mkv", b = dir_ / "b.mkv";
  // Into the graphics, where every refresh differs from the one before.
  const std::string run = "--headless --keys 0.5:x,3:x --until 16 --video-size 480x360 --video ";
  ASSERT_EQ(olf(run + "'" + a.string() + "'"), 0) << err_;
  ASSERT_EQ(olf(run + "'" + b.string() + "'"), 0) << err_;
  const auto sa = frame_sums(a), sb = frame_sums(b);
  ASSERT_GT(sa.size(), 1000u);
  EXPECT_EQ(sa, sb);
  EXPECT_EQ(sound_of(a), sound_of(b));
}

TEST_F(VideoTest, AnInterruptedCaptureIsFinishedAndValid) {
  const fs::path file = dir_ / "cut.mkv";
  const fs::path err = dir_ / "stderr.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen(err.c_str(), "w", stderr);
    execl(OLF_BINARY, OLF_BINARY, "--headless", "--data", OLF_DATA_DIR, "--video-size", "320x240",
          "--video", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The signal comes once the video is well under way (its file, under its temporary name
  // until it is finished, holds some megabytes), however long the machine took to get there.
  const auto under_way = [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir_, ec))
      if (entry.path().filename().string().starts_with(".cut.mkv.") &&
          entry.file_size(ec) > (4u << 20))
        return true;
    return false;
  };
  fixtures::eventually(under_way);
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << fixtures::read_file(err);
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT) << fixtures::read_file(err);
  const std::string said = fixtures::read_file(err);
  const size_t at = said.find("interrupted by SIGINT at ");
  ASSERT_NE(at, std::string::npos) << said;
  const double seconds = std::atof(said.c_str() + at + 25);
  // The file is whole: its length is known, every frame in it decodes, and it holds every
  // refresh up to the interruption.
  EXPECT_GT(rational(output_of("ffprobe -v error -show_entries format=duration -of "
                               "default=nw=1:nk=1 '" +
                               file.string() + "'")),
            seconds - 0.1);
  EXPECT_EQ(output_of("ffmpeg -v error -i '" + file.string() + "' -f null - 2>&1"), "");
  EXPECT_NEAR(static_cast<double>(frame_sums(file).size()), seconds * 70.086, 2.0) << said;
}

TEST_F(VideoTest, AFailingWriteEndsTheRunWithTheEncodersWord) {
  // A disk that fills part-way: nothing of the video is left, neither a half file without its
  // index nor a temporary one, and a video that was there before keeps its bytes.
  const fs::path before = dir_ / "before.mkv";
  ASSERT_EQ(olf("--headless --until 1 --video-size 320x240 --video '" + before.string() + "'"), 0)
      << err_;
  const std::string old_bytes = fixtures::read_file(before);
  const struct {
    const char* name;
    bool existed;
  } cases[] = {{"full.mkv", false}, {"full.mp4", false}, {"before.mkv", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    const fs::path err = dir_ / "stderr.txt";
    const auto listed = listing(dir_);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A disk that fills after half a megabyte: writes past it fail with EFBIG.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{512 * 1024, 512 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      std::freopen(err.c_str(), "w", stderr);
      execl(OLF_BINARY, OLF_BINARY, "--headless", "--data", OLF_DATA_DIR, "--until", "60",
            "--video", file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << fixtures::read_file(err);
    const std::string said = fixtures::read_file(err);
    EXPECT_NE(said.find("cannot write " + file.string()), std::string::npos) << said;
    EXPECT_NE(said.find("File too large (nothing was kept)"), std::string::npos) << said;
    EXPECT_NE(said.find("the run stops here"), std::string::npos) << said;
    EXPECT_EQ(said.find("stopped at 60.000 s"), std::string::npos) << "the run went on: " << said;
    EXPECT_EQ(listing(dir_), listed) << "a file was left behind or removed";
    if (c.existed) {
      EXPECT_TRUE(fixtures::read_file(file) == old_bytes) << "the video that was there was changed";
    }
  }
}

// Targets that are no regular file: a device is written as it stands and stays (a full one ends
// the run saying the video is incomplete), and a link stays a link to the finished video.
TEST_F(VideoTest, ADeviceIsWrittenInPlaceAndALinkIsFollowed) {
  fs::create_symlink("real.mkv", dir_ / "link.mkv");
  ASSERT_EQ(olf("--headless --until 1 --video-size 320x240 --video '" +
                (dir_ / "link.mkv").string() + "'"),
            0)
      << err_;
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.mkv"));
  EXPECT_TRUE(decodes(dir_ / "real.mkv"));
  EXPECT_NEAR(static_cast<double>(frame_sums(dir_ / "real.mkv").size()), refresh_hz, 1.0);

  if (!output_targets::make_device(dir_ / "null", Device::null) ||
      !output_targets::make_device(dir_ / "full", Device::full))
    GTEST_SKIP() << output_targets::why_no_device();
  for (const char* kind : {"mkv", "mp4"}) {
    SCOPED_TRACE(kind);
    const std::string as = std::string(" --video-size 320x240 --video '") + dir_.string();
    fs::create_symlink("null", dir_ / (std::string("null.") + kind));
    fs::create_symlink("full", dir_ / (std::string("full.") + kind));
    EXPECT_EQ(olf("--headless --until 1" + as + "/null." + kind + "'"), 0) << err_;
    EXPECT_EQ(olf("--headless --until 1" + as + "/full." + kind + "'"), 1) << err_;
    EXPECT_NE(err_.find("incomplete"), std::string::npos) << err_;
    EXPECT_TRUE(output_targets::is_device(dir_ / "null", Device::null));
    EXPECT_TRUE(output_targets::is_device(dir_ / "full", Device::full));
  }
  EXPECT_EQ(listing(dir_),
            (std::set<std::string>{"link.mkv", "real.mkv", "null", "full", "null.mkv", "full.mkv",
                                   "null.mp4", "full.mp4", "stderr.txt"}));
}

// Every size --video-size takes is coded by both kinds: the corners of its range, the master's
// largest frames (which FFV1 must cut into more slices) and the narrowest and flattest.
TEST_F(VideoTest, EverySizeTheOptionTakesIsCodedByBothKinds) {
  const char* sizes[] = {"160x120", "7680x4320", "7040x3960", "6400x3600", "7680x120", "160x4320"};
  for (const char* size : sizes)
    for (const char* kind : {"mkv", "mp4"}) {
      const std::string name = std::string(size) + "." + kind;
      SCOPED_TRACE(name);
      const fs::path file = dir_ / name;
      ASSERT_EQ(olf("--headless --until 0.05 --video-size " + std::string(size) + " --video '" +
                    file.string() + "'"),
                0)
          << err_;
      EXPECT_EQ(err_.find("[ffv1"), std::string::npos) << "a line of the library's: " << err_;
      const std::string wxh = probe(file, "v", "width") + "x" + probe(file, "v", "height");
      EXPECT_EQ(wxh, size);
      EXPECT_TRUE(decodes(file));
      EXPECT_GE(frame_sums(file).size(), 3u);
      fs::remove(file);
    }
}

TEST_F(VideoTest, ALongCaptureShowsItsProgressOnATerminal) {
  const fs::path file = dir_ / "progress.mkv";
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(OLF_BINARY, OLF_BINARY, "--headless", "--data", OLF_DATA_DIR, "--until", "30",
          "--video-size", "640x480", "--video", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
    screen.append(buffer, static_cast<size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << screen;
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  // "olf: 12.3 s of 30.0 s, 812 frames/s, 2 s left", rewritten in place, cleared at the end.
  EXPECT_NE(screen.find(" s of 30.0 s, "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" frames/s, "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" s left"), std::string::npos) << screen;
  EXPECT_NE(screen.find("\r\033[Kolf: stopped at 30.000 s (--until)"), std::string::npos) << screen;
}

TEST_F(VideoTest, BadVideoOptionsAreRefusedBeforeTheRun) {
  struct Case {
    std::string args, said;
  };
  const std::string f = "'" + (dir_ / "v.mkv").string() + "'";
  const Case cases[] = {
      // The window's run refuses them as the headless one does, before a window opens.
      {"--video '" + (dir_ / "v.avi").string() + "'", "must end in .mkv"},
      {"--video " + f + " --video-size 640x481", "--video-size"},
      {"--headless --video '" + (dir_ / "v.avi").string() + "'", "must end in .mkv"},
      {"--headless --video " + f + " --video-fps 30", "for .mp4"},
      {"--headless --video " + f + " --video-size 1441x1080", "--video-size"},
      {"--headless --video " + f + " --video-size 100000x2", "--video-size"},
      {"--headless --video '" + (dir_ / "v.mp4").string() + "' --video-fps 0", "--video-fps"},
      {"--headless --video '" + (dir_ / "v.mp4").string() + "' --video-fps 300", "--video-fps"},
      {"--headless --video-size 640x480", "go with --video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(olf(c.args + " --until 1"), 2) << err_;
    EXPECT_NE(err_.find(c.said), std::string::npos) << err_;
  }
  EXPECT_FALSE(fs::exists(dir_ / "v.mkv"));
  EXPECT_FALSE(fs::exists(dir_ / "v.mp4"));
}

}  // namespace

namespace {

// A picture of the screen that differs from picture n - 1 in every row, so that none is a repeat.
platform::render::Frame numbered_picture(int n) {
  platform::render::Frame f;
  f.width = 320;
  f.height = 400;
  f.pixels.assign(320 * 400, 0);
  for (size_t i = 0; i < f.pixels.size(); ++i)
    f.pixels[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(n) * 13) % 251);
  for (size_t c = 0; c < f.palette.size(); ++c)
    f.palette[c] = {static_cast<uint8_t>(c % 64), static_cast<uint8_t>((c / 4) % 64),
                    static_cast<uint8_t>((c * 3) % 64)};
  return f;
}

}  // namespace

// The master's frames are cut into slices that any of the coding threads codes, several frames'
// slices at once: however many threads there are, every frame decodes to the same picture as on
// one thread (each slice coded once and in its place), in order, repeats included; and the coded
// frames themselves are the same, since the slices follow the frame's size alone (several
// encoders at 640 x 480, one with finer slices at 1280 x 960).
TEST_F(VideoTest, TheMastersFramesAreTheSameOnAnyNumberOfThreads) {
  struct Case {
    int width, height;
    std::vector<unsigned> threads;
    int frames;
  };
  for (const Case& c : {Case{640, 480, {1, 3, 8}, 48}, Case{1280, 960, {2, 8}, 16}}) {
    std::vector<std::vector<std::string>> sums, packets;
    for (const unsigned threads : c.threads) {
      SCOPED_TRACE(std::to_string(c.width) + " wide, " + std::to_string(threads) + " threads");
      frontend::VideoSettings s;
      s.file = dir_ / ("threads" + std::to_string(threads) + ".mkv");
      s.width = c.width;
      s.height = c.height;
      s.threads = threads;
      frontend::VideoWriter w;
      ASSERT_TRUE(w.open(s)) << w.error();
      for (int n = 0; n < c.frames; ++n) w.picture(numbered_picture(n % 8 == 7 ? n - 1 : n));
      ASSERT_TRUE(w.close()) << w.error();
      sums.push_back(frame_sums(s.file));
      ASSERT_EQ(sums.back().size(), static_cast<size_t>(c.frames));
      packets.push_back(frame_sums(s.file, "-c copy"));
    }
    for (size_t i = 1; i < sums.size(); ++i) {
      EXPECT_EQ(sums[i], sums[0]) << c.width << " wide, " << c.threads[i] << " threads";
      EXPECT_EQ(packets[i], packets[0]) << c.width << " wide, " << c.threads[i] << " threads";
    }
    for (size_t n = 1; n < sums[0].size(); ++n)
      EXPECT_EQ(sums[0][n] == sums[0][n - 1], n % 8 == 7) << "frame " << n;
  }
}

// Each frame of the master shows its own picture, however its workers draw the pictures ahead
// and whatever changed since the one before: a run of pictures that each change one band of
// rows (one of them a band at the foot, one only a colour of the palette) decodes frame for
// frame to the same pictures as videos of each picture alone.
TEST_F(VideoTest, EachFrameOfTheMasterShowsItsOwnPicture) {
  const auto picture = [](int n) {
    platform::render::Frame f = numbered_picture(0);
    if (n == 0) return f;
    const size_t band = static_cast<size_t>(n % 5) * 90, rows = n == 7 ? 0 : 40;
    for (size_t i = band * 320; i < (band + rows) * 320; ++i)
      f.pixels[i] = static_cast<uint8_t>((i + static_cast<size_t>(n) * 31) % 251);
    f.palette[7] = {static_cast<uint8_t>(n), 0, 63};  // a colour the pictures use, changed
    return f;
  };
  constexpr int count = 12;
  const auto write = [&](const std::string& name, int first, int last, unsigned threads) {
    frontend::VideoSettings s;
    s.file = dir_ / name;
    s.width = 640;
    s.height = 480;
    s.threads = threads;
    frontend::VideoWriter w;
    EXPECT_TRUE(w.open(s)) << w.error();
    for (int n = first; n < last; ++n) w.picture(picture(n));
    EXPECT_TRUE(w.close()) << w.error();
    return frame_sums(s.file);
  };
  std::vector<std::string> alone;
  for (int n = 0; n < count; ++n) {
    const std::vector<std::string> one = write("alone" + std::to_string(n) + ".mkv", n, n + 1, 1);
    ASSERT_EQ(one.size(), 1u);
    alone.push_back(one[0]);
  }
  for (const unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(write("run" + std::to_string(threads) + ".mkv", 0, count, threads), alone);
  }
}

// The window's Ctrl+F7 capture, small: the first olf-NNNN.mkv name in dir, renumbered where a
// file takes it meanwhile.
frontend::VideoSettings numbered_capture(const fs::path& dir) {
  frontend::VideoSettings s;
  s.file = dir / "olf-0001.mkv";
  s.width = 320;
  s.height = 240;
  s.existing = frontend::Existing::renumber;
  return s;
}

// A capture stopped before its first frame (Ctrl+F7 twice at once) would be a file without
// pictures that players refuse: it fails, says so, and leaves nothing behind.
TEST_F(VideoTest, ACaptureStoppedBeforeItsFirstFrameLeavesNoFile) {
  const frontend::VideoSettings s = numbered_capture(dir_);
  frontend::VideoWriter w;
  ASSERT_TRUE(w.open(s)) << w.error();
  const std::vector<int16_t> before_the_frame(100, 1000);
  w.sound(before_the_frame);
  EXPECT_FALSE(w.close());
  EXPECT_NE(w.error().find("cannot write " + s.file.string()), std::string::npos) << w.error();
  EXPECT_NE(w.error().find("before its first frame (nothing was kept)"), std::string::npos)
      << w.error();
  EXPECT_TRUE(fs::is_empty(dir_)) << "left: " << *listing(dir_).begin();
}

// The window's capture takes its olf-NNNN name when it ends: a file that took that name
// meanwhile stays, and the video takes the next free one, as file() says.
TEST_F(VideoTest, ANumberedCaptureNeverReplacesAFileThatAppearedMeanwhile) {
  const frontend::VideoSettings s = numbered_capture(dir_);
  frontend::VideoWriter w;
  ASSERT_TRUE(w.open(s)) << w.error();
  std::ofstream(dir_ / "olf-0001.mkv") << "another program's";
  platform::render::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320 * 200, 7);
  for (int i = 0; i < 10; ++i) {
    w.picture(f);
    w.sound(std::vector<int16_t>(685, 0));
  }
  ASSERT_TRUE(w.close()) << w.error();
  EXPECT_EQ(fixtures::read_file(dir_ / "olf-0001.mkv"), "another program's");
  EXPECT_EQ(w.file(), dir_ / "olf-0002.mkv");
  EXPECT_EQ(frame_sums(dir_ / "olf-0002.mkv").size(), 10u);
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"olf-0001.mkv", "olf-0002.mkv"}));
}

// An encoder that will not start says why in the writer's one message, in the library's words,
// and nothing else reaches stderr; no file is made.
TEST_F(VideoTest, AnEncoderThatWillNotStartSaysWhyInOneMessage) {
  const struct {
    const char* name;
    frontend::VideoKind kind;
    uint32_t sound_rate_hz;
    const char* said;
  } cases[] = {
      {"rate.mp4", frontend::VideoKind::upload, 7,
       "cannot start the aac encoder: Specified sample rate 7 is not supported (Invalid argument)"},
      {"rate.mkv", frontend::VideoKind::master, 1000000,
       "cannot start the flac encoder: 1000000 Hz not supported (Invalid argument)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frontend::VideoSettings s;
    s.file = dir_ / c.name;
    s.kind = c.kind;
    s.width = 320;
    s.height = 240;
    s.sound_rate_hz = c.sound_rate_hz;
    frontend::VideoWriter w;
    ::testing::internal::CaptureStderr();
    const bool opened = w.open(s);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(opened);
    EXPECT_EQ(w.error(), "cannot write " + s.file.string() + ": " + c.said);
    EXPECT_EQ(said, "");
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}
