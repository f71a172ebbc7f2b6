// A whole headless run in a data folder of its own: the program's six data files copied from
// the build into a temporary folder, where a fuzz target may replace any of them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "frontend/common/options.h"
#include "frontend/headless/headless.h"

namespace fuzz {

class WholeRun {
 public:
  WholeRun() {
    std::string pattern = (std::filesystem::temp_directory_path() / "olf-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
    for (int i = 0; i <= 5; ++i) restore(i);
  }
  ~WholeRun() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  WholeRun(const WholeRun&) = delete;
  WholeRun& operator=(const WholeRun&) = delete;

  static std::string name_of(int n) { return "OLF.00" + std::to_string(n); }
  const std::filesystem::path& folder() const { return folder_; }

  // Data file n as the build made it.
  void restore(int n) {
    std::filesystem::copy_file(std::filesystem::path(OLF_DATA_DIR) / name_of(n),
                               folder_ / name_of(n),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // Data file n with these bytes.
  void replace(int n, std::string_view bytes) {
    std::ofstream(folder_ / name_of(n), std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // Runs the program headless on this folder; returns its exit code.
  int run(frontend::Options options) const {
    options.headless = true;
    options.data_dir = folder_;
    return headless::run(options);
  }

 private:
  std::filesystem::path folder_;
};

// The exit codes a run may end with: a normal end, a missing file or no VGA, a short file, a
// driver image too large for memory.
inline bool known_exit_code(int code) {
  return code == 0 || code == 1 || code == 100 || code == 255;
}

}  // namespace fuzz
