// Where in the program a runtime service was called from, for the runtime's error report.
//
// Filled in at the caller by the compiler's built-ins for the file and the line, which GCC and
// Clang both have, so that the same code builds with a library that lacks a source-location
// type; a compiler without them reports every call as line 0 of no file.
#pragma once

#include <cstdint>

#if defined(__has_builtin)
#if __has_builtin(__builtin_FILE) && __has_builtin(__builtin_LINE)
#define OLF_CALL_SITE_BUILTINS 1
#endif
#endif

namespace platform {

class CallSite {
 public:
#ifdef OLF_CALL_SITE_BUILTINS
  // The caller's place: the built-ins in default arguments are evaluated where the call stands.
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    uint32_t line = __builtin_LINE()) noexcept {
    return CallSite{file, line};
  }
#else
  static constexpr CallSite current() noexcept { return CallSite{}; }
#endif

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr uint32_t line() const noexcept { return line_; }

 private:
  constexpr CallSite() noexcept = default;
  constexpr CallSite(const char* file, uint32_t line) noexcept : file_(file), line_(line) {}

  const char* file_ = "";
  uint32_t line_ = 0;
};

}  // namespace platform
