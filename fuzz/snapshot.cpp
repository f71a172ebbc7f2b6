// The --snapshot parser on any text: a time and a file name, or a message in printable
// characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "frontend/common/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  frontend::Snapshot snap;
  std::string error;
  if (!frontend::parse_snapshot(text, snap, error)) {
    fuzz::check(!error.empty(), "a refused snapshot says why");
    fuzz::check(fuzz::shown_safely(error), "the message shows only printable characters");
    return 0;
  }
  // The first colon is the divider, so "5:a:b.png" must give the file "a:b.png". The check stops
  // the run on npos, which plus 1 would wrap to 0 below and compare the whole text.
  const size_t colon = text.find(':');
  fuzz::check(colon != std::string_view::npos, "an accepted snapshot has a colon");
  fuzz::check(!snap.file.empty(), "an accepted snapshot names a file");
  fuzz::check(snap.file.string() == text.substr(colon + 1),
              "the file is all after the first colon");
  // The time is parsed again on its own; t is tested first because it may hold no value.
  const auto t = frontend::parse_seconds(text.substr(0, colon));
  fuzz::check(t && *t == snap.t_us, "the time is the seconds before the colon");
  const std::string shown = frontend::printable(text);
  fuzz::check(fuzz::shown_safely(shown), "printable shows only printable characters");
  // Only a lower bound up to 512 bytes, as escapes may lengthen the text; from 513 on, only the
  // upper bound, 1399 characters at most.
  fuzz::check(text.size() > 512 ? shown.size() < 1400 : shown.size() >= text.size(),
              "printable keeps a text of up to 512 bytes whole and a longer one short");
  return 0;
}
