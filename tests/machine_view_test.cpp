// The window's inspector: what it reads of the machine and how it draws it (the DAC's swatches
// and the colours that changed, the planes and pages, the text screen's attributes, its lines on
// the sound card, the speaker and the keys), drawn again only where something changed yet as a
// whole draw would, at any room's size, and of the refresh shown.
#include "frontend/sdl/machine_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "frontend/sdl/overlay.h"
#include "graphics/mcga400.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/palettes.h"
#include "platform/render.h"
#include "platform/vga.h"
#include "sound/ct_voice.h"

namespace {

using namespace sdl_frontend;
namespace layout = inspector_layout;
namespace vga = platform::vga;
using frontend::aspect::Rect;
using vga::Rgb6;

// Draws and checks snapshots of an emulated machine. The inspector tests power the machine up, put
// known values into its globals and have gathered() copy what the inspector needs into an
// InspectorState. That state goes either to inspector_lines, whose text is searched, or to
// InspectorView::draw, whose pixels are read at rectangles asked of inspector_layout. Inspector is
// tested one level higher: it takes states by refresh number and picks which one to draw and which
// palette to compare it with. The machine is shared by the whole process, so each of these tests
// must set it up before gathering. The last test needs no machine and blends a box into a plain
// pixel buffer.
constexpr uint32_t white = 0xFFFFFFFFu;

// Packs a DAC colour as the image stores it, alpha on top and then red, green and blue. The 6-bit
// components are widened by the renderer's own scale6to8, so expected and drawn colours round
// alike.
uint32_t argb(Rgb6 c) {
  using platform::render::scale6to8;
  return 0xFF000000u | uint32_t{scale6to8(c.r)} << 16 | uint32_t{scale6to8(c.g)} << 8 |
         scale6to8(c.b);
}
// The multiplication copies the byte into all three channels: 0xC8 gives 0xFFC8C8C8. g must fit in
// a byte, or it would carry into the next channel.
uint32_t grey(uint32_t g) { return 0xFF000000u | g * 0x010101u; }
// Rows lie end to end, so the index is y * width + x. Nothing checks the range: a negative x or y
// turns into a wrong or huge index, so a caller reading just outside a rectangle relies on the
// layout leaving a margin there.
uint32_t at(const OverlayImage& image, int x, int y) {
  return image
      .argb[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
}
// Which pixels of r are of the colour, row by row.
std::vector<bool> mask(const OverlayImage& image, Rect r, uint32_t colour) {
  // The flags hold no position, so two rectangles of one size compare equal when the same shape is
  // drawn in both, wherever each lies.
  std::vector<bool> v;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) v.push_back(at(image, x, y) == colour);
  return v;
}

InspectorState gathered(uint64_t frame_number = 7) {
  InspectorState s;
  gather(s, frame_number, platform::clock::now_us());
  return s;
}

// Every colour of its own.
void distinct_dac() {
  // i % 64 keeps the low six bits of i and i / 4 the high six, so red and green together tell all
  // 256 apart while every component stays within 0 to 63. Colour 5 is {5, 1, 58} and colour 69 is
  // {5, 17, 58}.
  for (int i = 0; i < 256; ++i)
    vga::set_dac(static_cast<uint8_t>(i),
                 {static_cast<uint8_t>(i % 64), static_cast<uint8_t>(i / 4),
                  static_cast<uint8_t>(63 - i % 64)});
}

bool has_line(const std::vector<std::string>& lines, const std::string& text) {
  // A match anywhere within a line will do, so the tests do not depend on what else the line
  // holds.
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// A 960 x 720 room shows the layout at its own size, so the layout's rectangles index the image
// directly.
TEST(InspectorTest, SwatchesShowTheDacAndFrameTheColoursChangedSinceTheRefreshBefore) {
  fixtures::graphics_machine();
  distinct_dac();
  const InspectorState s = gathered();
  Palette before = s.dac;
  before[5] = {0, 0, 0};
  // Flipping the lowest bit keeps the component in range: blue of colour 200 goes from 55 to 54.
  before[200].b ^= 1;  // the least change of one component
  InspectorView view;
  const OverlayImage& image = view.draw(s, before, 960, 720);
  // Fatal if wrong, since every pixel read below assumes these dimensions.
  ASSERT_EQ(image.width, layout::width);
  ASSERT_EQ(image.height, layout::height);
  // Both ends of the palette, the two colours altered above and two that were left alone.
  for (const int i : {0, 5, 17, 128, 200, 255}) {
    const Rect r = layout::swatch(i);
    const uint32_t colour = argb(s.dac[static_cast<size_t>(i)]);
    // The figures lie inside; the swatch's edges are its colour.
    for (const auto& [x, y] : {std::pair{r.x, r.y},
                               {r.x + r.w - 1, r.y},
                               {r.x, r.y + r.h - 1},
                               {r.x + r.w - 1, r.y + r.h - 1}})
      EXPECT_EQ(at(image, x, y), colour) << "colour " << i;
    const bool changed = i == 5 || i == 200;
    // The pixels diagonally outside two opposite corners belong to the frame; without a frame they
    // keep the overlay's ground.
    for (const auto& [x, y] : {std::pair{r.x - 1, r.y - 1}, {r.x + r.w, r.y + r.h}})
      EXPECT_EQ(at(image, x, y), changed ? white : overlay_ground) << "colour " << i;
  }
  // Each component's two figures, where they are: a colour differing in blue alone differs in
  // the third pair of figures alone (light figures on these dark colours).
  vga::set_dac(9, {0x3F, 0x00, 0x15});
  vga::set_dac(10, {0x3F, 0x00, 0x16});
  const InspectorState t = gathered();
  const OverlayImage& again = view.draw(t, t.dac, 960, 720);
  const Rect a = layout::swatch(9), b = layout::swatch(10);
  // Figures are 8 pixels wide, so a component takes 18 and the three start 1, 19 and 37 pixels
  // into the swatch.
  const int pair = 2 * 8 + 2;  // two figures and the gap
  for (int k = 0; k < 3; ++k) {
    const Rect figures_a{a.x + 1 + k * pair, a.y + 1, 16, 8};
    const Rect figures_b{b.x + 1 + k * pair, b.y + 1, 16, 8};
    const auto figures = mask(again, figures_a, white);
    // Without at least one lit pixel, two blank areas would compare equal and the next check would
    // prove nothing.
    EXPECT_TRUE(std::find(figures.begin(), figures.end(), true) != figures.end());
    // Red (3F) and green (00) agree in both colours, so components 0 and 1 must look alike; blue
    // is 15 against 16, so component 2 must not.
    EXPECT_EQ(figures == mask(again, figures_b, white), k < 2) << "component " << k;
  }
}

TEST(InspectorTest, PlanesShowTheirBytesAsGreyAndPagesTheirPixelsThroughTheDac) {
  fixtures::graphics_machine();
  // With the planes zeroed and the DAC black, whatever shows up below comes from the few bytes
  // written next.
  for (int p = 0; p < 4; ++p) std::fill_n(vga::plane(p).data(), vga::plane_bytes, uint8_t{0});
  for (int i = 0; i < 256; ++i) vga::set_dac(static_cast<uint8_t>(i), {0, 0, 0});
  vga::set_dac(0xC8, {63, 32, 0});
  // Page 2, byte 5 of rows 10 and 11: in planes 2 and 3 (pixels 22 and 23 of those rows).
  for (const uint32_t a : {page_bytes + 10 * 80 + 5, page_bytes + 11 * 80 + 5}) {
    // Pixel x lies in plane x % 4 at byte x / 4, so byte 5 of planes 2 and 3 holds pixels 22 and
    // 23. The page's picture is halved both ways, which puts these four equal pixels at column 11,
    // row 5. A plane's picture keeps one column for each byte and halves the rows alone, which
    // gives column 5, row 5.
    vga::plane(2)[a] = 0xC8;
    vga::plane(3)[a] = 0xC8;
  }
  // Page 1, plane 0: row 0's first byte alone, shown with row 1 as one.
  vga::plane(0)[0] = 0x40;
  InspectorView view;
  const InspectorState s = gathered();
  const OverlayImage& image = view.draw(s, s.dac, 960, 720);
  // page counts from 0 here, so page 2 of the comments is index 1.
  const auto plane_at = [&](int page, int p, int x, int y) {
    const Rect r = layout::plane(page, p);
    return at(image, r.x + x, r.y + y);
  };
  EXPECT_EQ(plane_at(1, 2, 5, 5), grey(0xC8));
  EXPECT_EQ(plane_at(1, 3, 5, 5), grey(0xC8));
  EXPECT_EQ(plane_at(1, 1, 5, 5), grey(0));
  EXPECT_EQ(plane_at(1, 2, 6, 5), grey(0));
  EXPECT_EQ(plane_at(0, 2, 5, 5), grey(0)) << "page 1 holds none of it";
  // (0x40 + 0) / 2 = 0x20.
  EXPECT_EQ(plane_at(0, 0, 0, 0), grey(0x20)) << "two rows' bytes averaged";
  const Rect page2 = layout::page(1), page1 = layout::page(0);
  EXPECT_EQ(at(image, page2.x + 11, page2.y + 5), argb({63, 32, 0})) << "pixels 22, 23 of 10, 11";
  // Pixels 20 and 21 are in planes 0 and 1 of the same byte, which are still zero.
  EXPECT_EQ(at(image, page2.x + 10, page2.y + 5), argb({0, 0, 0}));
  EXPECT_EQ(at(image, page1.x + 11, page1.y + 5), argb({0, 0, 0}));
  // The page shown is framed.
  for (const uint16_t start : {mcga400::SFIRST, mcga400::SSECOND}) {
    mcga400::SETVISUALPAGE(start);
    const InspectorState v = gathered();
    const OverlayImage& shown = view.draw(v, v.dac, 960, 720);
    for (int k = 0; k < page_count; ++k) {
      const Rect r = layout::page(k);
      // A page is the one shown when the display's start address equals its offset in a plane; the
      // other pages must lose any frame the previous start gave them, as the same view draws both.
      const bool framed = start == static_cast<uint32_t>(k) * page_bytes;
      EXPECT_EQ(at(shown, r.x - 1, r.y - 1), framed ? white : overlay_ground)
          << "page " << k + 1 << ", start " << start;
    }
  }
}

TEST(InspectorTest, TextCellsShowTheirAttributesColours) {
  platform::power_on(platform::Settings{});
  distinct_dac();
  const auto& dac_of = platform::palettes::text_colour_dac_index;
  // The low four bits of an attribute are the ink, bits 4 to 6 the ground and bit 7 blinking. 0x9C
  // therefore has ground 1 and ink 12, not ground 9.
  const struct {
    int column, row;
    uint8_t attribute;
    int ground, ink;  // text colours
  } cases[] = {{3, 2, 0x1E, 1, 14},
               {0, 0, 0x07, 0, 7},
               {79, 24, 0x9C, 1, 12},  // blinking
               {40, 12, 0x70, 7, 0}};
  auto screen = platform::memory::text_screen();
  // A cell is a character byte followed by its attribute, hence the + 1: column 3 of row 2 has its
  // attribute at (2 * 80 + 3) * 2 + 1 = 327.
  for (const auto& c : cases)
    screen[static_cast<size_t>((c.row * 80 + c.column) * 2 + 1)] = c.attribute;
  InspectorView view;
  const InspectorState s = gathered();
  const OverlayImage& image = view.draw(s, s.dac, 960, 720);
  for (const auto& c : cases) {
    // The cell's corner must show the ground and its centre the ink. The test writes no
    // characters, so the ink is expected whatever character the cell holds.
    const Rect r = layout::cell(c.column, c.row);
    EXPECT_EQ(at(image, r.x, r.y), argb(s.dac[dac_of[static_cast<size_t>(c.ground)]]))
        << "attribute " << int{c.attribute};
    EXPECT_EQ(at(image, r.x + r.w / 2, r.y + r.h / 2),
              argb(s.dac[dac_of[static_cast<size_t>(c.ink)]]))
        << "attribute " << int{c.attribute};
  }
}

// Sets up the card, a playing block, a tone and three keys, gathers once, and checks first the
// state's fields and then the text. Afterwards each source is taken away in turn, to see the lines
// fall back.
TEST(InspectorTest, LinesTellTheStatusWordTheBlockPlayingTheSpeakerAndTheKeys) {
  const auto dir = fixtures::test_folder("olf-inspector");
  fixtures::copy_data_files(dir, {0});
  platform::Settings settings;
  // The folder must be in the settings before power_on receives them.
  settings.data_dir = dir;
  platform::power_on(settings);
  ct_voice::unit_start();
  ct_voice::INIT_SB();
  // The rest needs a card that was found; without one no block would play.
  ASSERT_TRUE(ct_voice::BLASTER);
  ct_voice::SPEAKER(ct_voice::SPEAKER_ON);
  // A block of 2000 samples at 10 kHz as the jingle's, 1 ms into it.
  const uint32_t jingle = 0x40000;
  // The block's length counts the rate and packing bytes ahead of the samples: 2002 is 07D2h,
  // stored low byte first in three bytes. The rate byte 156 means 1000000 / (256 - 156) = 10000
  // Hz.
  const uint32_t length = 2000 + 2;
  const uint8_t header[] = {
      1, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 0, 156, 0};
  for (uint32_t i = 0; i < sizeof header; ++i) platform::memory::poke(jingle + i, header[i]);
  // A block of type 0 right after the header's 6 bytes and the 2000 samples ends the chain.
  platform::memory::poke(jingle + 6 + 2000, 0);
  // The block is named by finding its address among SAMPLE's entries, so the entry must point at
  // the header that is played.
  ct_voice::SAMPLE[2] = platform::normalised(jingle);
  ct_voice::PLAYSAMPLE(ct_voice::SAMPLE[2]);
  // 1 ms at 10000 Hz is 10 samples, the count expected in chain->begun and in the line's text.
  platform::clock::wait_us(1000);
  // The timer divides by a whole number: 1193181 / 440 is cut to 2711, which sounds at 440.1 Hz.
  // The line reports that pitch and not the 440 asked for.
  platform::console::SOUND(440);
  // A letter, a key with no character (code 0) and Enter. They are listed as scan code, character
  // code and character, with a dot where there is nothing printable.
  for (const platform::keyboard::Key k :
       {platform::keyboard::Key{'a', 0x1E}, {0, 0x48}, {13, 0x1C}})
    platform::keyboard::push(k);

  const InspectorState s = gathered();
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(s.status_at);
  EXPECT_EQ(*s.status_at, ct_voice::STATUS.address());
  EXPECT_EQ(s.status, 0xFFFF);
  ASSERT_TRUE(s.chain);
  EXPECT_EQ(s.chain->begun, 10u);
  EXPECT_EQ(s.block, 2);
  EXPECT_EQ(s.speaker.divisor, 2711u);
  EXPECT_EQ(s.keys.size(), 3u);
  EXPECT_EQ(platform::keyboard::count(), 3) << "the buffer is read, not emptied";
  const auto lines = inspector_lines(s);
  for (const char* text : {"STATUS   FFFFh, at 0800:0080", "block    SAMPLE[2], jingle",
                           "sample 10 of 2000, 10000.0 Hz", "speaker  440.1 Hz (divisor 2711)",
                           "keyboard 3 of 15 keys waiting", "1E/61 a", "48/00 .", "1C/0D ."})
    EXPECT_TRUE(has_line(lines, text)) << "no '" << text << "' in\n" << joined(lines);

  // A chain that is none of the program's blocks; then nothing plays, the speaker is off and
  // the keys have been read.
  ct_voice::SAMPLE[2] = {};
  // The voice is still playing and its table entry alone was cleared, so the block is told by its
  // address.
  EXPECT_TRUE(has_line(inspector_lines(gathered()), "block    at 40000h"));
  ct_voice::STOPVOICE();
  platform::console::NOSOUND();
  while (platform::keyboard::pop()) {
  }
  const auto after = inspector_lines(gathered());
  for (const char* text :
       {"STATUS   0000h", "block    none plays", "speaker  off", "keyboard 0 of 15 keys waiting"})
    EXPECT_TRUE(has_line(after, text)) << "no '" << text << "' in\n" << joined(after);
  EXPECT_FALSE(has_line(after, "1E/61")) << joined(after);
}

// One view is kept through all the changes, and after each its image is compared with that of a
// new view, which has no earlier drawing to build on. A piece the kept view fails to redraw or to
// erase shows up as a difference.
TEST(InspectorTest, DrawnAgainOnlyWhereItChangedYetAsAWholeDrawWouldBe) {
  fixtures::graphics_machine();
  distinct_dac();
  InspectorView reused;
  const InspectorState first = gathered(1);
  reused.draw(first, first.dac, 960, 720);
  const uint64_t version = reused.version();
  reused.draw(first, first.dac, 960, 720);
  EXPECT_EQ(reused.version(), version) << "nothing changed, nothing drawn";
  EXPECT_TRUE(same_machine(first, gathered(2))) << "whatever the refresh";
  // The palette of the state drawn before. It moves on after each case, so the frame that the
  // first case puts round colour 77 must be taken off again in the second, although the DAC does
  // not change there.
  Palette before = first.dac;
  const struct {
    const char* what;
    void (*change)();
    bool shows_it = true;
  } cases[] = {
      {"a colour",
       [] {
         vga::set_dac(77, {1, 2, 3});
       }},
      {"a plane's byte", [] { vga::plane(1)[page_bytes + 4000] = 0x99; }},
      {"the page shown", [] { mcga400::SETVISUALPAGE(mcga400::SSECOND); }},
      {"a text attribute", [] { platform::memory::text_screen()[101] = 0x4F; }},
      {"a key",
       [] {
         platform::keyboard::push({'q', 0x10});
       }},
      {"the speaker", [] { platform::console::SOUND(1000); }},
      {"nothing but the refresh (the clock tells it)", [] {}, false},
  };
  uint64_t frame = 2;
  for (const auto& c : cases) {
    c.change();
    const InspectorState s = gathered(frame++);
    // Read before drawing, since the version going up is how a view tells that it drew something.
    const uint64_t drawn_before = reused.version();
    const OverlayImage& drawn = reused.draw(s, before, 960, 720);
    EXPECT_EQ(reused.version() > drawn_before, c.shows_it) << c.what;
    InspectorView fresh;
    EXPECT_TRUE(drawn.argb == fresh.draw(s, before, 960, 720).argb) << c.what;
    before = s.dac;
  }
  // The clock's box over it at its own size, in a room of the layout's size and in a smaller
  // one: put up, changed, grown, taken away, while what lies beneath changes too.
  const auto box = [](const std::string& text) { return draw_overlay(text, 1); };
  const struct {
    const char* what;
    OverlayImage corner;
    int room_w, room_h;
    bool change_beneath;
  } corners[] = {
      {"the clock", box("0:42.000  refresh 2943  frame loop"), 960, 720, false},
      {"the clock, a refresh on", box("0:42.014  refresh 2944  frame loop"), 960, 720, true},
      {"the help below it", box("0:42.014\n\nThe window's keys\nCtrl+F1  this help"), 960, 720,
       true},
      {"none", OverlayImage{}, 960, 720, true},
      {"the clock, shrunk beneath", box("0:42.028  refresh 2945  frame loop"), 640, 480, false},
      {"the clock, shrunk, a refresh on", box("0:42.042  refresh 2946  frame loop"), 640, 480,
       true},
      {"none, shrunk", OverlayImage{}, 640, 480, false},
  };
  for (const auto& c : corners) {
    // frame goes up with every case, so colour 3 gets a new red each time; % 64 keeps it within
    // six bits.
    if (c.change_beneath) vga::set_dac(3, {static_cast<uint8_t>(frame % 64), 0, 0});
    const InspectorState s = gathered(frame++);
    const std::vector<uint32_t> drawn = reused.draw(s, before, c.room_w, c.room_h, c.corner).argb;
    InspectorView fresh;
    const OverlayImage& whole = fresh.draw(s, before, c.room_w, c.room_h, c.corner);
    EXPECT_TRUE(drawn == whole.argb) << c.what;
    // An empty corner has no pixels to compare with. For the others, pixel 2, 2 must be the box's
    // own even in the 640 x 480 room, where the view beneath is shrunk.
    if (!c.corner.empty()) {
      EXPECT_EQ(at(whole, 2, 2), c.corner.argb[2 * static_cast<size_t>(c.corner.width) + 2])
          << c.what << ": at its own size over the top left";
    }
    before = s.dac;
  }
}

TEST(InspectorTest, FitsEveryRoomWholeTimesItsSizeOrShrunkAndIsOpaque) {
  fixtures::graphics_machine();
  distinct_dac();
  const InspectorState s = gathered();
  // The layout at its own size, copied out because the temporary view is gone after this
  // statement; every other size is checked against it.
  const std::vector<uint32_t> base = InspectorView{}.draw(s, s.dac, 960, 720).argb;
  // A room holding the layout once or more gets the largest whole multiple that fits both ways:
  // 1440 x 1080 stays at 1, as 1080 / 672 is below 2. A smaller room gets it shrunk in proportion,
  // rounded down: 640 wide gives 640 * 672 / 944 = 455 high. At 1 x 1 the height comes to 0, so
  // the image is empty, as it is for a zero or negative room.
  const struct {
    int room_w, room_h, w, h;
  } cases[] = {
      {960, 720, 944, 672},     {944, 672, 944, 672},     {1440, 1080, 944, 672},
      {1920, 1440, 1888, 1344}, {2880, 2160, 2832, 2016}, {640, 480, 640, 455},
      {320, 240, 320, 227},     {943, 10000, 943, 671},   {1, 1, 0, 0},
      {0, 720, 0, 0},           {960, -5, 0, 0},
  };
  for (const auto& c : cases) {
    InspectorView view;
    const OverlayImage& image = view.draw(s, s.dac, c.room_w, c.room_h);
    EXPECT_EQ(image.width, c.w) << c.room_w << " x " << c.room_h;
    EXPECT_EQ(image.height, c.w ? c.h : 0) << c.room_w << " x " << c.room_h;
    if (image.empty()) continue;
    EXPECT_EQ(image.argb.size(),
              static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    EXPECT_TRUE(std::all_of(image.argb.begin(), image.argb.end(), [](uint32_t p) {
      return p >> 24 == 0xFF;
    })) << "opaque: drawing it again over itself changes nothing";
    // Every pixel is one of the layout's, the nearest.
    const int times = image.width / layout::width;
    for (const auto& [x, y] : {std::pair{0, 0}, {100, 50}, {470, 300}, {943, 671}}) {
      // Enlarged, this takes the last pixel of the block that stands for x: at 2 times, 943 lands
      // on 1887, the image's last column. Shrunk, x is mapped into the image and then back, as
      // several layout pixels share one: at 640 wide, 470 goes to 318, which shows layout column
      // 469.
      const int ix = times >= 1 ? x * times + times - 1 : x * image.width / layout::width;
      const int iy = times >= 1 ? y * times + times - 1 : y * image.height / layout::height;
      const int bx = times >= 1 ? x : ix * layout::width / image.width;
      const int by = times >= 1 ? y : iy * layout::height / image.height;
      if (ix >= image.width || iy >= image.height) continue;
      EXPECT_EQ(at(image, ix, iy),
                base[static_cast<size_t>(by) * layout::width + static_cast<size_t>(bx)])
          << c.room_w << " x " << c.room_h << " at " << x << ", " << y;
    }
  }
}

TEST(InspectorTest, ShowsTheRefreshShownAndWhatChangedSinceTheOneShownBefore) {
  fixtures::graphics_machine();
  distinct_dac();
  Inspector inspector;
  const auto colour_of = [](const OverlayImage& image, int i) {
    const Rect r = layout::swatch(i);
    return at(image, r.x, r.y);
  };
  const auto framed = [](const OverlayImage& image, int i) {
    const Rect r = layout::swatch(i);
    return at(image, r.x - 1, r.y - 1) == white;
  };
  const OverlayImage none;
  EXPECT_TRUE(inspector.image(1, 0, 960, 720, none).empty()) << "closed";
  // Taken while closed; the first image after opening must still have nothing to compare with.
  inspector.take(1, 0);
  inspector.toggle();
  // Refreshes 10, 11 and 12, each with colour 1 of its own, shown later.
  const Rgb6 c10{10, 0, 0}, c11{11, 0, 0}, c12{12, 0, 0}, now{40, 40, 40};
  for (const auto& [n, c] : {std::pair{10, c10}, {11, c11}, {12, c12}}) {
    vga::set_dac(1, c);
    inspector.take(static_cast<uint64_t>(n), 0);
  }
  // Differs from all three colours taken, so an image drawn from the live machine would be caught.
  vga::set_dac(1, now);
  const OverlayImage& at11 = inspector.image(11, 0, 960, 720, none);
  EXPECT_EQ(colour_of(at11, 1), argb(c11)) << "refresh 11's, not the machine's now";
  EXPECT_FALSE(framed(at11, 1)) << "the first refresh shown: nothing to compare with";
  EXPECT_FALSE(framed(at11, 2));
  const OverlayImage& at12 = inspector.image(12, 0, 960, 720, none);
  EXPECT_EQ(colour_of(at12, 1), argb(c12));
  EXPECT_TRUE(framed(at12, 1)) << "changed since refresh 11";
  EXPECT_FALSE(framed(at12, 2));
  // Asking again must go on comparing with refresh 11; comparing 12 with itself would drop the
  // frame.
  EXPECT_TRUE(framed(inspector.image(12, 0, 960, 720, none), 1)) << "the same refresh again";
  // A still screen is not shown again, unless the colours framed would change.
  EXPECT_FALSE(inspector.changes_at(12)) << "the refresh shown";
  // Puts back the colour of refresh 12, so 13 has the same machine and differs only in what is
  // framed.
  vga::set_dac(1, c12);
  inspector.take(13, 0);
  EXPECT_FALSE(inspector.changes_at(12)) << "refresh 13 is not yet shown";
  EXPECT_TRUE(inspector.changes_at(13)) << "the same machine, but colour 1 is no longer framed";
  EXPECT_FALSE(framed(inspector.image(13, 0, 960, 720, none), 1));
  inspector.take(14, 0);
  EXPECT_FALSE(inspector.changes_at(14)) << "the same machine, nothing framed";
  // Adds a key while the colours stay equal, so changes_at must look beyond the palette.
  platform::keyboard::push({'k', 0x25});
  inspector.take(15, 0);
  EXPECT_TRUE(inspector.changes_at(15)) << "a key";
  platform::keyboard::pop();
  vga::set_dac(1, now);
  // The run made again (a seek): the machine where it now stands, against the refresh before.
  inspector.new_run();
  // Refresh 5 was not taken, so the live machine is drawn. Refreshes 14 and 15 were taken but no
  // image of them was asked for, which leaves 13 as the one to compare with.
  const OverlayImage& after_seek = inspector.image(5, 0, 960, 720, none);
  EXPECT_EQ(colour_of(after_seek, 1), argb(now));
  EXPECT_TRUE(framed(after_seek, 1)) << "changed since refresh 13, shown before the seek";
  // Closed and opened again: nothing to compare with.
  inspector.toggle();
  // Closing has to drop the palette kept for comparison, or colour 1 might stay framed.
  inspector.toggle();
  EXPECT_FALSE(framed(inspector.image(5, 0, 960, 720, none), 1));
  // The clock's box over its top left, the view around it.
  OverlayImage corner;
  corner.width = 20;
  corner.height = 14;
  corner.argb.assign(20 * 14, 0xFF123456u);
  // Copied, so that the comparison holds even if the next call draws into the same image.
  const std::vector<uint32_t> view = inspector.image(5, 0, 960, 720, none).argb;
  const OverlayImage& both = inspector.image(5, 0, 960, 720, corner);
  // Pixel 19, 13 is the box's last; 20, 13 and 19, 14 are the first beyond its right and bottom
  // edges.
  EXPECT_EQ(at(both, 19, 13), 0xFF123456u);
  EXPECT_EQ(at(both, 20, 13), view[13 * layout::width + 20]);
  EXPECT_EQ(at(both, 19, 14), view[14 * layout::width + 19]);
}

TEST(OverlayTest, BlendsOpaqueClearAndHalfSeenPixels) {
  // Nine pixels a row (whole vectors and a tail): one row wholly opaque, one mixed, over a
  // blue ground wider than the box.
  OverlayImage box;
  box.width = 9;
  box.height = 2;
  for (uint32_t i = 0; i < 9; ++i) box.argb.push_back(0xFF000000u | i * 0x111111u);
  // The clear pixel is white, so any of its colour leaking through would show on the blue ground.
  box.argb.insert(box.argb.end(), {0xFF204060u, 0xFF204060u, 0xFF204060u, 0xFF204060u, 0xFF204060u,
                                   0x00FFFFFFu, 0x80FF0000u, 0xFF204060u, 0xFF204060u});
  std::vector<uint32_t> under(2 * 10, 0xFF0000FFu);
  blend_overlay(box, under.data(), 10, 10, 2);
  // Pixels under the box come out with a zero top byte, even the clear one in the mixed row, while
  // the tenth column keeps its 0xFF: that tells a pixel written from one left alone.
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(under[i], i * 0x111111u) << "opaque " << i;
  EXPECT_EQ(under[9], 0xFF0000FFu) << "beyond the box";
  const uint32_t* mixed = under.data() + 10;
  for (const int i : {0, 3, 4, 7, 8}) EXPECT_EQ(mixed[i], 0x204060u) << "opaque " << i;
  EXPECT_EQ(mixed[5], 0x0000FFu) << "clear: the ground";
  EXPECT_EQ(mixed[6], 0x80007Fu);  // (255 * 128 + 127) / 255 red, (255 * 127 + 127) / 255 blue
  EXPECT_EQ(mixed[9], 0xFF0000FFu);
}

}  // namespace
