// The keyboard queue, the console's keys, the heap, the runtime's error stops, random numbers
// and the speaker's ports.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/pit.h"

namespace {

using namespace platform;
namespace con = platform::console;

TEST(KeyboardTest, HoldsFifteenKeysFirstInFirstOut) {
  power_on(Settings{});
  // Twenty pushes meet room for fifteen: keys 0 to 14 are taken and 15 to 19 are refused. A
  // refused key must leave the queue as it was, so the pops below still give 'a' to 'o' in order.
  for (int i = 0; i < 20; ++i) {
    const bool taken = keyboard::push({static_cast<uint8_t>('a' + i), 0});
    EXPECT_EQ(taken, i < keyboard::buffer_keys) << "key " << i;
  }
  EXPECT_EQ(keyboard::count(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(keyboard::pop()->ascii, 'a' + i);
  EXPECT_FALSE(keyboard::pop().has_value());
}

TEST(KeyboardTest, ReadkeyGivesExtendedKeysAsZeroThenScanCode) {
  power_on(Settings{});
  // An ascii of 0 marks an extended key. One queued entry then answers two READKEY calls, 0 first
  // and the scan code next, and the Esc queued behind it must wait until both halves are read.
  keyboard::push({0, 0x48});  // Up
  keyboard::push({27, 0x01});
  EXPECT_TRUE(con::KEYPRESSED());
  EXPECT_EQ(con::READKEY(), 0);
  EXPECT_TRUE(con::KEYPRESSED());  // the second half is still waiting
  EXPECT_EQ(con::READKEY(), 0x48);
  EXPECT_EQ(con::READKEY(), 27);
  EXPECT_FALSE(con::KEYPRESSED());
}

TEST(ConsoleTest, WritesAtTheCursorInTheAttributeAndScrollsAtTheBottom) {
  power_on(Settings{});
  // Coordinates count from 1, so two cells are left on the bottom row, columns 79 and 80.
  con::GOTOXY(79, 25);
  con::TEXTCOLOR(14);
  con::WRITE("ab");  // 'b' in the last cell; the cursor wraps and the screen scrolls
  const auto screen = memory::text_screen();
  // Byte offset of column 79 on row 25, at two bytes a cell: (1920 + 78) * 2 = 3996. After the
  // scroll the text stands one row higher, hence the 160 subtracted below.
  const size_t last = (24 * 80 + 78) * 2;
  EXPECT_EQ(screen[last - 160], 'a');
  EXPECT_EQ(screen[last - 160 + 1], 0x0E);
  EXPECT_EQ(screen[last - 160 + 2], 'b');
  EXPECT_EQ(con::WHEREX(), 1);
  EXPECT_EQ(con::WHEREY(), 25);
  con::WRITE(-42L);
  // The view taken before this write shows it too, so it looks at live text memory. The number
  // fills bytes 0, 2 and 4 with '-', '4' and '2'; odd bytes hold attributes.
  EXPECT_EQ(screen[24 * 160 + 0], '-');
  EXPECT_EQ(screen[24 * 160 + 4], '2');
  con::TEXTMODE(3);  // attribute back to the one found at the start
  EXPECT_EQ(con::text_attribute(), 0x07);
}

TEST(HeapTest, LargestBlockFreeTotalAndOverflow) {
  Settings s;
  s.free_heap_bytes = 100000;
  power_on(s);
  EXPECT_EQ(dos::MAXAVAIL(), 100000u);
  const FarPtr a = dos::GETMEM(30000);
  const FarPtr b = dos::GETMEM(30000);
  const FarPtr c = dos::GETMEM(30000);
  EXPECT_EQ(dos::MEMAVAIL(), 10000u);
  dos::FREEMEM(b, 30000);  // a hole in the middle: the largest block is the hole
  // The hole of 30000 beats the 10000 left at the end; the total counts both.
  EXPECT_EQ(dos::MAXAVAIL(), 30000u);
  EXPECT_EQ(dos::MEMAVAIL(), 40000u);
  dos::FREEMEM(a, 30000);  // joins the hole
  // The first two blocks are now one of 60000, while c still separates it from the last 10000.
  // Freeing c joins all three pieces.
  EXPECT_EQ(dos::MAXAVAIL(), 60000u);
  dos::FREEMEM(c, 30000);
  EXPECT_EQ(dos::MAXAVAIL(), 100000u);

  try {
    // The heap is whole again here, so the request fails for its size, one byte too many, and not
    // for fragmentation.
    dos::GETMEM(100001);
    FAIL() << "no heap overflow";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 203);
  }
}

TEST(HeapTest, ReleasingWhatWasNotAllocatedIsAnInvalidPointer) {
  power_on(Settings{});
  const FarPtr a = dos::GETMEM(4000);
  dos::FREEMEM(a, 4000);
  try {
    dos::FREEMEM(a, 4000);  // twice
    FAIL() << "double release accepted";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 204);
  }
}

// Gives each test its own data directory holding one ten-byte file, and powers the machine on with
// that directory as its data_dir. The test's name in the path keeps the tests' directories apart.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("olf-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The temporary stream closes at the end of this statement, so the bytes are written before a
    // test opens the file.
    std::ofstream(dir_ / "SHORT.DAT", std::ios::binary) << std::string(10, 'x');
    Settings s;
    s.data_dir = dir_;
    power_on(s);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FileTest, ShortReadStopsWithRuntimeError100AndKeepsWhatWasRead) {
  dos::File f;
  ASSERT_EQ(dos::open_read(f, "SHORT.DAT"), 0);
  EXPECT_EQ(dos::file_size(f), 10u);
  try {
    // One byte more than the file holds. The ten that exist must still arrive, the last of them at
    // offset 9.
    dos::block_read(f, FarPtr{0x2000, 0}, 11);
    FAIL() << "short read accepted";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 100);
  }
  EXPECT_EQ(memory::peek(FarPtr{0x2000, 9}), 'x');
  // The report stands on the text screen.
  const auto screen = memory::text_screen();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(screen.data()), 1), "R");
}

TEST(RuntimeErrorTest, ReportsTheCallersUnitAndLine) {
  // Two stops from this file: the same unit's segment, each with the line of its own call.
  std::string reports[2];
  unsigned lines[2];
  for (int i = 0; i < 2; ++i) {
    power_on(Settings{});
    try {
      if (i == 0) {
        // __LINE__ + 1 must name the line of the run_error call, so nothing may come between these
        // two statements. The same holds in the other branch.
        lines[i] = __LINE__ + 1;
        dos::run_error(100);
      } else {
        lines[i] = __LINE__ + 1;
        dos::run_error(100);
      }
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 100);
    }
    const auto screen = memory::text_screen();
    // Even bytes of the top row are its characters. The padding is then cut off; a blank row would
    // become an empty string, because npos + 1 is 0.
    for (size_t c = 0; c < 80; ++c) reports[i] += static_cast<char>(screen[2 * c]);
    reports[i].erase(reports[i].find_last_not_of(' ') + 1);
  }
  char tail[2][16];
  for (int i = 0; i < 2; ++i) std::snprintf(tail[i], sizeof tail[i], ":%04X.", lines[i]);
  // Checked first because substr throws when its start lies past the end. The prefix takes 21
  // characters and the segment four, so the colon stands at index 25.
  ASSERT_EQ(reports[0].size(), std::string("Runtime error 100 at SSSS:OOOO.").size()) << reports[0];
  EXPECT_EQ(reports[0].substr(0, 21), "Runtime error 100 at ");
  EXPECT_EQ(reports[0].substr(25), tail[0]) << reports[0];
  EXPECT_EQ(reports[1].substr(25), tail[1]) << reports[1];
  EXPECT_EQ(reports[0].substr(21, 4), reports[1].substr(21, 4)) << "one unit, one segment";
}

TEST_F(FileTest, OpeningReportsMissingFilesAndRefusesPaths) {
  dos::File f;
  EXPECT_NE(dos::open_read(f, "NONE.DAT"), 0);
  EXPECT_NE(dos::open_read(f, "../SHORT.DAT"), 0);
  // This file exists, so the refusal comes from the path in the name and not from a missing file.
  EXPECT_NE(dos::open_read(f, dir_.string() + "/SHORT.DAT"), 0);
  EXPECT_NE(dos::open_read(f, ""), 0);
}

TEST(RandomTest, StartsFromSeedZeroUntilSeededFromTheClock) {
  power_on(Settings{});
  const uint16_t first = dos::RANDOM(1000), second = dos::RANDOM(1000);
  // Powering on again must restart the sequence, so the same two numbers come back.
  power_on(Settings{});
  EXPECT_EQ(dos::RANDOM(1000), first);
  EXPECT_EQ(dos::RANDOM(1000), second);
  for (int i = 0; i < 1000; ++i) ASSERT_LT(dos::RANDOM(77), 77);

  Settings later;
  // Only the start time differs between the two machines, so the seeds can differ only through the
  // clock.
  later.start_time_of_day_cs += 1234;
  power_on(later);
  dos::RANDOMIZE();
  const uint32_t seed_later = dos::RANDSEED();
  power_on(Settings{});
  dos::RANDOMIZE();
  EXPECT_NE(dos::RANDSEED(), 0u);
  EXPECT_NE(dos::RANDSEED(), seed_later);
}

TEST(ClockTest, TimeOfDayFollowsTheClockFromItsSetting) {
  power_on(Settings{});
  // 61.25 seconds carry into every smaller field: one minute, one second and 25 hundredths past
  // twelve.
  clock::wait_us(61'250'000);
  const auto t = dos::GETTIME();
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 1);
  EXPECT_EQ(t.hundredths, 25);
  con::DELAY(5);
  // DELAY(5) adds 5000 microseconds. The exact comparison also shows that GETTIME costs no virtual
  // time.
  EXPECT_EQ(clock::now_us(), 61'255'000u);
}

TEST(SpeakerPortsTest, SoundProgramsChannelTwoAndNosoundGatesItOff) {
  power_on(Settings{});
  con::SOUND(3000);
  auto s = pit::speaker_state();
  EXPECT_TRUE(s.sounding);
  // The divisor is a whole-number quotient, here 397.
  EXPECT_EQ(s.divisor, 1193181u / 3000u);
  // The counter is 16 bits wide: 1193181 / 18 is 66287 and does not fit, while 1193181 / 19 is
  // 62799 and does.
  con::SOUND(10);  // below 19 Hz nothing happens
  EXPECT_EQ(pit::speaker_state().divisor, 1193181u / 3000u);
  con::NOSOUND();
  EXPECT_FALSE(pit::speaker_state().sounding);
  const auto changes = pit::take_speaker_changes();
  // Stops the test before back() could be called on an empty list. Taking the changes also empties
  // the record, as the last check shows.
  ASSERT_GE(changes.size(), 2u);
  EXPECT_FALSE(changes.back().sounding);
  EXPECT_TRUE(pit::take_speaker_changes().empty());
}

}  // namespace
