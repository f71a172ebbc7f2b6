// Targets for the output files' tests that are no regular file: devices of the test's own, made
// in its folder, so that a writer that removes what it did not make never reaches the system's
// own /dev/null or /dev/full.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>

namespace output_targets {

// The kernel's memory devices: writes to null vanish, writes to full fail with ENOSPC.
enum class Device { null = 3, full = 7 };

// Makes the device at path; false where this process may not (no CAP_MKNOD).
inline bool make_device(const std::filesystem::path& path, Device device) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, static_cast<unsigned>(device))) == 0;
}

// Whether path is still that device: a character device, not a file that took its place.
inline bool is_device(const std::filesystem::path& path, Device device) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == makedev(1, static_cast<unsigned>(device));
}

inline const char* why_no_device() {
  return "this process may not make device nodes (it needs CAP_MKNOD)";
}

}  // namespace output_targets
