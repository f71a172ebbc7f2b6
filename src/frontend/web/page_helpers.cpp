// What the page itself decides at once, without asking the program in its Worker: whether a key
// is the demo's (the browser must be kept from acting on it in the key's own event) and what it
// types, and where a step of refreshes goes. Built into a small module of its own (olf-helpers.js).
#include <emscripten.h>

#include <array>
#include <cstdint>

#include "frontend/common/frame_clock.h"
#include "frontend/web/dom_keys.h"

namespace {

// The keys the last press gave the program: ASCII and scan code each.
std::array<uint8_t, 16> typed{};

}  // namespace

extern "C" {

// A key pressed in the page: how many key buffer entries it gives the program (0: the key stays
// the browser's), which olf_typed() then holds.
EMSCRIPTEN_KEEPALIVE int olf_key(const char* code, const char* key, int shift, int ctrl, int alt,
                                 int meta) {
  const auto r = web::key_down({code, key, shift != 0, ctrl != 0, alt != 0, meta != 0});
  if (!r.taken) return 0;
  size_t n = 0;
  for (const auto& k : r.keys) {
    if (n + 2 > typed.size()) break;
    typed[n++] = k.ascii;
    typed[n++] = k.scan;
  }
  return static_cast<int>(n / 2);
}

// The entries of the last key pressed: ASCII and scan code each.
EMSCRIPTEN_KEEPALIVE const uint8_t* olf_typed() { return typed.data(); }

// Where a step of this many refreshes from the one under way at from_us goes (never before the
// start).
EMSCRIPTEN_KEEPALIVE double olf_step_target_us(double from_us, double refreshes) {
  const double n =
      static_cast<double>(frontend::frame_at(static_cast<uint64_t>(from_us > 0 ? from_us : 0.0))) +
      refreshes;
  return static_cast<double>(frontend::frame_start_us(n > 0 ? static_cast<uint64_t>(n) : 0));
}

}  // extern "C"
