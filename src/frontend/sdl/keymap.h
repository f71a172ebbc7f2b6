// The host's keyboard as a PC keyboard and its BIOS would see it: each key press becomes one
// entry of the key buffer (a character code, or 0 and a scan code), or an action of the window.
//
// A pure state machine over the window's key-down and text events, so that it can be tested
// without a display. A key press arrives as a key-down and, for a printable key, a text event
// with the character the user's own layout gives; the pair is one key, never two.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frontend/common/keys.h"
#include "platform/keyboard.h"

namespace sdl_frontend::keymap {

enum class Action {
  none,
  toggle_fullscreen,
  screenshot,
  screenshot_shown,
  toggle_mute,
  toggle_pause,
  toggle_capture,
  toggle_video,
  toggle_record,
  toggle_clock,
  back_ten_seconds,
  toggle_help,
  faster,  // the next playing speed up, to 4 times real time
  slower,  // and down, to a quarter
  toggle_inspector,
  louder,  // what the device plays, up a tenth
  softer   // and down
};

struct Result {
  Action action = Action::none;
  std::vector<platform::keyboard::Key> keys;  // in typing order
};

struct KeyDown {
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;  // the key's place on the keyboard
  SDL_Keycode keycode = SDLK_UNKNOWN;            // what the layout makes of it
  uint16_t mod = KMOD_NONE;                      // SDL_Keymod bits
};

void reset();
Result key_down(const KeyDown& key);
Result text_input(std::string_view utf8);

// The PC's scan code (set 1, as the BIOS reports it) of a key; 0 for keys it does not have.
uint8_t pc_scan_code(SDL_Scancode scancode);
// The code page 437 character of a Unicode code point (shared with the other hosts).
using frontend::cp437_from_unicode;

}  // namespace sdl_frontend::keymap
