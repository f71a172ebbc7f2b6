// What many tests need and each would otherwise write again: a file's bytes, a folder of the
// test's own, a copy of the build's data files to change, a machine just switched on in the
// demo's graphics mode, a wait for a sign.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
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

// A fresh folder under the temporary folder, named for the prefix, the running test and the
// process (so that tests run side by side never share one); nothing of an earlier run is left
// in it.
inline std::filesystem::path test_folder(const std::string& prefix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process's number too: test runs of other builds on the machine may share the folder.
  const auto dir =
      std::filesystem::temp_directory_path() /
      (prefix + "-" + (info ? info->name() : "outside-a-test") + "-" + std::to_string(::getpid()));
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
