// The --keys parser on any text: a list of keys in typing order, or a message that says why not
// in printable characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "frontend/common/keys.h"
#include "frontend/common/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<frontend::ScriptedKey> keys;
  std::string error;
  if (!frontend::parse_key_script(text, keys, error)) {
    fuzz::check(!error.empty(), "a refused key list says why");
    fuzz::check(fuzz::shown_safely(error), "the message shows only printable characters");
    return 0;
  }
  fuzz::check(!keys.empty(), "an accepted key list has keys");
  fuzz::check(keys.size() <= (text.size() + 1) / 4, "each key takes T:K and a comma at least");
  fuzz::check(std::is_sorted(keys.begin(), keys.end(),
                             [](const auto& a, const auto& b) { return a.t_us < b.t_us; }),
              "keys are in time order");
  for (const auto& k : keys) {
    fuzz::check(k.t_us <= 1'000'000'000'000'000ull, "times stay within 10^9 seconds");
    // Every key is one the keyboard has: a printable character or a named key.
    fuzz::check((k.key.ascii >= 32 && k.key.ascii < 127) || k.key.scan != 0,
                "a key is a character or has a scan code");
  }
  return 0;
}
