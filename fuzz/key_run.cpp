// Whole headless runs with any keys typed at any times, bounded by --until.
//
// The input is read as a script: its first byte sets --until (1..64 s), its second the time of
// a picture of the screen (in quarter seconds); then each pair of bytes is one key, the first
// byte its delay after the one before (in twentieths of a second), the second which key (a
// named key or a printable character). The script is written out as --keys text and read by
// the parser, as the command line would be.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "check.h"
#include "frontend/common/keys.h"
#include "frontend/common/script.h"
#include "whole_run.h"

namespace {

// Removed with its files when the fuzzer ends.
fuzz::WholeRun& whole_run() {
  static fuzz::WholeRun run;
  return run;
}

constexpr std::array<const char*, 26> named = {
    "Esc",   "Enter", "Space", "Tab",  "Backspace", "F1",  "F2",  "F3",    "F4",
    "F5",    "F6",    "F7",    "F8",   "F9",        "F10", "Up",  "Down",  "Left",
    "Right", "Home",  "End",   "PgUp", "PgDn",      "Ins", "Del", "Escape"};
constexpr size_t printable_count = 127 - 32;

std::string key_name(uint8_t pick) {
  const size_t i = pick % (named.size() + printable_count);
  if (i < named.size()) return named[i];
  return std::string(1, static_cast<char>(32 + (i - named.size())));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  frontend::Options options;
  options.until_us = (uint64_t{data[0]} % 64 + 1) * 1'000'000;
  options.snapshots = {{uint64_t{data[1]} * 250'000, whole_run().folder() / "shot.png"}};
  std::string script, error;
  uint64_t t_cs = 0;  // hundredths of a second
  size_t count = 0;
  for (size_t i = 2; i + 1 < size; i += 2, ++count) {
    t_cs += uint64_t{data[i]} * 5;
    char time[32];
    std::snprintf(time, sizeof time, "%llu.%02llu", static_cast<unsigned long long>(t_cs / 100),
                  static_cast<unsigned long long>(t_cs % 100));
    if (!script.empty()) script += ',';
    script += std::string(time) + ":" + key_name(data[i + 1]);
  }
  if (count > 0) {
    fuzz::check(frontend::parse_key_script(script, options.keys, error),
                "a script of known keys at times in seconds is accepted");
    fuzz::check(options.keys.size() == count, "every key of the script is typed");
  }
  const int code = whole_run().run(options);
  fuzz::check(fuzz::known_exit_code(code), "the run ends with one of the program's exit codes");
  return 0;
}
