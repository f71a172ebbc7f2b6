// The voice driver and its card: loading the image, the detection over ports and interrupt lines,
// the status word's timing on the clock, the chains of voice blocks and the card's placement.
#include "platform/voice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures.h"
#include "host/host.h"
#include "platform/card.h"
#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "sound/ct_voice.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// A data folder of its own with the driver image, so that a test can change the image.
class VoiceTest : public ::testing::Test {
 protected:
  // The folder is named after the running test, and what an earlier run left there is removed
  // first, so each test begins with the image as it was copied.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("olf-voice-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fixtures::copy_data_files(dir_, {0});
  }
  void TearDown() override {
    host::install(nullptr);
    fs::remove_all(dir_);
  }
  // Powers on a machine with the given card and free heap, then runs the unit's start, which loads
  // the driver. A test that wants another image must therefore write it before this call, and a
  // failing load leaves from here as a ProgramExit.
  void start(card::Placement where = {}, uint32_t free_heap = 500 * 1024) {
    Settings s;
    s.data_dir = dir_;
    s.sound_card = where;
    s.free_heap_bytes = free_heap;
    power_on(s);
    ct_voice::unit_start();
  }
  // The last field is what D gives in the text form of a placement, so at(0x220, 7) is the card of
  // "A220 I7 D1".
  static card::Placement at(uint16_t port, uint16_t irq) { return {true, false, port, irq, 1}; }
  void write_image(const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / "OLF.000", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A found card, ready to play.
  void start_found() {
    // A failed ASSERT in here returns only from this helper; the test that called it goes on.
    start();
    ct_voice::INIT_SB();
    ASSERT_TRUE(ct_voice::BLASTER);
    ct_voice::SPEAKER(ct_voice::SPEAKER_ON);
  }
  // Voice blocks at lin: (time constant, samples, type, packing) each, then the terminator.
  struct Block {
    // A sample lasts 256 - speed microseconds: 156 gives 100 us, 132 gives 124 us.
    uint8_t speed;
    uint32_t n;
    // Type 1 holds samples, 0 ends the chain, and the tests below use 2 for a block that is not
    // played.
    uint8_t type = 1;
    uint8_t packing = 0;
  };
  static FarPtr put_chain(uint32_t lin, const std::vector<Block>& blocks) {
    // Taken before the loop, which moves lin on to the end of the chain.
    const FarPtr start = normalised(lin);
    for (const auto& b : blocks) {
      // The length field takes three bytes, lowest first, and counts the speed and packing bytes
      // with the samples: 64000 samples give 64002, stored as 02 FA 00.
      const uint32_t length = b.n + 2;
      memory::poke(lin, b.type);
      memory::poke(lin + 1, static_cast<uint8_t>(length));
      memory::poke(lin + 2, static_cast<uint8_t>(length >> 8));
      memory::poke(lin + 3, static_cast<uint8_t>(length >> 16));
      memory::poke(lin + 4, b.speed);
      memory::poke(lin + 5, b.packing);
      // Each block's samples count up from 0 again, so the output shows where a new block began;
      // past 255 the values wrap.
      for (uint32_t i = 0; i < b.n; ++i) memory::poke(lin + 6 + i, static_cast<uint8_t>(i));
      // The type and length bytes are not in the length, hence the 4. With 10 samples the length
      // is 12 and the next block lies 16 bytes on.
      lin += 4 + length;
    }
    memory::poke(lin, 0);
    return start;
  }
  // Plays the chain and polls the status word as the intro does; the time it stayed non-zero.
  static uint64_t busy_time(FarPtr chain) {
    ct_voice::PLAYSAMPLE(chain);
    const uint64_t t0 = clock::now_us();
    EXPECT_NE(ct_voice::STATUS.load(), 0) << "busy from the return of the call";
    while (ct_voice::STATUS.load() != 0) {
      clock::poll();
      // A status word that never clears gives a value no case expects, after 100 seconds of the
      // machine's clock, instead of a test that hangs. The longest chain here needs 6.4 seconds.
      if (clock::now_us() - t0 > 100'000'000) return ~0ull;
    }
    return clock::now_us() - t0;
  }

  fs::path dir_;
};

TEST_F(VoiceTest, ImageLoadsOnAParagraphBoundaryAndEveryLoadTakesANewBlock) {
  start();
  const uint32_t image_bytes = 16;
  for (int load = 0; load < 3; ++load) {
    const uint32_t before = dos::MAXAVAIL();
    // The first load was done by start(), so only the second and third can be measured against the
    // free heap before them.
    if (load > 0) ct_voice::LOADDRIVER();
    const uint32_t image = linear(ct_voice::CTDRIVER);
    EXPECT_EQ(ct_voice::CTDRIVER.off, 0);
    EXPECT_EQ(image % 16, 0u);
    if (load > 0) {
      // The whole 32 bytes go each time, 16 for the image and 16 for the alignment, and the
      // earlier image's block is not given back.
      EXPECT_EQ(before - dos::MAXAVAIL(), image_bytes + 16) << "load " << load;
    }
    for (uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(memory::peek(image + i), static_cast<uint8_t>(voice::image_signature[i]));
  }
}

TEST_F(VoiceTest, ImageLoadsWithExactlyItsSizeAndSixteenFree) {
  // The limit from the good side: 16 bytes of image and 16 for alignment use up all 32. The next
  // test shows 24 refused.
  start({}, 32);
  EXPECT_EQ(dos::MAXAVAIL(), 0u);
  EXPECT_EQ(linear(ct_voice::CTDRIVER), 0x10010u);
}

TEST_F(VoiceTest, DriverThatCannotBeLoadedEndsTheProgram) {
  // The 16 bytes of alignment decide the two memory cases: a 16-byte image needs 32, so 24 are too
  // few, and 65520 + 16 is 65536, one more than a 16-bit size can hold.
  const struct {
    const char* what;
    uint32_t file_bytes;  // 0: no file
    uint32_t free_heap;
    int exit_code;
    const char* message;
  } cases[] = {
      {"missing", 0, 500 * 1024, 1, "Couldn't find OLF.000"},
      {"too little memory", 16, 24, 255, "Not enough memory to load OLF.000"},
      {"65520 bytes: too large for one block", 65520, 500 * 1024, 255,
       "Not enough memory to load OLF.000"},
  };
  for (const auto& c : cases) {
    // Removed before every case, so that the one with no bytes to write really finds no file.
    fs::remove(dir_ / "OLF.000");
    if (c.file_bytes) write_image(std::vector<uint8_t>(c.file_bytes, 0));
    ::testing::internal::CaptureStderr();
    // Stays at -1 if start() returns normally, which matches no expected code.
    int code = -1;
    try {
      start({}, c.free_heap);
    } catch (const ProgramExit& e) {
      code = e.code;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.exit_code) << c.what;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
  }
  // 65519 bytes fit in one block with the 16 of the alignment.
  write_image(std::vector<uint8_t>(65519, 0));
  EXPECT_NO_THROW(start());
}

TEST_F(VoiceTest, DetectionTriesPortsThenLinesOnFreshImages) {
  const uint32_t image_block = 32;  // 16 bytes of image and 16 of alignment
  const struct {
    const char* where;
    card::Placement card;
    bool found;
    uint32_t fresh_images;
  } cases[] = {
      {"at the driver's own settings", {}, true, 0},
      {"none", {false, false}, false, 0},
      {"220h, line 7", at(0x220, 7), true, 0},
      {"240h: the third port try", at(0x240, 7), true, 3},
      {"260h: the fifth", at(0x260, 7), true, 5},
      {"300h: no port answers", at(0x300, 7), false, 5},
      {"220h, line 5: the third line try", at(0x220, 5), true, 3},
      {"220h, line 2: the first line try", at(0x220, 2), true, 1},
      {"220h, line 10: no line answers", at(0x220, 10), false, 3},
      // A line try sets only the line on its fresh image, back at the port 220h.
      {"230h and line 5: not found", at(0x230, 5), false, 3},
  };
  for (const auto& c : cases) {
    start(c.card);
    // Read after start(), so the image loaded there is not counted. As no load gives its block
    // back, the heap used divided by 32 is the number of fresh images.
    const uint32_t before = dos::MAXAVAIL();
    ::testing::internal::CaptureStderr();
    ct_voice::INIT_SB();
    // A search that finds no card is an ordinary outcome and prints nothing, unlike an image that
    // is not ours.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.where;
    EXPECT_EQ(ct_voice::BLASTER, c.found) << c.where;
    EXPECT_EQ((before - dos::MAXAVAIL()) / image_block, c.fresh_images) << c.where;
    EXPECT_EQ(ct_voice::STATUS.load(), 0) << c.where;
  }
}

TEST_F(VoiceTest, FreshImageForgetsWhatTheLastWasTold) {
  start(at(0x240, 7));
  ct_voice::SETIOADDRESS(0x240);
  ct_voice::SETINTERRUPT(5);
  const uint32_t first = linear(ct_voice::CTDRIVER);
  EXPECT_EQ(memory::peekw(normalised(first + voice::image_port_offset)), 0x240);
  EXPECT_EQ(memory::peekw(normalised(first + voice::image_irq_offset)), 5);
  ct_voice::UNINSTALLDRIVER();
  ct_voice::LOADDRIVER();
  const uint32_t second = linear(ct_voice::CTDRIVER);
  EXPECT_EQ(memory::peekw(normalised(second + voice::image_port_offset)), 0x220);
  EXPECT_EQ(memory::peekw(normalised(second + voice::image_irq_offset)), 7);
  // The answer comes back in AX; the other registers are as they were.
  ct_voice::CX = 0x1234;
  // Marks in CX and DX, to show that the call leaves them alone.
  ct_voice::DX = 0x5678;
  // The card sits at 240h, while the fresh image is back at 220h: the answer is the wrong port,
  // although the earlier image had been told the right one.
  EXPECT_EQ(ct_voice::INITIALIZEDRIVER(), card::init_wrong_port);
  EXPECT_EQ(ct_voice::AX, card::init_wrong_port);
  EXPECT_EQ(ct_voice::CX, 0x1234);
  EXPECT_EQ(ct_voice::DX, 0x5678);
}

TEST_F(VoiceTest, ImageNotOfOursFailsTheInitialisationAndPlaysNothing) {
  // A full-sized image of other bytes, one with a different version, and one of only 3 bytes,
  // shorter than the 8-byte signature.
  const std::vector<std::vector<uint8_t>> images = {
      std::vector<uint8_t>(16, 0x90),
      {'O', 'L', 'F', 'V', 'D', 'R', 'V', 0, 2, 0, 0x20, 0x02, 7, 0, 1, 0},  // another version
      {'O', 'L', 'F'},
  };
  for (const auto& image : images) {
    write_image(image);
    start();
    ::testing::internal::CaptureStderr();
    ct_voice::INIT_SB();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ct_voice::BLASTER);
    // Exactly one line of output, so the complaint is not repeated for further tries.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("not one of ours"), std::string::npos) << err;
    const uint32_t free_before = dos::MAXAVAIL();
    // Playing without a working driver must leave the status word at 0; a caller that polls it
    // until it clears, as busy_time does, would otherwise wait for ever.
    ct_voice::PLAYSAMPLE(put_chain(0x40000, {{156, 100}}));
    EXPECT_EQ(ct_voice::STATUS.load(), 0);
    EXPECT_FALSE(card::playing());
    EXPECT_EQ(dos::MAXAVAIL(), free_before);  // no fresh image was tried
  }
}

TEST_F(VoiceTest, StatusWordFollowsTheClockToTheMicrosecond) {
  const struct {
    // The busy time is the sum over the played blocks of samples times 256 - speed: 10 x 100 + 10
    // x 124 is 2240 us. A block that cannot be played ends the chain there, keeping the time of
    // those before it. A chain with nothing to play is still busy for 20 us, so the word is seen
    // non-zero once.
    const char* what;
    std::vector<Block> chain;
    uint64_t busy_us;
  } cases[] = {
      {"jingle, 2000 samples at 10 kHz", {{156, 2000}}, 200'000},
      {"music half, 64000 samples", {{156, 64000}}, 6'400'000},
      {"closing sound, 124 us a sample", {{132, 1000}}, 124'000},
      {"a chain of two blocks", {{156, 10}, {132, 10}}, 1000 + 1240},
      {"an empty block ends on the next step of the clock", {{156, 0}}, 20},
      {"another type ends the chain", {{156, 10}, {156, 10, 2}}, 1000},
      {"packed samples end the chain", {{156, 10}, {156, 10, 1, 1}}, 1000},
      {"a packed first block plays nothing", {{156, 10, 1, 1}}, 20},
  };
  for (const auto& c : cases) {
    // Each case powers on a new machine, so no chain or status is carried over from the one
    // before.
    start_found();
    EXPECT_EQ(busy_time(put_chain(0x40000, c.chain)), c.busy_us) << c.what;
  }
}

TEST_F(VoiceTest, StopEndsAtOnceAndUninstallLeavesTheWordAlone) {
  start_found();
  const FarPtr chain = put_chain(0x40000, {{156, 1000}});
  ct_voice::PLAYSAMPLE(chain);
  // Halfway through the sixth of 1000 samples, so the stop really cuts the chain short.
  clock::wait_us(500);
  ct_voice::STOPVOICE();
  EXPECT_EQ(ct_voice::STATUS.load(), 0);
  EXPECT_FALSE(card::playing());
  // A new play starts the chain from its beginning: the whole 100 ms again.
  EXPECT_EQ(busy_time(chain), 100'000u);
  ct_voice::PLAYSAMPLE(chain);
  ct_voice::UNINSTALLDRIVER();
  // Ten times the length of the chain: an end that was still to come would have changed the word
  // by now. The card is silent, yet the word keeps saying playing, so a caller must not wait on it
  // after uninstalling.
  clock::wait_us(1'000'000);
  EXPECT_EQ(ct_voice::STATUS.load(), voice::status_playing) << "written after uninstalling";
  EXPECT_FALSE(card::playing());
}

TEST_F(VoiceTest, CardPlaysEachSampleAtItsTimeAndHoldsTheLast) {
  start_found();
  std::vector<card::DacWrite> out;
  // Takes out whatever the card produced before the play, so that the five writes counted below
  // belong to the chain alone.
  card::take_output(clock::now_us(), out);
  out.clear();
  const uint64_t t0 = clock::now_us();
  ct_voice::PLAYSAMPLE(put_chain(0x40000, {{156, 3}, {132, 2}}));
  clock::wait_us(10'000);
  card::take_output(clock::now_us(), out);
  ASSERT_EQ(out.size(), 5u);
  // The second block begins when the third sample's 100 us are over, at 300, and its next sample
  // comes 124 us later. Nothing is written at 548, where the chain ends: the last value simply
  // stays.
  const uint64_t times[] = {0, 100, 200, 300, 424};
  const uint8_t values[] = {0, 1, 2, 0, 1};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].t_us - t0, times[i]) << i;
    EXPECT_EQ(out[i].value, values[i]) << i;
    EXPECT_EQ(out[i].period_us, i < 3 ? 100 : 124) << i;
  }
  // Stopped halfway: the samples begun before the stop, not one more.
  out.clear();
  const uint64_t t1 = clock::now_us();
  ct_voice::PLAYSAMPLE(put_chain(0x40000, {{156, 1000}}));
  // Samples begin at 0, 100 and 200 us; the one due at 300 falls after the stop and must not
  // appear.
  clock::wait_us(250);
  ct_voice::STOPVOICE();
  clock::wait_us(10'000);
  card::take_output(clock::now_us(), out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out.back().t_us - t1, 200u);
}

TEST_F(VoiceTest, CardTellsWhichChainPlaysAndHowFarItIsAtAMoment) {
  start_found();
  std::vector<card::DacWrite> out;
  card::take_output(clock::now_us(), out);
  out.clear();
  const uint64_t t0 = clock::now_us();
  ct_voice::PLAYSAMPLE(put_chain(0x40000, {{156, 3}, {132, 2}}));
  // The first block's samples begin at 0, 100 and 200 us, the second's at 300 and 424; it ends
  // at 548.
  const struct {
    uint64_t after_us;
    // Counts the samples begun strictly before the moment: at 100 us it is still 1, at 101 it is
    // 2. The period has no such delay and is already the second block's at 300, while begun is
    // still 3.
    uint32_t begun;
    uint16_t period_us;
  } cases[] = {{0, 0, 100},   {1, 1, 100},   {100, 1, 100}, {101, 2, 100},
               {299, 3, 100}, {300, 3, 124}, {301, 4, 124}, {547, 5, 124}};
  for (const auto& c : cases) {
    // The clock stands still at t0 during this loop; the card is asked about moments yet to come.
    const auto p = card::playing_at(t0 + c.after_us);
    ASSERT_TRUE(p) << c.after_us << " us in";
    EXPECT_EQ(p->address, 0x40000u);
    // The total over both blocks of the chain, 3 + 2, not the size of the block being played.
    EXPECT_EQ(p->samples, 5u);
    EXPECT_EQ(p->begun, c.begun) << c.after_us << " us in";
    EXPECT_EQ(p->period_us, c.period_us) << c.after_us << " us in";
  }
  EXPECT_FALSE(card::playing_at(t0 + 548)) << "past its end";
  // Asking changes nothing of what is played.
  clock::wait_us(10'000);
  card::take_output(clock::now_us(), out);
  EXPECT_EQ(out.size(), 5u);
  ct_voice::PLAYSAMPLE(put_chain(0x40000, {{156, 1000}}));
  ct_voice::STOPVOICE();
  EXPECT_FALSE(card::playing_at(clock::now_us())) << "stopped";
}

TEST_F(VoiceTest, ChainIsNotReadPastTheCardsMemory) {
  start_found();
  // A block that claims 1000 samples 16 bytes before the end: ten of them are there.
  const uint32_t lin = card::memory_end - 16;
  memory::poke(lin, 1);
  // The length is 03EAh, or 1002: the 1000 claimed samples and the 2 bytes for speed and packing.
  // Of the 16 bytes left, 6 are header, so 10 samples of 100 us make the 1000 us expected.
  memory::poke(lin + 1, 0xEA);
  memory::poke(lin + 2, 0x03);
  memory::poke(lin + 3, 0);
  memory::poke(lin + 4, 156);
  memory::poke(lin + 5, 0);
  EXPECT_EQ(busy_time(normalised(lin)), 1000u);
  // A header that does not fit plays nothing.
  EXPECT_EQ(busy_time(normalised(card::memory_end - 3)), 20u);
}

TEST_F(VoiceTest, SamplesBecomeVoiceBlocksWithinTheirHeapBlocks) {
  const struct {
    uint32_t music, jingle, closing;
    // The music is split after 64000 samples and the rest goes to the second block, which may stay
    // empty. The largest counts that fit are 64293, 9993 and 29993 for the last three blocks; of
    // 200000 music samples the second block takes 64293, not the remaining 136000.
    uint32_t sizes[4];  // samples in each block
  } cases[] = {
      {100000, 9993, 500, {64000, 36000, 9993, 500}},
      {64000, 1, 29993, {64000, 0, 1, 29993}},
      // Oversized: only what fits is read.
      {200000, 20000, 40000, {64000, 64293, 9993, 29993}},
  };
  for (const auto& c : cases) {
    auto bytes = [](uint32_t n, uint8_t base) {
      std::vector<uint8_t> v(n);
      // The base tells the files apart and the cycle of 7 tells positions apart, so a second half
      // read from the wrong place would usually show in its first byte.
      for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(base + i % 7);
      return v;
    };
    for (const auto& [name, n, base] :
         {std::tuple{"OLF.001", c.music, 10}, std::tuple{"OLF.002", c.jingle, 20},
          std::tuple{"OLF.003", c.closing, 30}})
      std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes(n, static_cast<uint8_t>(base)).data()),
                 static_cast<std::streamsize>(n));
    // The sample files must be in the folder before LOAD_SAMS, and the new machine gives each case
    // a full heap again.
    start();
    ct_voice::INIT_SB();
    ::testing::internal::CaptureStderr();
    ct_voice::LOAD_SAMS();
    ::testing::internal::GetCapturedStderr();
    const uint8_t speeds[4] = {156, 156, 156, 132};
    for (int slot = 0; slot < 4; ++slot) {
      const uint32_t b = linear(ct_voice::SAMPLE[slot]);
      const uint32_t n = c.sizes[slot];
      // The 7 bytes beyond the samples are the 6 of the header and the end marker. Checked first,
      // as the reads below go up to that marker.
      ASSERT_LE(n + 7, ct_voice::sample_bytes[slot]) << slot;
      EXPECT_EQ(memory::peek(b), 1) << slot;
      // The two low bytes are enough: the largest count, 64293 + 2, is below 65536, so the third
      // length byte is 0.
      EXPECT_EQ(memory::peekw(normalised(b + 1)), n + 2) << slot;
      EXPECT_EQ(memory::peek(b + 3), 0) << slot;
      EXPECT_EQ(memory::peek(b + 4), speeds[slot]) << slot;
      EXPECT_EQ(memory::peek(b + 5), 0) << slot;
      EXPECT_EQ(memory::peek(b + 6 + n), 0) << "end marker of " << slot;
      // The files' first bytes; the second half goes on where the first ended.
      const uint8_t first_byte[4] = {10, 10 + 64000 % 7, 20, 30};
      // An empty block has its end marker where the first sample would be.
      if (n > 0) {
        EXPECT_EQ(memory::peek(b + 6), first_byte[slot]) << slot;
      }
    }
  }
}

TEST(CardPlacementTest, ReadsTheUsualFormAndRefusesAnythingElse) {
  const struct {
    const char* text;
    bool ok;
    card::Placement placement;
  } cases[] = {
      {"A220 I7 D1 T3", true, {true, false, 0x220, 7, 1}},
      {"a240 i5 d3", true, {true, false, 0x240, 5, 3}},
      {"  A220 I5 D1 H5 P330 T6  ", true, {true, false, 0x220, 5, 1}},
      {"A260 I10", true, {true, false, 0x260, 10, 1}},
      {"none", true, {false, false}},
      {"", false, {}},
      {"A220", false, {}},
      {"I7 D1", false, {}},
      {"A22G I7", false, {}},
      {"A220 I16", false, {}},
      {"A220 I7 D8", false, {}},
      {"A220 I7 A240", false, {}},
      {"A220 I7 X1", false, {}},
      {"A220 I", false, {}},
      {"A220,I7", false, {}},
      {"NONE", false, {}},
  };
  for (const auto& c : cases) {
    card::Placement p;
    std::string error;
    EXPECT_EQ(card::parse_placement(c.text, p, error), c.ok) << '"' << c.text << '"';
    // After a refusal only the error text is checked; nothing is promised about the placement.
    if (c.ok)
      EXPECT_EQ(p, c.placement) << '"' << c.text << '"';
    else
      EXPECT_FALSE(error.empty()) << '"' << c.text << '"';
  }
}

}  // namespace
