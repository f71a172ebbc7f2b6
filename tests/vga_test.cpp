// The VGA model: planar writes and reads under the masks, the DAC, the mode registers after
// INITGRAPH, the renderer's start-address wrap.
#include "platform/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "graphics/mcga400.h"
#include "platform/machine.h"
#include "platform/palettes.h"
#include "platform/ports.h"
#include "platform/render.h"

namespace {

using namespace platform;

// Checks the VGA model from both sides: tests act through the graphics unit, the I/O ports or CPU
// memory accesses, then look at the planes, the registers, the DAC or a captured frame. Each
// fixture test starts in the 320 x 400 mode that INITGRAPH sets, where pixel (x, y) is byte 80 * y
// + x / 4 of plane x & 3. The model's state is global, so a test that needs a clean machine again
// part-way has to power it on itself. The text and ARGB tests stand outside the fixture and set up
// their own mode.
class VgaTest : public ::testing::Test {
 protected:
  // The order counts: power-on comes first because INITGRAPH programs the registers of the machine
  // it finds. The DAC port test also calls this directly, to start each of its cases afresh.
  void SetUp() override {
    power_on(Settings{});
    mcga400::unit_start();
    mcga400::INITGRAPH();
  }
};

TEST_F(VgaTest, InitgraphLeavesTheRegistersOfTheUnchainedMode) {
  // Bit 3, chain-4, is clear in 0x06, so the CPU reaches the planes through the masks.
  EXPECT_EQ(vga::seq(vga::seq_memory_mode), 0x06);
  EXPECT_EQ(vga::gc(vga::gc_mode), 0x40);
  EXPECT_EQ(vga::gc(vga::gc_misc), 0x05);
  // The low five bits hold the scan lines per row less one; 0 here gives 400 separate rows.
  EXPECT_EQ(vga::crtc(vga::crtc_max_scan_line), 0x40);
  EXPECT_EQ(vga::crtc(vga::crtc_underline), 0x00);
  EXPECT_EQ(vga::crtc(vga::crtc_mode_control), 0xE3);
  // The offset counts words: 0x28 is 40 words, or 80 bytes a row in each plane, which makes 320
  // pixels over four planes.
  EXPECT_EQ(vga::crtc(vga::crtc_offset), 0x28);
  EXPECT_EQ(vga::start_address(), 0);
  EXPECT_EQ(vga::seq(vga::seq_map_mask), 0x0F);
  EXPECT_EQ(vga::dac()[0], (vga::Rgb6{0, 0, 0}));
  EXPECT_EQ(vga::dac()[14], (vga::Rgb6{63, 63, 21}));
  EXPECT_EQ(vga::dac()[81], palettes::vga_default_256()[81]);
}

TEST_F(VgaTest, InitgraphClearsEveryByteOfEveryPlane) {
  power_on(Settings{});
  // Dirties the last byte of each plane as well as an early one, so a clear that stops at the
  // visible page would be caught.
  for (int p = 0; p < 4; ++p) vga::plane(p)[65535] = vga::plane(p)[100] = 0x55;
  mcga400::INITGRAPH();
  for (int p = 0; p < 4; ++p)
    for (uint32_t i = 0; i < vga::plane_bytes; ++i)
      ASSERT_EQ(vga::plane(p)[i], 0) << "plane " << p << " byte " << i;
}

TEST_F(VgaTest, WritesReachOnlyTheMaskedPlanesAndReadsTheSelectedOne) {
  mcga400::PUTPIXEL(5, 2, 0x1234);  // colour 256 * 0x12 + 0x34 writes its low byte
  // Pixel (5, 2) is byte 2 * 80 + 5 / 4 = 161, in plane 5 & 3 = 1.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(vga::plane(p)[161], p == 1 ? 0x34 : 0) << "plane " << p;
  EXPECT_EQ(mcga400::GETPIXEL(5, 2), 0x34);
  // Pixel 4 shares byte 161 but lies in plane 0, so this 0 shows that GETPIXEL selects the plane
  // it reads.
  EXPECT_EQ(mcga400::GETPIXEL(4, 2), 0);

  // A word written to the index port carries the index in its low byte and the data in its high
  // byte: register 2 gets 0x0A, binary 1010.
  ports::out16(vga::seq_index_port, 0x0A02);  // Map Mask: planes 1 and 3
  memory::poke(FarPtr{0xA000, 7}, 9);
  EXPECT_EQ(vga::plane(0)[7], 0);
  EXPECT_EQ(vga::plane(1)[7], 9);
  EXPECT_EQ(vga::plane(2)[7], 0);
  EXPECT_EQ(vga::plane(3)[7], 9);
  ports::out16(vga::seq_index_port, 0x0002);  // a mask of 0 stores nothing
  memory::poke(FarPtr{0xA000, 7}, 1);
  EXPECT_EQ(vga::plane(1)[7], 9);
  // Reads ignore the Map Mask, still 0 here; Read Map Select alone picks plane 3, which kept its
  // 9.
  ports::out8(vga::gc_index_port, vga::gc_read_map_select);
  ports::out8(vga::gc_data_port, 3);
  EXPECT_EQ(memory::peek(FarPtr{0xA000, 7}), 9);
}

TEST_F(VgaTest, PixelsPastTheRowAndThePageContinueLinearly) {
  // 320 / 4 = 80 is the first byte of row 1, in plane 0: x is not clipped.
  mcga400::PUTPIXEL(320, 0, 7);
  EXPECT_EQ(mcga400::GETPIXEL(0, 1), 7);
  mcga400::PUTPIXEL(3, 400, 8);  // row 400 of page 1 is row 0 of page 2
  EXPECT_EQ(vga::plane(3)[32000], 8);
}

TEST_F(VgaTest, TheSecondPagesSegmentDropsWritesPastVideoMemory) {
  // The second page's segment starts 0x7D00 = 32000 bytes into video memory, so offsets past 33535
  // leave the 64 KB.
  mcga400::ACTIVEPAGE = mcga400::ASECOND;
  mcga400::PUTPIXEL(0, 399, 5);  // 32000 + 31920: inside the 64 KB
  mcga400::PUTPIXEL(0, 600, 5);  // 32000 + 48000: beyond
  EXPECT_EQ(vga::plane(0)[63920], 5);
  EXPECT_EQ(mcga400::GETPIXEL(0, 600), 0);
  EXPECT_EQ(memory::raw()[0xA7D00 + 48000], 0);  // nor does it land in RAM beyond
}

TEST_F(VgaTest, DacTakesThreeComponentsPerEntryWithAutoIncrement) {
  ports::out8(vga::dac_write_index_port, 200);
  const uint8_t values[] = {1, 2, 3, 0xFF, 5, 6};
  for (uint8_t v : values) ports::out8(vga::dac_data_port, v);
  EXPECT_EQ(vga::dac()[200], (vga::Rgb6{1, 2, 3}));
  EXPECT_EQ(vga::dac()[201], (vga::Rgb6{63, 5, 6}));  // six bits of each component
  mcga400::SETVGAPALETTE(15, 0, 0, 0);
  EXPECT_EQ(vga::dac()[15], (vga::Rgb6{0, 0, 0}));
}

TEST_F(VgaTest, DacPortsReadAndWriteWithTheirOwnIndexesEachAutoIncrementing) {
  // Both indexes wrap at 256; setting an index starts its three components afresh.
  const struct {
    const char* what;
    uint8_t write_at;
    std::vector<uint8_t> written;
    // Set apart from write_at so that a case can read from another entry than the one it wrote
    // first.
    uint8_t read_at;
    // The expected bytes; their number also decides how often the data port is read.
    std::vector<uint8_t> read;
  } cases[] = {
      {"one entry", 10, {1, 2, 3}, 10, {1, 2, 3}},
      {"two entries", 10, {1, 2, 3, 4, 5, 6}, 10, {1, 2, 3, 4, 5, 6}},
      {"read from the second", 10, {1, 2, 3, 4, 5, 6}, 11, {4, 5, 6}},
      {"write wraps to 0", 255, {7, 8, 9, 10, 11, 12}, 0, {10, 11, 12}},
      {"read wraps to 0", 0, {13, 14, 15}, 255, {0, 0, 0, 13, 14, 15}},
      {"six bits", 20, {0x40, 0x7F, 0xFF}, 20, {0, 63, 63}},
  };
  for (const auto& c : cases) {
    SetUp();
    // Entries a case does not write must read as 0, as entry 255 does in the case where the read
    // wraps.
    for (int i = 0; i < 256; ++i) vga::set_dac(static_cast<uint8_t>(i), {0, 0, 0});
    ports::out8(vga::dac_write_index_port, c.write_at);
    for (uint8_t v : c.written) ports::out8(vga::dac_data_port, v);
    ports::out8(vga::dac_read_index_port, c.read_at);
    std::vector<uint8_t> got;
    for (size_t i = 0; i < c.read.size(); ++i) got.push_back(ports::in8(vga::dac_data_port));
    EXPECT_EQ(got, c.read) << c.what;
  }
  // An entry changes only with its third component; a new write index drops the part written.
  SetUp();
  vga::set_dac(30, {5, 5, 5});
  ports::out8(vga::dac_write_index_port, 30);
  ports::out8(vga::dac_data_port, 1);
  ports::out8(vga::dac_data_port, 2);
  EXPECT_EQ(vga::dac()[30], (vga::Rgb6{5, 5, 5}));
  ports::out8(vga::dac_write_index_port, 30);
  for (uint8_t v : std::initializer_list<uint8_t>{7, 8, 9}) ports::out8(vga::dac_data_port, v);
  EXPECT_EQ(vga::dac()[30], (vga::Rgb6{7, 8, 9}));
  // The write index has moved on by one after the third component, from 30 to 31.
  EXPECT_EQ(ports::in8(vga::dac_write_index_port), 31);
}

TEST_F(VgaTest, ChainFourPutsEachAddressInThePlaneOfItsLowBits) {
  vga::set_seq(vga::seq_memory_mode,
               static_cast<uint8_t>(vga::seq(vga::seq_memory_mode) | vga::memory_mode_chain4));
  // For example, 321 goes to plane 1, byte 320, and 0xFFFF to plane 3, byte 0xFFFC.
  for (uint16_t a : std::initializer_list<uint16_t>{0, 1, 2, 3, 4, 321, 0x1236, 0xFFFF}) {
    for (int p = 0; p < 4; ++p) std::fill(vga::plane(p).begin(), vga::plane(p).end(), 0);
    vga::cpu_write(a, 0x5A);
    // Looks at the aligned byte and at the address itself, so a store that forgets to clear the
    // two low bits fails.
    for (int p = 0; p < 4; ++p)
      for (uint16_t at : {static_cast<uint16_t>(a & 0xFFFC), a})
        EXPECT_EQ(vga::plane(p)[at], p == (a & 3) && at == (a & 0xFFFC) ? 0x5A : 0)
            << "address " << a << ", plane " << p << ", byte " << at;
    EXPECT_EQ(vga::cpu_read(a), 0x5A) << "address " << a;
    // Flipping bit 0 names the same byte in the neighbouring plane, which was not written.
    EXPECT_EQ(vga::cpu_read(static_cast<uint16_t>(a ^ 1)), 0) << "address " << a;
  }
  // The picture of the chained mode: 320 bytes a row, each row twice (200 rows on 400 lines).
  for (int p = 0; p < 4; ++p) std::fill(vga::plane(p).begin(), vga::plane(p).end(), 0);
  vga::set_crtc(vga::crtc_max_scan_line, 0x41);
  vga::set_crtc(vga::crtc_start_high, 0);
  vga::set_crtc(vga::crtc_start_low, 0);
  vga::cpu_write(1 * 320 + 7, 3);
  render::Frame f;
  render::capture(f, 0);
  ASSERT_EQ(f.width, 320);
  EXPECT_EQ(f.pixels[2 * 320 + 7], 3);
  EXPECT_EQ(f.pixels[3 * 320 + 7], 3);
  EXPECT_EQ(f.pixels[1 * 320 + 7], 0);
  EXPECT_EQ(f.pixels[2 * 320 + 6], 0);
}

TEST_F(VgaTest, CloseGraphResetsTheWriteLogicAndReturnsToText) {
  // Left in force, these two would replace the CPU's data with the set/reset value and let only
  // bits 0 and 4 change.
  vga::set_gc(vga::gc_enable_set_reset, 0x0F);
  vga::set_gc(vga::gc_bit_mask, 0x11);
  mcga400::CLOSEGRAPH();
  EXPECT_EQ(vga::gc(vga::gc_bit_mask), 0xFF);
  EXPECT_EQ(vga::gc(vga::gc_enable_set_reset), 0x00);
  EXPECT_FALSE(vga::graphics_mode());
  EXPECT_EQ(memory::text_screen()[0], ' ');
  EXPECT_EQ(memory::text_screen()[1], 0x07);
}

TEST_F(VgaTest, RendererShowsRowsFromTheStartAddressWrappingAt64K) {
  for (uint16_t x = 0; x < 320; ++x) {
    mcga400::PUTPIXEL(x, 399, 1);  // last row of page 1
    mcga400::PUTPIXEL(x, 400, 2);  // first row of page 2
  }
  // The argument is a byte offset: 399 * 80 = 31920 puts page 1's last row at the top and page 2's
  // first row below it.
  mcga400::SETVISUALPAGE(31920);
  render::Frame f;
  render::capture(f, 0);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 400);
  EXPECT_EQ(f.pixels[0], 1);
  EXPECT_EQ(f.pixels[319], 1);
  EXPECT_EQ(f.pixels[320], 2);
  // Start 65520: the screen's first 16 bytes of row 0 lie at the window's end, then it wraps.
  vga::plane(2)[65535] = 9;
  // Byte 16 of the row is address 65520 + 16 = 65536, which wraps to 0; in plane 0 it is pixel 64.
  // The 9 at address 65535 is byte 15, plane 2: pixel 62.
  vga::plane(0)[0] = 4;
  mcga400::SETVISUALPAGE(65520);
  render::capture(f, 0);
  EXPECT_EQ(f.pixels[15 * 4 + 2], 9);
  EXPECT_EQ(f.pixels[16 * 4 + 0], 4);
}

TEST(TextRenderTest, AttributesGiveColoursBlinkAndCursor) {
  power_on(Settings{});
  auto screen = memory::text_screen();
  screen[0] = 0xDB;  // full block
  screen[1] = 0x1E;  // yellow on blue
  screen[2] = 0xDB;
  screen[3] = 0x9E;  // the same, blinking
  render::Frame f;
  render::capture(f, 0);
  ASSERT_TRUE(f.text);
  ASSERT_EQ(f.width, 720);
  const auto at = [&](int x, int y) {
    return f.pixels[static_cast<size_t>(y) * 720 + static_cast<size_t>(x)];
  };
  EXPECT_EQ(at(0, 5), palettes::text_colour_dac_index[14]);
  EXPECT_EQ(at(8, 5), palettes::text_colour_dac_index[14]);  // the block's ninth column joins
  EXPECT_EQ(at(9, 5), palettes::text_colour_dac_index[14]);
  // Bit 7 of 0x9E makes the cell blink, leaving 1 as its background; the steady cell beside it
  // must not change.
  render::capture(f, 16);  // blink phase off: the blinking cell shows its background
  EXPECT_EQ(at(9, 5), palettes::text_colour_dac_index[1]);
  EXPECT_EQ(at(0, 5), palettes::text_colour_dac_index[14]);
  // The cursor: on at (0, 0) after the mode set, lines 13..14 of the cell, in its foreground.
  screen[0] = ' ';
  screen[1] = 0x07;
  render::capture(f, 0);
  EXPECT_EQ(at(3, 13), palettes::text_colour_dac_index[7]);
  EXPECT_EQ(at(3, 12), palettes::text_colour_dac_index[0]);
  // The cursor is already off at 8, while blinking characters are tested as off at 16.
  render::capture(f, 8);
  EXPECT_EQ(at(3, 13), palettes::text_colour_dac_index[0]);
}

}  // namespace

namespace {

TEST(RenderArgbTest, TheWindowsSinglePassMatchesTheIndexedPicture) {
  using namespace platform;
  power_on(Settings{});
  mcga400::INITGRAPH();
  // Rows run up to 3999 / 7 = 571, so the pixels spread over both pages; each colour is the low
  // byte of i.
  for (uint16_t i = 0; i < 4000; ++i) mcga400::PUTPIXEL(i % 320, i / 7, i);
  // A changed palette entry makes a conversion that relied on the default colours differ.
  mcga400::SETVGAPALETTE(3, 10, 20, 30);
  // Starts at row 500; 400 rows of 80 bytes from 40000 pass 65536, so the comparison covers the
  // wrap too.
  mcga400::SETVISUALPAGE(40000);
  // Graphics has to come first, since CLOSEGRAPH ends that mode for the text pass.
  for (bool text : {false, true}) {
    if (text) mcga400::CLOSEGRAPH();
    render::Frame indexed;
    render::capture(indexed, 0);
    // to_argb fills a buffer that already has one element for each pixel.
    std::vector<uint32_t> expected(indexed.pixels.size());
    render::to_argb(indexed, expected);
    render::ArgbFrame direct;
    render::capture_argb(direct, 0);
    EXPECT_EQ(direct.width, indexed.width);
    EXPECT_EQ(direct.text, text);
    EXPECT_EQ(direct.pixels, expected) << (text ? "text" : "graphics");
  }
}

}  // namespace
