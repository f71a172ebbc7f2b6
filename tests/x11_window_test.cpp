// The window's keys as an X server delivers them: characters beyond ASCII, on a key of a
// national layout, reach the program as the code page 437 character typed (or as nothing, where
// the code page has none), with and without an input method, their press and their release both
// read by SDL. Run under Xvfb by tests/window/x11_test.sh (OLF_WINDOW_TESTS set); skipped
// elsewhere.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/sdl/display.h"
#include "frontend/sdl/keymap.h"
#include "platform/keyboard.h"

// Xlib last: its macros (Status, Bool, None...) would otherwise reach the other headers.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

namespace keymap = sdl_frontend::keymap;
using platform::keyboard::Key;

bool window_tests() {
  const char* on = std::getenv("OLF_WINDOW_TESTS");
  return on && *on;
}

std::string describe(const std::vector<Key>& keys) {
  std::string s;
  for (const Key k : keys) s += "(" + std::to_string(k.ascii) + "," + std::to_string(k.scan) + ")";
  return s.empty() ? "nothing" : s;
}

// A window of the program's own, and the X connection SDL opened for it.
class XWindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window_tests()) GTEST_SKIP() << "runs under Xvfb by tests/window/x11_test.sh";
  }
  void TearDown() override {
    display_.close();
    SDL_Quit();
    unsetenv("XMODIFIERS");
    std::setlocale(LC_CTYPE, "C");
  }

  // Opens the window; without_input_method names an input method that is not there, so that
  // SDL reads every key's text with XLookupString.
  void open(bool without_input_method) {
    // The characters of a UTF-8 locale, as the program takes them for its title's dash.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    if (without_input_method) setenv("XMODIFIERS", "@im=olf-absent", 1);
    std::string error;
    ASSERT_TRUE(display_.open(false, frontend::Filter::sharp, error, frontend::Renderer::cpu))
        << error;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(display_.window(), &info)) << SDL_GetError();
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    x_ = info.info.x11.display;
    window_ = info.info.x11.window;
    SDL_PumpEvents();
    while (SDL_PollEvent(&event_)) {
    }
  }

  // The key that is [ on a US keyboard, given keysym as a national layout gives it its letter
  // (ü on a German one), pressed and released; what the program is given of it.
  std::vector<Key> type(KeySym keysym) {
    const KeyCode code = XKeysymToKeycode(x_, XK_bracketleft);
    int per_code = 0;
    KeySym* was = XGetKeyboardMapping(x_, code, 1, &per_code);
    XChangeKeyboardMapping(x_, code, 1, &keysym, 1);
    XSync(x_, False);
    SDL_PumpEvents();  // the mapping's change, as SDL takes it
    for (const int type : {KeyPress, KeyRelease}) {
      XEvent e{};
      e.xkey.type = type;
      e.xkey.display = x_;
      e.xkey.window = window_;
      e.xkey.root = DefaultRootWindow(x_);
      e.xkey.subwindow = 0;
      e.xkey.time = CurrentTime;
      e.xkey.same_screen = True;
      e.xkey.keycode = code;
      XSendEvent(x_, window_, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    // Both are back from the server, and SDL reads them while the key still means keysym.
    XSync(x_, False);
    SDL_PumpEvents();
    keymap::reset();
    std::vector<Key> keys;
    while (SDL_PollEvent(&event_)) {
      keymap::Result r;
      if (event_.type == SDL_KEYDOWN)
        r = keymap::key_down(
            {event_.key.keysym.scancode, event_.key.keysym.sym, event_.key.keysym.mod});
      else if (event_.type == SDL_TEXTINPUT)
        r = keymap::text_input(event_.text.text);
      keys.insert(keys.end(), r.keys.begin(), r.keys.end());
    }
    XChangeKeyboardMapping(x_, code, per_code, was, 1);
    XFree(was);
    XSync(x_, False);
    SDL_PumpEvents();
    while (SDL_PollEvent(&event_)) {
    }
    return keys;
  }

  sdl_frontend::Display display_;
  ::Display* x_ = nullptr;
  ::Window window_ = 0;
  SDL_Event event_{};
};

TEST_F(XWindowKeys, CharactersBeyondAsciiAreTypedAsThemselves) {
  struct Case {
    const char* what;
    KeySym keysym;
    std::vector<Key> with_input_method, without;
  };
  constexpr uint8_t bracket = 0x1A;  // the PC's scan code of the key
  const std::vector<Case> cases = {
      {"u umlaut", XK_udiaeresis, {{0x81, bracket}}, {{0x81, bracket}}},
      {"e acute", XK_eacute, {{0x82, bracket}}, {{0x82, bracket}}},
      {"sharp s", XK_ssharp, {{0xE1, bracket}}, {{0xE1, bracket}}},
      {"pound sign", XK_sterling, {{0x9C, bracket}}, {{0x9C, bracket}}},
      // Beyond Latin-1: only an input method tells the character; without one, nothing (never
      // a wrong character) is typed.
      {"Greek alpha", XK_Greek_alpha, {{0xE0, bracket}}, {}},
      // Characters that code page 437 lacks: two bytes and three in UTF-8.
      {"Cyrillic ya", XK_Cyrillic_ya, {}, {}},
      {"euro sign", XK_EuroSign, {}, {}},
      {"plain ASCII", XK_bracketleft, {{'[', bracket}}, {{'[', bracket}}},
  };
  for (const bool without : {false, true}) {
    open(without);
    for (const Case& c : cases) {
      const std::vector<Key>& want = without ? c.without : c.with_input_method;
      const std::vector<Key> got = type(c.keysym);
      EXPECT_EQ(got, want) << c.what << (without ? ", without" : ", with")
                           << " an input method: got " << describe(got) << ", want "
                           << describe(want);
    }
    display_.close();
    SDL_Quit();
  }
}

}  // namespace
