// The page's keyboard: each browser key press gives the key buffer what the PC's BIOS would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/web/dom_keys.h"

namespace {

using platform::keyboard::Key;

// An empty expected list stands for a press that yields no key and, by the second check in the
// loop, one the page must not take.
struct Case {
  const char* what;
  // In the order the rows fill it: the key's place, the text it gives, then Shift, Ctrl, Alt and
  // Meta. Flags left out of a row are false.
  web::DomKey key;
  std::vector<Key> expected;
};

TEST(WebDomKeys, KeyPressesGiveTheBiosEntries) {
  // The character follows the key's text and the scan code its place: z typed on KeyY expects 'z'
  // with 0x15, the scan code of the US Y key. Numpad8 keeps 0x48 either way, but its text decides
  // between the character '8' and 0.
  const Case cases[] = {
      {"Esc", {"Escape", "Escape"}, {{27, 0x01}}},
      {"Enter", {"Enter", "Enter"}, {{13, 0x1C}}},
      {"keypad Enter", {"NumpadEnter", "Enter"}, {{13, 0x1C}}},
      {"s", {"KeyS", "s"}, {{'s', 0x1F}}},
      {"S with Shift", {"KeyS", "S", true}, {{'S', 0x1F}}},
      {"German layout's z on the US y place", {"KeyY", "z"}, {{'z', 0x15}}},
      {"Space", {"Space", " "}, {{' ', 0x39}}},
      {"digit", {"Digit7", "7"}, {{'7', 0x08}}},
      {"shifted digit", {"Digit1", "!", true}, {{'!', 0x02}}},
      {"Up", {"ArrowUp", "ArrowUp"}, {{0, 0x48}}},
      {"Down", {"ArrowDown", "ArrowDown"}, {{0, 0x50}}},
      {"Left", {"ArrowLeft", "ArrowLeft"}, {{0, 0x4B}}},
      {"Right", {"ArrowRight", "ArrowRight"}, {{0, 0x4D}}},
      {"PgDn", {"PageDown", "PageDown"}, {{0, 0x51}}},
      {"Del", {"Delete", "Delete"}, {{0, 0x53}}},
      {"F1", {"F1", "F1"}, {{0, 0x3B}}},
      {"F10", {"F10", "F10"}, {{0, 0x44}}},
      {"Shift-F1", {"F1", "F1", true}, {{0, 0x54}}},
      {"Tab", {"Tab", "Tab"}, {{9, 0x0F}}},
      {"Shift-Tab", {"Tab", "Tab", true}, {{0, 0x0F}}},
      {"Backspace", {"Backspace", "Backspace"}, {{8, 0x0E}}},
      {"keypad 8 with Num Lock", {"Numpad8", "8"}, {{'8', 0x48}}},
      {"keypad 8 without Num Lock", {"Numpad8", "ArrowUp"}, {{0, 0x48}}},
      {"keypad . without Num Lock", {"NumpadDecimal", "Delete"}, {{0, 0x53}}},
      {"code page 437 letter", {"Semicolon", "\xC3\xB6"}, {{0x94, 0x27}}},  // U+00F6
      {"a character the code page lacks", {"KeyQ", "\xE2\x82\xAC"}, {}},    // the euro sign
      {"a dead key", {"BracketLeft", "Dead"}, {}},
      {"Shift alone", {"ShiftLeft", "Shift", true}, {}},
      {"F11 stays the browser's", {"F11", "F11"}, {}},
      {"F12 stays the browser's", {"F12", "F12"}, {}},
      {"Ctrl-R stays the browser's", {"KeyR", "r", false, true}, {}},
      {"Alt-F4 stays the system's", {"F4", "F4", false, false, true}, {}},
      {"Meta-S stays the system's", {"KeyS", "s", false, false, false, true}, {}},
  };
  for (const auto& c : cases) {
    const auto r = web::key_down(c.key);
    EXPECT_EQ(r.keys, c.expected) << c.what;
    // Taken must agree with the list in both directions, so a dead key or a character without a
    // code page entry is left to the browser just as Ctrl-R is.
    EXPECT_EQ(r.taken, !c.expected.empty()) << c.what;
  }
}

TEST(WebDomKeys, ScanCodesOfPlaces) {
  // Places are looked up without any text or modifiers. ShiftLeft expects 0 because it makes no
  // buffer entry of its own, and "Key" without its letter must give 0 too, not match on the
  // prefix.
  const std::pair<const char*, uint8_t> cases[] = {
      {"KeyA", 0x1E},  {"KeyZ", 0x2C},   {"Digit0", 0x0B}, {"Minus", 0x0C},
      {"Slash", 0x35}, {"Escape", 0x01}, {"F5", 0x3F},     {"NumpadAdd", 0x4E},
      {"Home", 0x47},  {"ShiftLeft", 0}, {"", 0},          {"Key", 0},
  };
  for (const auto& [code, scan] : cases) EXPECT_EQ(web::pc_scan_code(code), scan) << code;
}

}  // namespace
