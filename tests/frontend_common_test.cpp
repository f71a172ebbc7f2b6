// What both hosts share: the order of the script's events, the frame clock, the snapshot's names,
// and the renderer's word on whether the picture changed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/frame_clock.h"
#include "frontend/common/png.h"
#include "frontend/common/scheduler.h"
#include "frontend/common/snapshot.h"
#include "platform/bios.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/render.h"
#include "platform/vga.h"

namespace {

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

TEST(SnapshotTest, APictureThatCannotBeWrittenWholeIsNotLeftBehind) {
  platform::render::Frame frame;
  frame.width = 320;
  frame.height = 400;
  frame.pixels.resize(320 * 400);
  uint32_t noise = 1;  // pixels that do not compress to nothing
  for (auto& p : frame.pixels)
    p = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
  const auto dir = std::filesystem::temp_directory_path() / "olf-png-fail";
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

TEST(ChangeWatchTest, TheTextPictureChangesWithItsBytesCursorPhasesAndPalette) {
  using namespace platform;
  power_on(Settings{});
  render::ChangeWatch watch;
  EXPECT_TRUE(watch.changed(0)) << "the first picture";
  EXPECT_FALSE(watch.changed(0));
  EXPECT_FALSE(watch.changed(7)) << "within the cursor's phase";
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
      {"the blink's phase (the cursor's as at 8)", [] {}, 24},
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
}

}  // namespace
