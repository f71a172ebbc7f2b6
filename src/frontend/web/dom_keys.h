// The browser's keyboard as a PC keyboard and its BIOS would see it: one key press of the page
// (its physical key, the character the user's layout gives and the modifiers held) becomes the
// entries it leaves in the key buffer, through the same key names and code page as the other
// hosts. A pure function, tested without a browser.
#pragma once

#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace web {

struct DomKey {
  std::string_view code;  // the key's place: "KeyA", "Digit1", "Escape", "ArrowUp", "Numpad8"
  std::string_view key;   // what the layout makes of it: "a", "A", "Escape", "ArrowUp", "Dead"
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
};

struct DomResult {
  // The page takes the key (and keeps the browser from acting on it) only when it gave the
  // program something; Ctrl, Alt and Meta combinations stay the browser's.
  bool taken = false;
  std::vector<platform::keyboard::Key> keys;  // in typing order
};

DomResult key_down(const DomKey& key);

// The PC's scan code (set 1) of the key at a place on the keyboard; 0 for places it does not have.
uint8_t pc_scan_code(std::string_view code);

}  // namespace web
