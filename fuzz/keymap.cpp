// The window's key mapping on any sequence of key-down and text events, as a window with any
// layout, any modifiers and any text may send them.
//
// The input is read as events: a byte that picks the event and the bytes it needs. A key-down
// takes a scan code (two bytes, within SDL's range), a key code (four bytes, or one picking a
// plain character) and the modifiers (two bytes); a text event takes a length byte and that
// many bytes of would-be UTF-8; a third kind starts afresh.
#include "frontend/sdl/keymap.h"

#include <SDL_scancode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"

namespace {

namespace km = sdl_frontend::keymap;

struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool empty() const { return at >= size; }
  uint32_t take(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | (at < size ? data[at++] : 0u);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  km::reset();
  bool last_was_whole = false;  // the last key-down gave its key (or action) by itself
  while (!in.empty()) {
    const uint32_t what = in.take(1);
    if (what % 3 == 0) {
      km::KeyDown k;
      k.scancode = static_cast<SDL_Scancode>(in.take(2) % SDL_NUM_SCANCODES);
      k.keycode = what & 0x80 ? static_cast<SDL_Keycode>(in.take(4))
                              : static_cast<SDL_Keycode>(in.take(1) & 0x7F);
      k.mod = static_cast<uint16_t>(in.take(2));
      const km::Result r = km::key_down(k);
      fuzz::check(r.keys.size() <= 1, "a key-down gives at most one key");
      fuzz::check(r.action == km::Action::none || r.keys.empty(),
                  "the window's own keys never reach the program");
      last_was_whole = r.action != km::Action::none || !r.keys.empty();
      for (const auto& key : r.keys)
        fuzz::check(key.ascii != 0 || key.scan != 0 || (k.mod & KMOD_CTRL),
                    "an empty buffer word comes only from Ctrl-Break");
    } else if (what % 3 == 1) {
      const size_t n = in.take(1) % 16;
      const size_t start = in.at;
      in.at = std::min(in.size, in.at + n);
      const std::string_view utf8(reinterpret_cast<const char*>(data + start), in.at - start);
      const km::Result r = km::text_input(utf8);
      fuzz::check(r.action == km::Action::none, "text is never the window's own key");
      fuzz::check(r.keys.size() <= utf8.size(), "at most one key a byte of text");
      if (last_was_whole) fuzz::check(r.keys.empty(), "a whole key's text is dropped");
      for (size_t i = 0; i < r.keys.size(); ++i) {
        fuzz::check(r.keys[i].ascii >= 32, "text gives characters of code page 437 from 32 up");
        if (i > 0) fuzz::check(r.keys[i].scan == 0, "a second character came from no key");
      }
      last_was_whole = false;
    } else {
      km::reset();
      last_was_whole = false;
    }
  }
  // Each mapping on its own, for any value.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    const uint32_t v = uint32_t{data[i]} << 24 | uint32_t{data[i + 1]} << 16 |
                       uint32_t{data[i + 2]} << 8 | data[i + 3];
    if (const auto c = km::cp437_from_unicode(static_cast<char32_t>(v)))
      fuzz::check(*c >= 32 && (*c >= 128 || *c == v), "ASCII maps to itself, the rest above 127");
    km::pc_scan_code(static_cast<SDL_Scancode>(v % SDL_NUM_SCANCODES));
  }
  return 0;
}
