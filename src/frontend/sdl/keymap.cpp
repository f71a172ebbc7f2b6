#include "frontend/sdl/keymap.h"

#include <array>

namespace sdl_frontend::keymap {

using platform::keyboard::Key;

namespace {

// Scan code of the key last pressed, for the character its text event brings.
uint8_t pending_scan_ = 0;
// The last key press was taken whole from its key-down: its text event (if any) is dropped.
bool drop_text_ = false;

// Scan codes of the extended keys (grey keys, and the keypad without Num Lock).
struct Extended {
  uint8_t plain, ctrl;  // ctrl 0: the combination gives nothing
};

std::optional<Extended> extended(SDL_Scancode sc, bool num_lock) {
  switch (sc) {
    case SDL_SCANCODE_INSERT: return Extended{0x52, 0};
    case SDL_SCANCODE_DELETE: return Extended{0x53, 0};
    case SDL_SCANCODE_HOME: return Extended{0x47, 0x77};
    case SDL_SCANCODE_END: return Extended{0x4F, 0x75};
    case SDL_SCANCODE_PAGEUP: return Extended{0x49, 0x84};
    case SDL_SCANCODE_PAGEDOWN: return Extended{0x51, 0x76};
    case SDL_SCANCODE_UP: return Extended{0x48, 0};
    case SDL_SCANCODE_DOWN: return Extended{0x50, 0};
    case SDL_SCANCODE_LEFT: return Extended{0x4B, 0x73};
    case SDL_SCANCODE_RIGHT: return Extended{0x4D, 0x74};
    default: break;
  }
  if (num_lock) return std::nullopt;
  switch (sc) {
    case SDL_SCANCODE_KP_0: return Extended{0x52, 0};
    case SDL_SCANCODE_KP_PERIOD: return Extended{0x53, 0};
    case SDL_SCANCODE_KP_7: return Extended{0x47, 0x77};
    case SDL_SCANCODE_KP_1: return Extended{0x4F, 0x75};
    case SDL_SCANCODE_KP_9: return Extended{0x49, 0x84};
    case SDL_SCANCODE_KP_3: return Extended{0x51, 0x76};
    case SDL_SCANCODE_KP_8: return Extended{0x48, 0};
    case SDL_SCANCODE_KP_2: return Extended{0x50, 0};
    case SDL_SCANCODE_KP_4: return Extended{0x4B, 0x73};
    case SDL_SCANCODE_KP_6: return Extended{0x4D, 0x74};
    default: return std::nullopt;
  }
}

bool is_modifier(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_APPLICATION: return true;
    default: return false;
  }
}

// The letter a key stands for: the layout's, or where the layout has none (a non-Latin
// layout), the letter at that place of a US keyboard.
std::optional<char> letter_of(const KeyDown& k) {
  if (k.keycode >= SDLK_a && k.keycode <= SDLK_z) return static_cast<char>(k.keycode);
  if (k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z)
    return static_cast<char>('a' + (k.scancode - SDL_SCANCODE_A));
  return std::nullopt;
}

// A key with Ctrl held: the control characters of the BIOS.
std::optional<Key> with_ctrl(const KeyDown& k, uint8_t scan) {
  if (auto letter = letter_of(k)) return Key{static_cast<uint8_t>(*letter - 'a' + 1), scan};
  switch (k.keycode) {
    case SDLK_LEFTBRACKET: return Key{27, scan};
    case SDLK_BACKSLASH: return Key{28, scan};
    case SDLK_RIGHTBRACKET: return Key{29, scan};
    case SDLK_6: return Key{30, scan};
    case SDLK_MINUS: return Key{31, scan};
    case SDLK_2: return Key{0, 0x03};
    default: return std::nullopt;
  }
}

// A key with (left) Alt held: 0 and the scan code of the key, for letters, digits, - and =.
std::optional<Key> with_alt(const KeyDown& k, uint8_t scan) {
  if (k.scancode >= SDL_SCANCODE_A && k.scancode <= SDL_SCANCODE_Z) return Key{0, scan};
  if (k.scancode >= SDL_SCANCODE_1 && k.scancode <= SDL_SCANCODE_0)
    return Key{0, static_cast<uint8_t>(0x78 + (k.scancode - SDL_SCANCODE_1))};
  if (k.scancode == SDL_SCANCODE_MINUS) return Key{0, 0x82};
  if (k.scancode == SDL_SCANCODE_EQUALS) return Key{0, 0x83};
  return std::nullopt;
}

// What a key-down gives by itself: nullopt when the key's character comes with its text event;
// otherwise the key press is whole, and an empty inner value means it gives nothing.
std::optional<std::optional<Key>> from_key_down(const KeyDown& k) {
  const bool ctrl = (k.mod & KMOD_CTRL) != 0;
  const bool shift = (k.mod & KMOD_SHIFT) != 0;
  const bool alt = (k.mod & KMOD_LALT) != 0;
  const uint8_t scan = pc_scan_code(k.scancode);
  using Give = std::optional<Key>;
  switch (k.scancode) {
    case SDL_SCANCODE_ESCAPE: return Give{Key{27, 0x01}};
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return Give{Key{static_cast<uint8_t>(ctrl ? 10 : 13), 0x1C}};
    case SDL_SCANCODE_BACKSPACE:
      if (alt) return Give{Key{0, 0x0E}};
      return Give{Key{static_cast<uint8_t>(ctrl ? 127 : 8), 0x0E}};
    case SDL_SCANCODE_TAB:
      if (ctrl || alt) return Give{};
      return Give{shift ? Key{0, 0x0F} : Key{9, 0x0F}};
    case SDL_SCANCODE_PAUSE:
      // Ctrl-Break leaves an empty word in the buffer (Pause by itself is the window's).
      return Give{ctrl ? std::optional<Key>{Key{0, 0}} : std::nullopt};
    default: break;
  }
  if (k.scancode >= SDL_SCANCODE_F1 && k.scancode <= SDL_SCANCODE_F10) {
    const int i = k.scancode - SDL_SCANCODE_F1;
    const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return Give{Key{0, static_cast<uint8_t>(base + i)}};
  }
  if (k.scancode == SDL_SCANCODE_F11 || k.scancode == SDL_SCANCODE_F12) return Give{};
  if (auto e = extended(k.scancode, (k.mod & KMOD_NUM) != 0)) {
    if (alt) return Give{};
    if (ctrl) return Give{e->ctrl ? std::optional<Key>{Key{0, e->ctrl}} : std::nullopt};
    return Give{Key{0, e->plain}};
  }
  if (ctrl && alt) return Give{};
  if (ctrl) return Give{with_ctrl(k, scan)};
  if (alt) return Give{with_alt(k, scan)};
  return std::nullopt;
}

// Decodes one UTF-8 sequence at text[i]; an invalid byte gives U+FFFD and moves on by one.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto b0 = static_cast<uint8_t>(text[i++]);
  if (b0 < 0x80) return b0;
  int more = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : -1;
  if (more < 0) return 0xFFFD;
  char32_t cp = b0 & (0x3F >> more);
  for (; more > 0; --more) {
    if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
  }
  return cp;
}

}  // namespace

void reset() {
  pending_scan_ = 0;
  drop_text_ = false;
}

Result key_down(const KeyDown& k) {
  Result r;
  if (is_modifier(k.scancode)) return r;
  const bool alt = (k.mod & KMOD_ALT) != 0;
  const bool ctrl = (k.mod & KMOD_CTRL) != 0;
  // The window's own keys; the program never sees them.
  if (alt && (k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER)) {
    r.action = Action::toggle_fullscreen;
  } else if (k.scancode == SDL_SCANCODE_PRINTSCREEN || (ctrl && k.scancode == SDL_SCANCODE_F5)) {
    r.action = (k.mod & KMOD_SHIFT) != 0 ? Action::screenshot_shown : Action::screenshot;
  } else if (ctrl && k.scancode == SDL_SCANCODE_F6) {
    r.action = Action::toggle_capture;
  } else if (ctrl && k.scancode == SDL_SCANCODE_F7) {
    r.action = Action::toggle_video;
  } else if (ctrl && k.scancode == SDL_SCANCODE_F8) {
    r.action = Action::toggle_mute;
  } else if (ctrl && k.scancode == SDL_SCANCODE_F9) {
    r.action = Action::toggle_record;
  } else if (ctrl && k.scancode == SDL_SCANCODE_F10) {
    r.action = Action::toggle_clock;
  } else if (ctrl && k.scancode == SDL_SCANCODE_F1) {
    r.action = Action::toggle_help;
  } else if (ctrl && k.scancode == SDL_SCANCODE_F11) {
    r.action = Action::toggle_inspector;
  } else if (alt && !ctrl && k.scancode == SDL_SCANCODE_LEFT) {
    r.action = Action::back_ten_seconds;  // Alt with an arrow gives the program nothing
  } else if (ctrl && !alt && k.scancode == SDL_SCANCODE_UP) {
    r.action = Action::louder;
  } else if (ctrl && !alt && k.scancode == SDL_SCANCODE_DOWN) {
    r.action = Action::softer;
  } else if (alt && !ctrl && k.scancode == SDL_SCANCODE_UP) {
    r.action = Action::faster;
  } else if (alt && !ctrl && k.scancode == SDL_SCANCODE_DOWN) {
    r.action = Action::slower;
  } else if (!ctrl && k.scancode == SDL_SCANCODE_PAUSE) {
    r.action = Action::toggle_pause;  // Pause or Alt+Pause; Ctrl+Pause is the program's Break
  }
  if (r.action != Action::none) {
    drop_text_ = true;
    pending_scan_ = 0;
    return r;
  }
  if (auto whole = from_key_down(k)) {
    if (*whole) r.keys.push_back(**whole);
    drop_text_ = true;
    pending_scan_ = 0;
    return r;
  }
  drop_text_ = false;
  pending_scan_ = pc_scan_code(k.scancode);
  return r;
}

Result text_input(std::string_view utf8) {
  Result r;
  if (drop_text_) {
    drop_text_ = false;
    return r;
  }
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = next_code_point(utf8, i);
    if (auto c = cp437_from_unicode(cp)) {
      r.keys.push_back(Key{*c, pending_scan_});
      pending_scan_ = 0;  // a second character of the same text came from no key of its own
    }
  }
  return r;
}

uint8_t pc_scan_code(SDL_Scancode sc) {
  static constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letters[sc - SDL_SCANCODE_A];
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)
    return static_cast<uint8_t>(0x02 + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
    return static_cast<uint8_t>(0x3B + (sc - SDL_SCANCODE_F1));
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_BACKSLASH:
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_INSERT: return 0x52;
    case SDL_SCANCODE_DELETE: return 0x53;
    case SDL_SCANCODE_HOME: return 0x47;
    case SDL_SCANCODE_END: return 0x4F;
    case SDL_SCANCODE_PAGEUP: return 0x49;
    case SDL_SCANCODE_PAGEDOWN: return 0x51;
    case SDL_SCANCODE_UP: return 0x48;
    case SDL_SCANCODE_DOWN: return 0x50;
    case SDL_SCANCODE_LEFT: return 0x4B;
    case SDL_SCANCODE_RIGHT: return 0x4D;
    default: return 0;
  }
}

}  // namespace sdl_frontend::keymap
