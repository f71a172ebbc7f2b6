// Whole headless runs on a data file with any content and of any size: the first byte of the
// input picks the file (OLF.000..OLF.005, by its value mod 6), the rest is the file. The run
// types Esc in the graphics intro and a key at the end picture, and takes a picture of the
// start picture and one of the end picture; it must end with one of the program's exit codes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "frontend/common/script.h"
#include "whole_run.h"

namespace {

// Removed with its files when the fuzzer ends.
fuzz::WholeRun& whole_run() {
  static fuzz::WholeRun run;
  return run;
}
frontend::Options options;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string error;
  if (!frontend::parse_key_script("20:Esc,40:x", options.keys, error)) std::abort();
  options.snapshots = {{1'000'000, whole_run().folder() / "start.png"},
                       {31'000'000, whole_run().folder() / "end.png"}};
  options.until_us = 60'000'000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const int n = data[0] % 6;
  whole_run().replace(n, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const int code = whole_run().run(options);
  whole_run().restore(n);
  fuzz::check(fuzz::known_exit_code(code), "the run ends with one of the program's exit codes");
  return 0;
}
