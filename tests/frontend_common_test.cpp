// What both hosts share: the order of the script's events, the frame clock, the snapshot's names,
// the whole files they write, and the renderer's word on whether the picture changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "frontend/common/frame_clock.h"
#include "frontend/common/output_file.h"
#include "frontend/common/png.h"
#include "frontend/common/scheduler.h"
#include "frontend/common/snapshot.h"
#include "output_targets.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/render.h"
#include "platform/vga.h"

namespace {

namespace fs = std::filesystem;
using output_targets::Device;

using frontend::Scheduler;

TEST(SchedulerTest, EqualTimesComeKeysThenSnapshotsThenTheStop) {
  const std::vector<frontend::ScriptedKey> keys = {
      {2, {'a', 0}}, {1, {'b', 0}}, {2, {'c', 0}}, {3, {'d', 0}}};
  const std::vector<frontend::Snapshot> snapshots = {{2, "s2"}, {1, "s1"}, {2, "s2b"}};
  Scheduler script(keys, snapshots, 2);
  EXPECT_EQ(script.next_us(), 1u);
  EXPECT_EQ(script.next_key_us(), 1u);

  std::vector<std::string> order;
  auto take_all = [&](uint64_t t) {
    while (const auto e = script.take_due(t)) {
      std::string s = std::to_string(e->t_us) + ":";
      switch (e->kind) {
        case Scheduler::Kind::key: s += std::string(1, static_cast<char>(e->key->key.ascii)); break;
        case Scheduler::Kind::snapshot: s += e->snapshot->file.string(); break;
        case Scheduler::Kind::until: s += "until"; break;
      }
      order.push_back(s);
    }
  };
  take_all(0);
  EXPECT_TRUE(order.empty()) << "nothing is due before its time";
  take_all(1);
  EXPECT_EQ(order, (std::vector<std::string>{"1:b", "1:s1"}));
  order.clear();
  take_all(10);
  // The stop at 2 is taken once; what comes after it stays (the host ends the run there).
  EXPECT_EQ(order, (std::vector<std::string>{"2:a", "2:c", "2:s2", "2:s2b", "2:until", "3:d"}));
  EXPECT_FALSE(script.keys_left());
  EXPECT_EQ(script.next_us(), Scheduler::never);
  EXPECT_TRUE(script.snapshots_left().empty());
}

TEST(SchedulerTest, SnapshotsLeftAndTheNextKeyWithoutAStop) {
  const std::vector<frontend::ScriptedKey> keys = {{5, {13, 0x1C}}};
  const std::vector<frontend::Snapshot> snapshots = {{9, "late"}, {4, "early"}};
  Scheduler script(keys, snapshots, std::nullopt);
  EXPECT_FALSE(script.until_us());
  ASSERT_TRUE(script.take_due(4));
  EXPECT_EQ(script.next_key_us(), 5u);
  ASSERT_TRUE(script.take_due(5));
  EXPECT_EQ(script.next_key_us(), Scheduler::never);
  ASSERT_EQ(script.snapshots_left().size(), 1u);
  EXPECT_EQ(script.snapshots_left()[0].file, "late");
  EXPECT_FALSE(script.take_due(8));
}

TEST(FrameClockTest, EachFrameStartsWhereTheLastEnds) {
  // 70.086 refreshes a second: the first lasts 14268.2 us, so frame 1 begins at 14269 us.
  EXPECT_EQ(frontend::frame_at(0), 0u);
  EXPECT_EQ(frontend::frame_at(14268), 0u);
  EXPECT_EQ(frontend::frame_at(14269), 1u);
  EXPECT_EQ(frontend::frame_start_us(0), 0u);
  EXPECT_EQ(frontend::frame_start_us(1), 14269u);
  EXPECT_EQ(frontend::frame_at(1'000'000), 70u);
  // Every boundary of an hour's frames, and some of a run of years.
  std::vector<uint64_t> frames;
  for (uint64_t n = 1; n <= 252'310; ++n) frames.push_back(n);
  for (uint64_t n = 1'000'000'000; n < 1'000'000'000 + 1000; ++n) frames.push_back(n);
  // Where the division alone would begin a frame a microsecond late (after some days).
  for (const uint64_t n : {36'818'705ull, 71'639'959ull, 72'469'503ull}) frames.push_back(n);
  for (const uint64_t n : frames) {
    const uint64_t t = frontend::frame_start_us(n);
    ASSERT_EQ(frontend::frame_at(t), n) << "frame " << n << " at " << t << " us";
    ASSERT_EQ(frontend::frame_at(t - 1), n - 1) << "frame " << n << " at " << t << " us";
  }
}

TEST(SnapshotTest, TheTextBytesGoBesideThePictureUnderItsWholeName) {
  const struct {
    const char* picture;
    const char* bytes;
  } cases[] = {{"shot.png", "shot.png.bin"},
               {"x.bin", "x.bin.bin"},  // never the picture's own name
               {"dir/noext", "dir/noext.bin"},
               {"a.b/c", "a.b/c.bin"}};
  for (const auto& c : cases)
    EXPECT_EQ(frontend::text_bytes_file(c.picture).string(), c.bytes) << c.picture;
}

TEST(SnapshotTest, TheShownPictureIsSquarePixelsAt4To3BetweenBlackBars) {
  const struct {
    const char* picture;
    const char* shown;
  } names[] = {{"shot.png", "shot-800x480.png"}, {"dir/noext", "dir/noext-800x480.png"}};
  for (const auto& c : names)
    EXPECT_EQ(frontend::shown_file(c.picture, {800, 480}).string(), c.shown) << c.picture;

  // Graphics: the left half colour 1 (red), the right half colour 2 (blue).
  platform::render::Frame frame;
  frame.width = 320;
  frame.height = 400;
  frame.pixels.resize(320 * 400);
  for (size_t y = 0; y < 400; ++y)
    for (size_t x = 0; x < 320; ++x) frame.pixels[y * 320 + x] = x < 160 ? 1 : 2;
  frame.palette[1] = {63, 0, 0};
  frame.palette[2] = {0, 0, 63};
  const auto dir = fixtures::test_folder("olf-shown");
  const auto file = dir / "shown.png";
  std::string error;
  ASSERT_TRUE(frontend::write_shown_png(file, frame, 800, 480, error)) << error;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  EXPECT_EQ(image.width, 800u);
  EXPECT_EQ(image.height, 480u);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLORMAP, 0u) << "24-bit colour, not indexed";
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  const auto at = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 3;
    return std::array<int, 3>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  // 640 x 480 of picture in the middle, 80 columns of black on each side.
  const std::array<int, 3> black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_EQ(at(79, 240), black);
  EXPECT_EQ(at(80, 240), red);
  EXPECT_EQ(at(80 + 318, 0), red);
  EXPECT_EQ(at(80 + 322, 479), blue);
  EXPECT_EQ(at(80 + 639, 240), blue);
  EXPECT_EQ(at(720, 240), black);
  std::filesystem::remove_all(dir);
}

TEST(SnapshotTest, APictureThatCannotBeWrittenWholeIsNotLeftBehind) {
  platform::render::Frame frame;
  frame.width = 320;
  frame.height = 400;
  frame.pixels.resize(320 * 400);
  uint32_t noise = 1;  // pixels that do not compress to nothing
  for (auto& p : frame.pixels)
    p = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
  const auto dir = fixtures::test_folder("olf-png-fail");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::string error;
  // A folder that does not exist.
  EXPECT_FALSE(frontend::write_png(dir / "no" / "x.png", frame, error));
  EXPECT_NE(error.find("no/x.png"), std::string::npos) << error;
  // A disk that fills up after a few hundred bytes: the encoder fails part-way.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 300;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = frontend::write_png(dir / "full.png", frame, error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists(dir / "full.png")) << "a half picture was left";
  EXPECT_NE(error.find("nothing was kept"), std::string::npos) << error;
  // And with room again, the same frame is written.
  EXPECT_TRUE(frontend::write_png(dir / "ok.png", frame, error)) << error;
  EXPECT_GT(std::filesystem::file_size(dir / "ok.png"), 300u);
  std::filesystem::remove_all(dir);
}

// A picture of noise, so that it does not compress to nothing.
platform::render::Frame noise_picture() {
  platform::render::Frame frame;
  frame.width = 320;
  frame.height = 400;
  frame.pixels.resize(320 * 400);
  uint32_t noise = 1;
  for (auto& p : frame.pixels)
    p = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
  return frame;
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// What a folder holds, by name.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = fixtures::test_folder("olf-output"); }
  void TearDown() override { fs::remove_all(dir_); }

  // write_png with the disk full after a few hundred bytes: the encoder fails part-way.
  bool write_png_on_a_full_disk(const fs::path& file, std::string& error) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 300;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = frontend::write_png(file, noise_picture(), error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    return written;
  }

  fs::path dir_;
};

// A picture that fails part-way costs nothing that was there: an old file at its name keeps its
// bytes, a link stays a link to the same old file, and of ours not even a temporary file is left.
TEST_F(OutputFileTest, AWriteThatFailsLeavesTheTargetAsItWas) {
  put(dir_ / "old.png", "the old picture");
  put(dir_ / "pointed.png", "the file the link names");
  fs::create_symlink("pointed.png", dir_ / "link.png");
  const struct {
    const char* name;
    const char* file;  // what holds the bytes afterwards
    std::string bytes;
  } cases[] = {{"new.png", nullptr, ""},
               {"old.png", "old.png", "the old picture"},
               {"link.png", "pointed.png", "the file the link names"}};
  const auto before = listing(dir_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(write_png_on_a_full_disk(dir_ / c.name, error));
    EXPECT_NE(error.find(std::string("cannot write ") + (dir_ / c.name).string()),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("nothing was kept"), std::string::npos) << error;
    if (c.file) {
      EXPECT_EQ(fixtures::read_file(dir_ / c.file), c.bytes);
    }
    EXPECT_EQ(listing(dir_), before) << "a file was removed or left behind";
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
}

// Written whole, a picture takes its name: over an old file, through a link (which stays a
// link, also one that names no file yet) and with the mode a new file gets under the umask.
TEST_F(OutputFileTest, AWholePictureTakesItsNameThroughLinksWithTheUmasksMode) {
  put(dir_ / "old.png", "the old picture");
  put(dir_ / "pointed.png", "the file the link names");
  fs::create_symlink("pointed.png", dir_ / "link.png");
  fs::create_symlink(dir_ / "later.png", dir_ / "dangling.png");
  const mode_t umask_was = ::umask(027);
  const struct {
    const char* name;
    const char* file;  // what holds the picture
  } cases[] = {{"new.png", "new.png"},
               {"old.png", "old.png"},
               {"link.png", "pointed.png"},
               {"dangling.png", "later.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    fs::path written;
    ASSERT_TRUE(frontend::write_png(dir_ / c.name, noise_picture(), error, {},
                                    frontend::Existing::replace, &written))
        << error;
    EXPECT_EQ(written, dir_ / c.name);
    EXPECT_EQ(fixtures::read_file(dir_ / c.file).substr(1, 3), "PNG");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
  }
  ::umask(umask_was);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.png"));
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"new.png", "old.png", "pointed.png", "link.png",
                                                  "dangling.png", "later.png"}));
}

// A device or a FIFO at the name is written as it stands and stays: the bytes reach the FIFO's
// reader, a full device's failure says the output is incomplete, and the device is still there.
TEST_F(OutputFileTest, ATargetThatIsNoRegularFileIsWrittenInPlaceAndKept) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
  std::string heard;
  std::thread reader([&] { heard = fixtures::read_file(dir_ / "fifo.png"); });
  std::string error;
  const bool through_fifo = frontend::write_png(dir_ / "fifo.png", noise_picture(), error);
  EXPECT_TRUE(through_fifo) << error;
  if (!through_fifo) ::close(::open((dir_ / "fifo.png").c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  EXPECT_EQ(heard.substr(1, 3), "PNG");
  struct stat st {};
  ASSERT_EQ(::lstat((dir_ / "fifo.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  if (!output_targets::make_device(dir_ / "null", Device::null) ||
      !output_targets::make_device(dir_ / "full", Device::full))
    GTEST_SKIP() << output_targets::why_no_device();
  fs::create_symlink("full", dir_ / "full-link.png");
  EXPECT_TRUE(frontend::write_png(dir_ / "null", noise_picture(), error)) << error;
  for (const char* name : {"full", "full-link.png"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(frontend::write_png(dir_ / name, noise_picture(), error));
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
  }
  EXPECT_TRUE(output_targets::is_device(dir_ / "null", Device::null));
  EXPECT_TRUE(output_targets::is_device(dir_ / "full", Device::full));
  EXPECT_TRUE(fs::is_symlink(dir_ / "full-link.png"));
  EXPECT_EQ(listing(dir_), (std::set<std::string>{"fifo.png", "null", "full", "full-link.png"}));
}

// A folder at the name is refused before anything is written.
TEST_F(OutputFileTest, AFolderIsNoTarget) {
  fs::create_directory(dir_ / "shot.png");
  std::string error;
  EXPECT_FALSE(frontend::write_png(dir_ / "shot.png", noise_picture(), error));
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
  EXPECT_EQ(listing(dir_), std::set<std::string>{"shot.png"});
}

// The window's olf-NNNN files take their name only where it is still free when they are done:
// a file that appeared there meanwhile stays, and ours takes the next free number (or, for the
// text bytes beside a picture, fails).
TEST_F(OutputFileTest, ANumberedFileNeverReplacesOneThatAppearedMeanwhile) {
  const struct {
    frontend::Existing existing;
    bool committed;
    const char* ours;
  } cases[] = {{frontend::Existing::renumber, true, "olf-0002.png"},
               {frontend::Existing::keep, false, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ours ? c.ours : "kept");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const fs::path name = frontend::next_free_name(dir_, "png");
    ASSERT_EQ(name, dir_ / "olf-0001.png");
    frontend::OutputFile out;
    std::string error;
    ASSERT_TRUE(out.open(name, error, c.existing)) << error;
    ASSERT_EQ(::write(out.fd(), "ours", 4), 4);
    put(name, "theirs");
    EXPECT_EQ(out.commit(error), c.committed) << error;
    EXPECT_EQ(fixtures::read_file(name), "theirs");
    if (c.ours) {
      EXPECT_EQ(out.file(), dir_ / c.ours);
      EXPECT_EQ(fixtures::read_file(dir_ / c.ours), "ours");
      EXPECT_EQ(listing(dir_), (std::set<std::string>{"olf-0001.png", c.ours}));
    } else {
      EXPECT_NE(error.find("appeared meanwhile"), std::string::npos) << error;
      EXPECT_EQ(listing(dir_), std::set<std::string>{"olf-0001.png"});
    }
  }
}

TEST(ChangeWatchTest, TheTextPictureChangesWithItsBytesCursorPhasesAndPalette) {
  using namespace platform;
  power_on(Settings{});
  render::ChangeWatch watch;
  ASSERT_TRUE(bios::cursor_visible());
  EXPECT_TRUE(watch.changed(0)) << "the first picture";
  EXPECT_FALSE(watch.changed(0));
  EXPECT_FALSE(watch.changed(7)) << "within the cursor's phase";
  EXPECT_EQ(render::ChangeWatch::next_own_change(7), 8u);
  const struct {
    const char* what;
    void (*change)();
    uint64_t frame;
  } cases[] = {
      {"the cursor's phase", [] {}, 8},
      {"a character", [] { memory::text_screen()[3998] = 'x'; }, 8},
      {"the cursor's place", [] { bios::set_cursor(5, 5); }, 8},
      {"a palette entry",
       [] {
         vga::set_dac(7, {1, 2, 3});
       },
       8},
  };
  for (const auto& c : cases) {
    c.change();
    EXPECT_TRUE(watch.changed(c.frame)) << c.what;
    EXPECT_FALSE(watch.changed(c.frame)) << c.what << ", asked again";
  }
  watch.forget();
  EXPECT_TRUE(watch.changed(24)) << "after forget";
  bios::set_mode(bios::graphics_mode_320x200);
  EXPECT_TRUE(watch.changed(16));
  EXPECT_TRUE(watch.changed(16)) << "graphics always counts as changed";
  EXPECT_EQ(render::ChangeWatch::next_own_change(16), UINT64_MAX);
}

// A hidden cursor and a screen without blinking cells change nothing by themselves: the picture
// is drawn once, until a cell blinks.
TEST(ChangeWatchTest, AStillScreenWithoutCursorOrBlinkIsDrawnOnce) {
  using namespace platform;
  power_on(Settings{});
  vga::set_crtc(vga::crtc_cursor_start, 0x20);  // the cursor off
  ASSERT_FALSE(bios::cursor_visible());
  for (size_t i = 1; i < memory::text_screen().size(); i += 2) memory::text_screen()[i] = 0x07;
  render::ChangeWatch watch;
  EXPECT_TRUE(watch.changed(0));
  EXPECT_EQ(render::ChangeWatch::next_own_change(0), UINT64_MAX);
  for (const uint64_t frame : {8u, 16u, 24u, 1000u}) EXPECT_FALSE(watch.changed(frame)) << frame;
  bios::set_cursor(9, 9);
  EXPECT_FALSE(watch.changed(1001)) << "a hidden cursor's place";
  memory::text_screen()[1] = 0x87;  // the first cell blinks
  EXPECT_TRUE(watch.changed(1001));
  EXPECT_EQ(render::ChangeWatch::next_own_change(1001), 1008u);
  EXPECT_FALSE(watch.changed(1007)) << "within the blink's phase";
  EXPECT_TRUE(watch.changed(1008)) << "the blink's phase";
}

}  // namespace
