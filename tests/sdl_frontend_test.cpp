// The window's pieces that need no display: the keyboard as the BIOS sees it, where the picture
// goes and how it is scaled, the sound ring, the screenshot names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fixtures.h"
#include "frontend/common/letterbox.h"
#include "frontend/common/options.h"
#include "frontend/common/output_file.h"
#include "frontend/common/png.h"
#include "frontend/common/scaler.h"
#include "frontend/sdl/audio_out.h"
#include "frontend/sdl/audio_ring.h"
#include "frontend/sdl/keymap.h"
#include "frontend/sdl/realtime_host.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/mixer.h"

namespace {

using platform::keyboard::Key;
using namespace sdl_frontend;
using keymap::Action;

// Feeds scripted input and hand-worked sizes, samples and times to the frontend's parts and
// compares exact results. For the keyboard, a script of Down and Text events goes through type(),
// which hands each to keymap and gathers the BIOS keys and window actions that come back. The
// scaler tests work out the expected pixels on their own from the same taps, or compare a partial
// draw with a whole one. Keymap, keyboard buffer, mixer and machine are state shared by the whole
// process, so tests that use them reset them or power on first.
struct Down {
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  uint16_t mod = KMOD_NONE;
};
// The characters a press produced, as SDL reports them: an event apart from the press, in UTF-8,
// with no scan code. One character may take several bytes, as "\xC3\xB6" does for a single key.
struct Text {
  std::string utf8;
};
using Event = std::variant<Down, Text>;

// What a script produced. Keys and actions are gathered apart, so their order relative to each
// other is not kept.
struct Typed {
  std::vector<Key> keys;
  std::vector<Action> actions;
};

// Runs a script from a clean keymap. The reset matters because keymap remembers the last press
// between calls: a Text event takes its scan code from the Down before it, and one left over from
// an earlier case would give its scan code to the text of this one.
Typed type(const std::vector<Event>& events) {
  keymap::reset();
  Typed t;
  for (const auto& e : events) {
    const keymap::Result r =
        std::holds_alternative<Down>(e)
            ? keymap::key_down(
                  {std::get<Down>(e).scancode, std::get<Down>(e).keycode, std::get<Down>(e).mod})
            : keymap::text_input(std::get<Text>(e).utf8);
    t.keys.insert(t.keys.end(), r.keys.begin(), r.keys.end());
    // Most events ask nothing of the window, so none is left out and an empty list means that no
    // action came at all.
    if (r.action != Action::none) t.actions.push_back(r.action);
  }
  return t;
}

// Writes both halves of each key as numbers, since control codes and the 0 of a function key would
// not show as characters: Esc reads as (27,1).
std::string describe(const std::vector<Key>& keys) {
  std::string s;
  for (const Key k : keys) s += "(" + std::to_string(k.ascii) + "," + std::to_string(k.scan) + ")";
  return s.empty() ? "nothing" : s;
}

// The two halves of an entry come from different events: the character from the text, the scan
// code from the physical key. On AZERTY the key at QWERTY's Q types "a", so the entry is 'a' with
// 0x10, Q's scan code, and not 0x1E.
TEST(KeymapTest, KeyPressesBecomeBufferEntries) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<Key> keys;
  };
  // SDL sets bit 30 in keycodes that stand for no character, so the low bits must not be read as
  // one.
  const SDL_Keycode dead_acute = 0x40000000 | 0x1FE;  // a layout's dead key: no character
  // An ascii of 0 marks a key told by its scan code alone. Ctrl with a letter gives the letter's
  // place in the alphabet, so Ctrl+Z is 26; where the layout's keycode is no Latin letter
  // (0x0444), the key's position decides. Where a press already made an entry, as Tab and Alt+X
  // do, the text that follows must add no second one. The euro sign has no place in code page 437
  // and gives no entry at all.
  const std::vector<Case> cases = {
      {"a letter", {Down{SDL_SCANCODE_A, SDLK_a}, Text{"a"}}, {{'a', 0x1E}}},
      {"with Shift", {Down{SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT}, Text{"A"}}, {{'A', 0x1E}}},
      {"space", {Down{SDL_SCANCODE_SPACE, SDLK_SPACE}, Text{" "}}, {{' ', 0x39}}},
      {"AZERTY: a where QWERTY has q", {Down{SDL_SCANCODE_Q, SDLK_a}, Text{"a"}}, {{'a', 0x10}}},
      {"German: z where QWERTY has y", {Down{SDL_SCANCODE_Y, SDLK_z}, Text{"z"}}, {{'z', 0x15}}},
      {"German umlaut in code page 437",
       {Down{SDL_SCANCODE_SEMICOLON, 0xF6}, Text{"\xC3\xB6"}},
       {{0x94, 0x27}}},
      {"dead key then e",
       {Down{SDL_SCANCODE_EQUALS, dead_acute}, Down{SDL_SCANCODE_E, SDLK_e}, Text{"\xC3\xA9"}},
       {{0x82, 0x12}}},
      {"a character code page 437 lacks",
       {Down{SDL_SCANCODE_E, SDLK_e, KMOD_RALT}, Text{"\xE2\x82\xAC"}},
       {}},
      {"keypad digit with Num Lock",
       {Down{SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM}, Text{"7"}},
       {{'7', 0x47}}},
      {"keypad digit without Num Lock", {Down{SDL_SCANCODE_KP_7, SDLK_KP_7}}, {{0, 0x47}}},
      {"Esc", {Down{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}}, {{27, 0x01}}},
      {"Enter", {Down{SDL_SCANCODE_RETURN, SDLK_RETURN}}, {{13, 0x1C}}},
      {"keypad Enter", {Down{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER}}, {{13, 0x1C}}},
      {"Backspace", {Down{SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE}}, {{8, 0x0E}}},
      {"Tab", {Down{SDL_SCANCODE_TAB, SDLK_TAB}, Text{"\t"}}, {{9, 0x0F}}},
      {"Shift+Tab", {Down{SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT}}, {{0, 0x0F}}},
      {"Ctrl+A", {Down{SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL}}, {{1, 0x1E}}},
      {"Ctrl+Z", {Down{SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL}}, {{26, 0x2C}}},
      {"Ctrl+C is a key", {Down{SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL}}, {{3, 0x2E}}},
      {"Ctrl+Break is a key", {Down{SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL}}, {{0, 0}}},
      {"Ctrl+letter by the layout (AZERTY)",
       {Down{SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL}},
       {{1, 0x10}}},
      {"Ctrl+letter on a non-Latin layout",
       {Down{SDL_SCANCODE_A, 0x0444, KMOD_LCTRL}},
       {{1, 0x1E}}},
      {"Alt+X and its text are one key",
       {Down{SDL_SCANCODE_X, SDLK_x, KMOD_LALT}, Text{"x"}},
       {{0, 0x2D}}},
      {"Alt+1", {Down{SDL_SCANCODE_1, SDLK_1, KMOD_LALT}, Text{"1"}}, {{0, 0x78}}},
      {"F1", {Down{SDL_SCANCODE_F1, SDLK_F1}}, {{0, 0x3B}}},
      {"F10", {Down{SDL_SCANCODE_F10, SDLK_F10}}, {{0, 0x44}}},
      {"Shift+F1", {Down{SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT}}, {{0, 0x54}}},
      {"Alt+F4", {Down{SDL_SCANCODE_F4, SDLK_F4, KMOD_LALT}}, {{0, 0x6B}}},
      {"arrows",
       {Down{SDL_SCANCODE_UP, SDLK_UP}, Down{SDL_SCANCODE_DOWN, SDLK_DOWN},
        Down{SDL_SCANCODE_LEFT, SDLK_LEFT}, Down{SDL_SCANCODE_RIGHT, SDLK_RIGHT}},
       {{0, 0x48}, {0, 0x50}, {0, 0x4B}, {0, 0x4D}}},
      {"Home End PgUp PgDn Ins Del",
       {Down{SDL_SCANCODE_HOME, SDLK_HOME}, Down{SDL_SCANCODE_END, SDLK_END},
        Down{SDL_SCANCODE_PAGEUP, SDLK_PAGEUP}, Down{SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN},
        Down{SDL_SCANCODE_INSERT, SDLK_INSERT}, Down{SDL_SCANCODE_DELETE, SDLK_DELETE}},
       {{0, 0x47}, {0, 0x4F}, {0, 0x49}, {0, 0x51}, {0, 0x52}, {0, 0x53}}},
      {"Ctrl+Right", {Down{SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL}}, {{0, 0x74}}},
      {"modifiers alone",
       {Down{SDL_SCANCODE_LSHIFT, SDLK_LSHIFT}, Down{SDL_SCANCODE_LCTRL, SDLK_LCTRL},
        Down{SDL_SCANCODE_LALT, SDLK_LALT}, Down{SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK}},
       {}},
      {"F12 (not on the keyboard the BIOS reads)", {Down{SDL_SCANCODE_F12, SDLK_F12}}, {}},
      {"auto-repeat",
       {Down{SDL_SCANCODE_B, SDLK_b}, Text{"b"}, Down{SDL_SCANCODE_B, SDLK_b}, Text{"b"}},
       {{'b', 0x30}, {'b', 0x30}}},
      {"text from no key of its own", {Text{"hi"}}, {{'h', 0}, {'i', 0}}},
      {"Ctrl+A then a letter",
       {Down{SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL}, Down{SDL_SCANCODE_B, SDLK_b}, Text{"b"}},
       {{1, 0x1E}, {'b', 0x30}}},
  };
  for (const auto& c : cases) {
    const Typed t = type(c.events);
    EXPECT_EQ(t.keys, c.keys) << c.what << ": got " << describe(t.keys) << ", want "
                              << describe(c.keys);
    // Alt+F4, Ctrl+C and plain F10 are among the cases, so this also holds that such keys go to
    // the program and are not taken by the window.
    EXPECT_TRUE(t.actions.empty()) << c.what;
  }
}

TEST(KeymapTest, TheWindowsOwnKeysNeverReachTheProgram) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    Action action;
  };
  // PrtSc is followed by a text on purpose: the text of a key the window took must be swallowed
  // too, or a stray 'x' would reach the program. Left and right modifiers both occur, since either
  // side has to work.
  const std::vector<Case> cases = {
      {"Alt+Enter", {Down{SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT}}, Action::toggle_fullscreen},
      {"Alt+keypad Enter",
       {Down{SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT}},
       Action::toggle_fullscreen},
      {"Ctrl+F5", {Down{SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL}}, Action::screenshot},
      {"PrtSc", {Down{SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN}, Text{"x"}}, Action::screenshot},
      {"Ctrl+F6", {Down{SDL_SCANCODE_F6, SDLK_F6, KMOD_LCTRL}}, Action::toggle_capture},
      {"Ctrl+F7", {Down{SDL_SCANCODE_F7, SDLK_F7, KMOD_RCTRL}}, Action::toggle_video},
      {"Ctrl+F8", {Down{SDL_SCANCODE_F8, SDLK_F8, KMOD_RCTRL}}, Action::toggle_mute},
      {"Ctrl+F10", {Down{SDL_SCANCODE_F10, SDLK_F10, KMOD_LCTRL}}, Action::toggle_clock},
      {"Ctrl+F11", {Down{SDL_SCANCODE_F11, SDLK_F11, KMOD_RCTRL}}, Action::toggle_inspector},
      {"Pause", {Down{SDL_SCANCODE_PAUSE, SDLK_PAUSE}}, Action::toggle_pause},
      {"Alt+Pause", {Down{SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LALT}}, Action::toggle_pause},
  };
  for (const auto& c : cases) {
    const Typed t = type(c.events);
    EXPECT_TRUE(t.keys.empty()) << c.what << ": got " << describe(t.keys);
    // Stops the test here on a wrong count, because the next line reads the first action and an
    // empty list has none.
    ASSERT_EQ(t.actions.size(), 1u) << c.what;
    EXPECT_EQ(t.actions[0], c.action) << c.what;
  }
}

TEST(KeymapTest, AFullBufferDropsTheRest) {
  platform::power_on(platform::Settings{});
  keymap::reset();
  // Types 'a' to 't', more than the buffer holds. The physical key is A each time; the character
  // comes from the text alone.
  for (int i = 0; i < 20; ++i) {
    keymap::key_down({SDL_SCANCODE_A, SDLK_a, KMOD_NONE});
    const std::string text(1, static_cast<char>('a' + i));
    for (const Key k : keymap::text_input(text).keys) platform::keyboard::push(k);
  }
  ASSERT_EQ(platform::keyboard::count(), platform::keyboard::buffer_keys);
  // The oldest keys stay and the late ones are lost, so the characters come out from 'a' upwards
  // without a gap. The count asserted above also makes each pop here find a key.
  for (int i = 0; i < platform::keyboard::buffer_keys; ++i)
    EXPECT_EQ(platform::keyboard::pop()->ascii, 'a' + i);
}

TEST(AspectTest, ThePictureFillsA4To3ScreenInTheWindow) {
  struct Case {
    int w, h;
    frontend::aspect::Rect want;
  };
  // The largest 4:3 rectangle, centred. At 1280 x 720 the height limits: 720 * 4 / 3 = 960 wide,
  // and the 320 left over put 160 on each side. At 800 x 1000 the width limits: 600 high, 200
  // above. A 1 x 1 window still gets one pixel although 3/4 of a pixel is less than that, and a
  // window without width gets an empty rectangle.
  for (const Case c : {Case{960, 720, {0, 0, 960, 720}}, Case{1280, 720, {160, 0, 960, 720}},
                       Case{800, 1000, {0, 200, 800, 600}}, Case{1920, 1080, {240, 0, 1440, 1080}},
                       Case{1, 1, {0, 0, 1, 1}}, Case{0, 600, {}}}) {
    const frontend::aspect::Rect r = frontend::aspect::picture_rect(c.w, c.h);
    EXPECT_EQ(r, c.want) << c.w << " x " << c.h << ": " << r.x << "," << r.y << " " << r.w << " x "
                         << r.h;
  }
}

TEST(AspectTest, PixelShapesAndTheSharpFiltersUpscale) {
  platform::render::Frame graphics, text;
  graphics.width = 320, graphics.height = 400;
  text.width = 720, text.height = 400;
  // The shape follows from stretching the frame over 4:3: (4 / 320) : (3 / 400) is 5 : 3, and (4 /
  // 720) : (3 / 400) is 20 : 27.
  EXPECT_EQ(frontend::pixel_aspect_of(graphics).x_units, 5u);  // 5 wide : 3 high
  EXPECT_EQ(frontend::pixel_aspect_of(graphics).y_units, 3u);
  EXPECT_EQ(frontend::pixel_aspect_of(text).x_units, 20u);  // 20 wide : 27 high
  EXPECT_EQ(frontend::pixel_aspect_of(text).y_units, 27u);

  const frontend::aspect::Rect window = frontend::aspect::picture_rect(960, 720);
  const frontend::aspect::Rect full = frontend::aspect::picture_rect(1920, 1080);
  // Each factor is the whole part of target over source, per axis, and at least 1. In the 960 x
  // 720 picture 320 goes in 3 times and 400 goes in 1.8 times, hence {3, 1}; in the 1440 x 1080
  // one the ratios 4.5 and 2.7 give {4, 2}.
  EXPECT_EQ(frontend::aspect::sharp_prescale(320, 400, window), (frontend::aspect::Factors{3, 1}));
  EXPECT_EQ(frontend::aspect::sharp_prescale(720, 400, window), (frontend::aspect::Factors{1, 1}));
  EXPECT_EQ(frontend::aspect::sharp_prescale(320, 400, full), (frontend::aspect::Factors{4, 2}));
  EXPECT_EQ(frontend::aspect::sharp_prescale(720, 400, full), (frontend::aspect::Factors{2, 2}));
  EXPECT_EQ(frontend::aspect::sharp_prescale(320, 400, frontend::aspect::picture_rect(320, 240)),
            (frontend::aspect::Factors{1, 1}));  // smaller than the picture: no upscale
}

TEST(ScalerTest, TapsOfEachFilter) {
  // Nearest 320 -> 960: every pixel three times.
  const auto nearest = frontend::axis_taps(320, 960, frontend::Filter::nearest);
  for (int x = 0; x < 960; ++x) {
    const frontend::Tap& t = nearest[static_cast<size_t>(x)];
    // Window pixels 0, 1 and 2 come from picture pixel 0, the next three from pixel 1. A weight of
    // 0 means the second source pixel has no share.
    ASSERT_EQ(t.first, x / 3) << x;
    ASSERT_EQ(t.weight, 0) << x;
  }
  // Sharp at a whole multiple is nearest.
  EXPECT_EQ(frontend::axis_taps(320, 960, frontend::Filter::sharp), nearest);
  // Sharp at 4.5x (upscale 4, then linear): only window pixels on a picture pixel's edge blend,
  // two per edge at most, where linear would blend almost all of them.
  const auto sharp = frontend::axis_taps(320, 1440, frontend::Filter::sharp);
  // Entry e counts the window pixels that mix picture pixels e and e + 1. The last entry has no
  // right neighbour, so the check below covers the 319 inner edges only.
  std::vector<int> blends_at_edge(320, 0);
  for (const frontend::Tap& t : sharp) {
    if (t.weight == 0) continue;
    EXPECT_EQ(t.second, t.first + 1);
    ++blends_at_edge[t.first];
  }
  for (size_t e = 0; e < 319; ++e) EXPECT_LE(blends_at_edge[e], 2) << "edge " << e;
  int blended = 0;
  for (int n : blends_at_edge) blended += n;
  // Nearest would blend nothing, so the lower bound shows that sharp really softens edges; the
  // upper one keeps more than half of the 1440 window pixels a pure picture colour.
  EXPECT_GT(blended, 300);
  EXPECT_LT(blended, 1440 / 2);
  // Linear 400 -> 720 blends nearly everywhere, each weight between its neighbours'.
  const auto linear = frontend::axis_taps(400, 720, frontend::Filter::linear);
  int linear_blended = 0;
  for (const frontend::Tap& t : linear) linear_blended += t.weight != 0;
  EXPECT_GT(linear_blended, 600);
  // The ends stay inside the picture: sampling begins at pixel 0 and the last tap begins at 399,
  // the last pixel there is.
  EXPECT_EQ(linear.front().first, 0);
  EXPECT_EQ(linear.back().first, 399);
}

TEST(ScalerTest, DrawsThePictureAndThenOnlyWhatChanged) {
  platform::render::Frame f;
  f.width = 4, f.height = 2;
  // Two rows of a checkerboard, 1 2 1 2 over 2 1 2 1. Palette entries have 6 bits per colour, so
  // 63 is full brightness and becomes 0xFF in the window.
  f.pixels = {1, 2, 1, 2, 2, 1, 2, 1};
  f.palette[1] = {63, 0, 0};
  f.palette[2] = {0, 0, 63};
  constexpr uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
  std::vector<uint32_t> out(12 * 4, 0);
  frontend::Scaler s;
  // Without a last argument the whole picture is drawn. The band's end is exclusive: 0 to 4 covers
  // all four window rows.
  auto bands = s.scale(f, frontend::Filter::sharp, out.data(), 12, 4, 12);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].first, 0);
  EXPECT_EQ(bands[0].last, 4);
  // A picture pixel covers 3 columns and 2 rows. Window pixel (4, 2) lies in column 1 of row 1;
  // the sum 2 is even, so it is red.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 12; ++x)
      ASSERT_EQ(out[static_cast<size_t>(y * 12 + x)], ((x / 3 + y / 2) % 2 == 0) ? red : blue)
          << x << "," << y;

  // The last argument, false, draws only what differs from the frame this scaler drew before. It
  // needs the same output buffer each time, since what is not redrawn must still be there.
  EXPECT_TRUE(s.scale(f, frontend::Filter::sharp, out.data(), 12, 4, 12, false).empty());
  // Index 5 is column 1 of row 1, which covers window rows 2 and 3; hence a band from 2 to 4 and
  // blue at column 4 of row 2.
  f.pixels[5] = 2;  // row 1 changes
  bands = s.scale(f, frontend::Filter::sharp, out.data(), 12, 4, 12, false);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].first, 2);
  EXPECT_EQ(bands[0].last, 4);
  EXPECT_EQ(out[2 * 12 + 4], blue);
  // No pixel index changes here, so comparing indices alone would miss it. Both rows use colour 1,
  // and they come back as one band.
  f.palette[1] = {0, 63, 0};  // a new colour everywhere it is used
  bands = s.scale(f, frontend::Filter::sharp, out.data(), 12, 4, 12, false);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(out[0], 0xFF00FF00u);
}

// In a canvas's byte order every pixel is the window's with red and blue trading places, blended
// pixels too (a size that blends both ways), and the bytes in memory are R, G, B, A.
TEST(ScalerTest, DrawsInTheCanvasByteOrder) {
  platform::render::Frame f;
  // Drawn at 11 x 5 this is 2.75 times across and 2.5 times down, neither of them whole, which is
  // what brings blended pixels in.
  f.width = 4, f.height = 2;
  f.pixels = {1, 2, 3, 1, 3, 2, 1, 2};
  f.palette[1] = {63, 0, 0};
  f.palette[2] = {0, 32, 63};
  f.palette[3] = {10, 63, 20};
  std::vector<uint32_t> xrgb(11 * 5, 0), rgba(xrgb.size(), 0);
  frontend::Scaler window, canvas(frontend::PixelOrder::rgba);
  window.scale(f, frontend::Filter::sharp, xrgb.data(), 11, 5, 11);
  canvas.scale(f, frontend::Filter::sharp, rgba.data(), 11, 5, 11);
  // Alpha and green stay, and the lowest byte changes places with the third: 0xFFFF0000, red in
  // the window's order, becomes 0xFF0000FF.
  const auto swapped = [](uint32_t p) {
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
  };
  for (size_t i = 0; i < xrgb.size(); ++i) ASSERT_EQ(rgba[i], swapped(xrgb[i])) << i;
  // Copied out as bytes because a canvas reads memory, not 32-bit values. The top left pixel is
  // pure colour 1, full red and opaque.
  uint8_t first[4];
  std::memcpy(first, rgba.data(), 4);
  EXPECT_EQ(first[0], 255);
  EXPECT_EQ(first[1], 0);
  EXPECT_EQ(first[2], 0);
  EXPECT_EQ(first[3], 255);
}

// A picture's size and the window's, for the scaler's tests.
struct ScaleSize {
  int source_w, source_h, target_w, target_h;
};
constexpr frontend::Filter all_filters[] = {frontend::Filter::sharp, frontend::Filter::nearest,
                                            frontend::Filter::linear};

// Every window pixel is what the taps of its column and row make of the picture: across first,
// then down, byte by byte in 256ths, at sizes where the columns repeat pixels and the rows blend
// (the window's usual 3x across, 1.8x down), where both blend, and in every filter.
TEST(ScalerTest, EveryPixelIsItsTapsBlend) {
  // A weight of 0 gives x * 256 >> 8, exactly x, so unblended pixels and full alpha pass
  // unchanged. With 100, 200 and a weight of 64 it is (19200 + 12800) >> 8 = 125. The fraction is
  // cut off at each blend, so the order of the two directions can show in the last bit.
  const auto blend = [](uint32_t a, uint32_t b, uint16_t w) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const uint32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
      out |= (((x * (256u - w) + y * w) >> 8) & 0xFF) << shift;
    }
    return out;
  };
  for (const auto filter : all_filters) {
    for (const ScaleSize z : {ScaleSize{32, 40, 96, 72}, ScaleSize{32, 40, 64, 61},
                              ScaleSize{32, 40, 144, 108}, ScaleSize{72, 40, 96, 72}}) {
      platform::render::Frame f;
      f.width = z.source_w, f.height = z.source_h;
      f.pixels.resize(static_cast<size_t>(z.source_w * z.source_h));
      // Gives indices 0 to 22. Neighbours differ both across and down at these widths (a row
      // further is 17 or 21 on, modulo 23), and so do their colours, so a tap that reads the wrong
      // pixel shows.
      for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>(i * 7 % 23);
      for (size_t i = 0; i < 256; ++i)
        f.palette[i] = {static_cast<uint8_t>(i * 5 % 64), static_cast<uint8_t>((i * 11) % 64),
                        static_cast<uint8_t>((i * 3) % 64)};
      std::vector<uint32_t> out(static_cast<size_t>(z.target_w * z.target_h), 0);
      frontend::Scaler s;
      s.scale(f, filter, out.data(), z.target_w, z.target_h, static_cast<size_t>(z.target_w));
      const auto columns = frontend::axis_taps(z.source_w, z.target_w, filter);
      const auto rows = frontend::axis_taps(z.source_h, z.target_h, filter);
      const auto colour = [&](size_t x, size_t y) {
        const auto c = f.palette[f.pixels[y * static_cast<size_t>(z.source_w) + x]];
        return 0xFF000000u | uint32_t{platform::render::scale6to8(c.r)} << 16 |
               uint32_t{platform::render::scale6to8(c.g)} << 8 | platform::render::scale6to8(c.b);
      };
      const auto across = [&](size_t x, size_t y) {
        const frontend::Tap& c = columns[x];
        return blend(colour(c.first, y), colour(c.second, y), c.weight);
      };
      for (int y = 0; y < z.target_h; ++y)
        for (int x = 0; x < z.target_w; ++x) {
          const frontend::Tap& r = rows[static_cast<size_t>(y)];
          const auto ux = static_cast<size_t>(x);
          // Blends the two picture rows this window row lies between, each already blended across.
          const uint32_t want = blend(across(ux, r.first), across(ux, r.second), r.weight);
          ASSERT_EQ(out[static_cast<size_t>(y * z.target_w + x)], want)
              << "filter " << static_cast<int>(filter) << ", " << z.source_w << " to " << z.target_w
              << "x" << z.target_h << " at " << x << "," << y;
        }
    }
  }
}

// Drawing only what changed must leave the window exactly as drawing every frame whole would:
// a run of frames with a few pixels moved here and there (stars), a colour changed (palette
// cycling), a row changed at either edge, in every filter and at sizes that replicate, blend
// across and blend down.
TEST(ScalerTest, ChangedRowsAndColumnsDrawWhatAWholeDrawDraws) {
  for (const auto filter : all_filters) {
    for (const ScaleSize z : {ScaleSize{32, 40, 96, 72}, ScaleSize{32, 40, 144, 108},
                              ScaleSize{72, 40, 96, 72}, ScaleSize{32, 40, 50, 37}}) {
      platform::render::Frame f;
      f.width = z.source_w, f.height = z.source_h;
      f.pixels.resize(static_cast<size_t>(z.source_w * z.source_h));
      uint32_t seed = 12345;
      // Steps the seed, then returns its upper 16 bits, as the low bits of such a generator repeat
      // after a short period. The fixed seed makes each run draw the same frames, so a failure can
      // be repeated.
      auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
      for (auto& p : f.pixels) p = static_cast<uint8_t>(next() % 16);
      for (size_t i = 0; i < 256; ++i)
        f.palette[i] = {static_cast<uint8_t>(i % 64), static_cast<uint8_t>((i * 7) % 64),
                        static_cast<uint8_t>((i * 13) % 64)};
      // The buffer's rows are 5 pixels longer than the picture, so a draw that stepped by the
      // width in place of the pitch would land in the wrong place.
      const size_t pitch = static_cast<size_t>(z.target_w) + 5;
      std::vector<uint32_t> step(pitch * static_cast<size_t>(z.target_h), 0);
      std::vector<uint32_t> whole(step.size(), 0);
      frontend::Scaler incremental;
      for (int frame = 0; frame < 40; ++frame) {
        // Only the first frame is drawn whole. From then on each draw builds on the last, so a
        // change missed in one frame stays visible in the later ones.
        const auto bands =
            incremental.scale(f, filter, step.data(), z.target_w, z.target_h, pitch, frame == 0);
        // A new scaler has no earlier frame to compare with, which keeps the reference free of
        // what the other one remembers.
        frontend::Scaler fresh;
        fresh.scale(f, filter, whole.data(), z.target_w, z.target_h, pitch);
        for (int y = 0; y < z.target_h; ++y)
          for (int x = 0; x < z.target_w; ++x) {
            const size_t i = static_cast<size_t>(y) * pitch + static_cast<size_t>(x);
            ASSERT_EQ(step[i], whole[i]) << "filter " << static_cast<int>(filter) << ", "
                                         << z.source_w << " to " << z.target_w << "x" << z.target_h
                                         << ", frame " << frame << " at " << x << "," << y;
          }
        for (const frontend::RowSpan& b : bands) {
          EXPECT_LE(0, b.left);
          EXPECT_LE(b.right, z.target_w);
        }
        // The next frame: a few pixels move, now and then a colour in use changes, and now and
        // then a pixel at the left or right edge.
        for (int k = 0; k < 3; ++k)
          f.pixels[next() % f.pixels.size()] = static_cast<uint8_t>(next() % 16);
        // Pixels stay within 0 to 15, so one of the first 16 colours is changed. Flipping the
        // lowest bit is the smallest change there is and keeps the value within 6 bits.
        if (frame % 3 == 1) f.palette[next() % 16].g ^= 1;
        // The 40 is the height of every source size above; a new size with fewer rows would index
        // past the frame. The start of a row is its left edge, and the line below takes the pixel
        // before the next row's start: at width 32, row 0 gives 31.
        if (frame % 5 == 2) f.pixels[static_cast<size_t>(z.source_w) * (next() % 40)] ^= 3;
        if (frame % 7 == 3) f.pixels[static_cast<size_t>(z.source_w) * (next() % 40 + 1) - 1] ^= 5;
      }
    }
  }
}

TEST(AudioRingTest, KeepsOrderAcrossTheWrapAndDropsOnlyTheOldest) {
  AudioRing ring(5);  // rounded up to 8
  ASSERT_EQ(ring.capacity(), 8u);
  std::vector<int16_t> in(6), out(8);
  int16_t next = 0, expected = 0;
  // 60 samples pass through 8 places, 6 at a time, so reads and writes cross the end of the buffer
  // again and again.
  for (int round = 0; round < 10; ++round) {
    for (auto& v : in) v = next++;
    ASSERT_EQ(ring.write(in), 6u);
    ASSERT_EQ(ring.read({out.data(), 6}), 6u);
    for (size_t i = 0; i < 6; ++i) ASSERT_EQ(out[i], expected++);
  }
  for (auto& v : in) v = next++;
  ring.write(in);
  // 6 of the 8 places are taken, so only the first two samples fit. Trimming to 3 then drops the 5
  // oldest and leaves the last sample of the first write, 65, followed by 60 and 61.
  EXPECT_EQ(ring.write(in), 2u) << "a full ring takes what fits";
  EXPECT_EQ(ring.trim_to(3), 5u);
  ASSERT_EQ(ring.read(out), 3u);
  EXPECT_EQ(out[0], in[5]) << "the newest samples stay";
  EXPECT_EQ(out[1], in[0]);
  EXPECT_EQ(out[2], in[1]);
}

TEST(AudioRingTest, TheProgramAndTheDeviceOnTheirOwnThreadsSeeEverySampleInOrder) {
  // The program's thread writes a count; the device's reads it, and in the second round also
  // drops the oldest when too much waits. What it takes must always be later than what it took
  // before, and without drops exactly the next.
  constexpr int total = 200000;
  for (const bool trimming : {false, true}) {
    AudioRing ring(256);
    std::thread producer([&ring] {
      std::vector<int16_t> chunk(37);
      for (int sent = 0; sent < total;) {
        const int n = std::min<int>(static_cast<int>(chunk.size()), total - sent);
        for (int i = 0; i < n; ++i) chunk[static_cast<size_t>(i)] = static_cast<int16_t>(sent + i);
        // Goes on only by what the ring took. Samples that did not fit are made again in the next
        // round, so a full ring delays the count but leaves no hole in it.
        sent += static_cast<int>(ring.write({chunk.data(), static_cast<size_t>(n)}));
        if (n > 0) std::this_thread::yield();
      }
    });
    std::vector<int16_t> out(53);
    // Faults are counted and checked after the join. An ASSERT inside the loop would leave the
    // function with the thread still running, and destroying a std::thread that was not joined
    // ends the process.
    int taken = 0, last = -1, out_of_order = 0;
    // Waits for the last value and not for a number of samples, since drops make that number
    // unknown. Trimming keeps the newest, so the last value does arrive.
    while (last < total - 1) {
      if (trimming && ring.size() > 100) ring.trim_to(20);
      const size_t got = ring.read(out);
      for (size_t i = 0; i < got; ++i) {
        // The count wraps at 16 bits: each sample must be 1..32767 ahead of the last.
        const auto step = static_cast<uint16_t>(out[i] - static_cast<int16_t>(last));
        // The 16-bit difference holds across the wrap: after 32767 comes -32768, and the
        // difference is 1. Adding it to last rebuilds the full count.
        if (step == 0 || step > 32767 || (!trimming && step != 1)) ++out_of_order;
        last += step;
        ++taken;
      }
      if (got == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(out_of_order, 0) << (trimming ? "with drops" : "without drops");
    if (!trimming) {
      // Holds only without drops, because dropped samples are never taken.
      EXPECT_EQ(taken, total);
    }
    EXPECT_EQ(ring.size(), 0u);
  }
}

TEST(ProgramClockTest, StandsStillWhilePausedAndGoesOnFromWhereItStood) {
  ProgramClock clock;
  EXPECT_EQ(clock.program_us(1000), 1000u);
  clock.pause(1500);
  EXPECT_EQ(clock.program_us(1500), 1500u);
  EXPECT_EQ(clock.program_us(90000), 1500u);
  // Were the pause to start afresh here, the resume would count 6500 us of standing still where it
  // was 100000, and the program's clock would jump to 95000.
  clock.pause(95000);  // a second pause while paused changes nothing
  clock.resume(101500);
  EXPECT_FALSE(clock.paused());
  EXPECT_EQ(clock.program_us(101500), 1500u);
  EXPECT_EQ(clock.program_us(102000), 2000u);
  // A wait for t on the program's clock ends at the monotonic time that shows t.
  EXPECT_EQ(clock.program_us(clock.raw_us(5000)), 5000u);
  clock.resume(200000);  // not paused: nothing changes
  EXPECT_EQ(clock.program_us(102000), 2000u);
  clock.pause(110000);
  clock.resume(120000);
  // The pauses add up: 100000 from the first and 10000 from the second, so 120000 on the real
  // clock is 10000 on the program's.
  EXPECT_EQ(clock.stood_us(), 110000u);
  EXPECT_EQ(clock.program_us(120000), 10000u);
}

TEST(RealTimeHostTest, StartingLaterMakesTheRunUpToThereAtOnceThenGoesOnInRealTime) {
  frontend::Options options;
  options.from_us = 2'000'000;
  // One key lies before the start at 2 s and one after it, so the test can tell a run that types
  // what is due from one that skips keys or runs too far.
  options.keys = {{500'000, Key{'a', 0x1E}}, {3'000'000, Key{'b', 0x30}}};
  platform::power_on(platform::Settings{});
  platform::mixer::reset();
  Display display;  // never opened: nothing is shown
  AudioOut audio;   // nor heard
  VideoReplays replays(options);
  RealTimeHost host(options, display, audio, nullptr, replays);
  host.advance_to(1'000'000);
  EXPECT_TRUE(host.running_ahead());
  // Exact, because on the way to the start the clock is set and not measured.
  EXPECT_EQ(host.now_us(), 1'000'000u);
  ASSERT_EQ(platform::keyboard::count(), 1) << "the key at 0.5 s is typed on the way";
  EXPECT_EQ(platform::keyboard::pop()->ascii, 'a');
  // The sound up to there is made (and let go), so that it goes on from the same state.
  const uint64_t made = platform::mixer::samples_rendered();
  // One second of sound is one rate's worth of samples; a tenth is left as slack for sound made in
  // blocks.
  EXPECT_GT(made, platform::mixer::rate_hz() * 9 / 10);
  // A wait for a key goes straight on to where real time begins, not to the key at 3 s.
  host.wait_for_key(100);
  EXPECT_FALSE(host.running_ahead());
  const uint64_t now = host.now_us();
  EXPECT_GE(now, 2'000'000u);
  // Real time runs from 2 s on, so the reading may be a little later. The limit leaves room for a
  // slow machine and still lies well before the key at 3 s.
  EXPECT_LT(now, 2'500'000u);
  EXPECT_EQ(platform::keyboard::count(), 0);
  // From there the clock is the real one: a wait takes its time.
  host.advance_to(now + 20'000);
  // Only a lower bound: a real wait may overrun, but it must not end early.
  EXPECT_GE(host.now_us(), now + 20'000);
}

TEST(AudioOutTest, MutingFadesOutAndBackWithoutAJump) {
  // The gain moves by 1/480 a sample, so a full fade takes 480 samples. At a level of 12000 that
  // is 25 per sample, and the checks allow 1 more for rounding.
  const float step = 1.0f / 480;
  std::vector<int16_t> s(2000, 12000);
  float gain = 1.0f;
  ramp_gain(s, gain, 0.0f, step);
  // Never more than one step of the fade between neighbours, and silent once it has run.
  for (size_t i = 1; i < s.size(); ++i) ASSERT_LE(std::abs(s[i] - s[i - 1]), 12000 * step + 1);
  // The gain moves before the sample is scaled, so the first one is already a step down: 12000 *
  // 479 / 480 = 11975.
  EXPECT_EQ(s[0], 11975);
  EXPECT_EQ(s[480], 0);
  EXPECT_EQ(s.back(), 0);
  // The gain ends exactly on its target although the steps are not exact in floating point. It is
  // passed by reference and carried into the next buffer, which is why the fade back starts at -25
  // and not at full level.
  EXPECT_EQ(gain, 0.0f);
  std::vector<int16_t> back(1000, -12000);
  ramp_gain(back, gain, 1.0f, step);
  EXPECT_EQ(back[0], -25);
  for (size_t i = 1; i < back.size(); ++i)
    ASSERT_LE(std::abs(back[i] - back[i - 1]), 12000 * step + 1);
  EXPECT_EQ(back[600], -12000);
  EXPECT_EQ(gain, 1.0f);
}

TEST(ScreenshotTest, TakesTheFirstFreeName) {
  const auto dir = fixtures::test_folder("olf-screenshot-test");
  // Files left by a run that broke off would take up numbers and shift every name expected below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  using frontend::next_free_name;
  EXPECT_EQ(next_free_name(dir, "png").filename(), "olf-0001.png");
  // The stream is a temporary, closed at the end of the statement, so the file is there before the
  // next name is asked for.
  std::ofstream(dir / "olf-0001.png") << "x";
  std::ofstream(dir / "olf-0003.png") << "x";
  // With 1 and 3 taken the gap is filled: the answer is 2, not one past the highest number.
  EXPECT_EQ(next_free_name(dir, "png").filename(), "olf-0002.png");
  // Sound captures are numbered by their own files.
  EXPECT_EQ(next_free_name(dir, "wav").filename(), "olf-0001.wav");
  std::ofstream(dir / "olf-0001.wav") << "x";
  EXPECT_EQ(next_free_name(dir, "wav").filename(), "olf-0002.wav");
  std::filesystem::remove_all(dir);
}

}  // namespace
