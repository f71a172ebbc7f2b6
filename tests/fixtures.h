// What many tests need and each would otherwise write again: a file's bytes, a folder of the
// test's own, a copy of the build's data files to change, a machine just switched on in the
// demo's graphics mode, a wait for a sign, what a command prints and whether a program is there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "graphics/mcga400.h"
#include "platform/machine.h"

namespace fixtures {

// The machine just switched on (default settings), the screen unit started and the 320 x 400
// planar graphics mode set, as every drawing unit of the demo finds it.
inline void graphics_machine() {
  platform::power_on(platform::Settings{});
  mcga400::unit_start();
  mcga400::INITGRAPH();
}

// A file's bytes, empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the temporary folder (or under base), named for the prefix, the running
// test and the process (so that tests run side by side never share one); nothing of an earlier
// run is left in it.
inline std::filesystem::path test_folder(
    const std::string& prefix,
    const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process's number too: test runs of other builds on the machine may share the folder.
  const auto dir = base / (prefix + "-" + (info ? info->name() : "outside-a-test") + "-" +
                           std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The build's data files OLF.00N, for the numbers given, copied into folder (made if need be).
inline void copy_data_files(const std::filesystem::path& folder,
                            std::initializer_list<int> numbers = {0, 1, 2, 3, 4, 5}) {
  std::filesystem::create_directories(folder);
  for (const int n : numbers) {
    const std::string name = "OLF.00" + std::to_string(n);
    std::filesystem::copy_file(std::filesystem::path(OLF_DATA_DIR) / name, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// What a shell command prints on its standard output.
inline std::string output_of(const std::string& command) {
  std::string text;
  if (std::FILE* out = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    ::pclose(out);
  }
  return text;
}

// Whether a program of that name is on the PATH.
inline bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Looks until sign() says what the test waits for has come, for at most a minute, however busy
// the machine; false if it never did. No test waits a fixed time instead.
template <typename Sign>
bool eventually(Sign sign) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sign()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace fixtures
