/*
 * Turns a window's place into one line of text and back, and keeps that line in a per-user state
 * file. Loading passes what it reads through the parser, so a damaged file gives no place; whether
 * the place still fits a display is a separate test on the caller's display list.
 */
#include "frontend/sdl/window_place.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace sdl_frontend {

namespace {

// The smallest window there is (its minimum size).
constexpr int least_w = 320, least_h = 240;

}  // namespace

std::filesystem::path window_place_file() {
  // An unset, empty or relative value falls through to HOME, so the path never depends on the
  // working directory.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return std::filesystem::path(state) / "olf" / "window";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".local" / "state" / "olf" / "window";
  return {};
}

std::optional<WindowPlace> parse_window_place(const std::string& text) {
  std::istringstream in(text);
  WindowPlace p;
  int fullscreen = 0;
  std::string rest;
  // The second read must fail: anything but white space after the fifth number rejects the text.
  if (!(in >> p.x >> p.y >> p.w >> p.h >> fullscreen) || (in >> rest)) return std::nullopt;
  // With these limits and those on x and y, the sums in fits() stay within 131070 and cannot
  // overflow an int.
  if (p.w < least_w || p.h < least_h || p.w > 65535 || p.h > 65535 ||
      (fullscreen != 0 && fullscreen != 1))
    return std::nullopt;
  if (p.x < -65535 || p.x > 65535 || p.y < -65535 || p.y > 65535) return std::nullopt;
  p.fullscreen = fullscreen == 1;
  return p;
}

std::string window_place_text(const WindowPlace& p) {
  return std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.w) + " " +
         std::to_string(p.h) + " " + (p.fullscreen ? "1" : "0") + "\n";
}

bool fits(const WindowPlace& p, const std::vector<SDL_Rect>& displays) {
  // Edges may touch: on a display 1920 wide at 0, x 100 with width 1820 fits, x 101 does not. A
  // window straddling two displays fits neither.
  for (const SDL_Rect& d : displays)
    if (p.x >= d.x && p.y >= d.y && p.x + p.w <= d.x + d.w && p.y + p.h <= d.y + d.h) return true;
  return false;
}

std::optional<WindowPlace> load_window_place() {
  const auto file = window_place_file();
  if (file.empty()) return std::nullopt;
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A short file makes read() fail, yet gcount() still tells how much arrived; the padding zeros
  // must go before parsing.
  text.resize(static_cast<size_t>(in.gcount()));
  return parse_window_place(text);
}

bool save_window_place(const WindowPlace& place) {
  const auto file = window_place_file();
  if (file.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // In the same folder, so the rename stays on one file system; the process id keeps two running
  // instances off each other's temporary file.
  const auto temporary = file.parent_path() / (".window-" + std::to_string(::getpid()));
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << window_place_text(place);
    // A folder that could not be made, a failed open or a full disk shows here, before the last
    // good file is replaced.
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  std::filesystem::rename(temporary, file, ec);
  if (ec) std::filesystem::remove(temporary, ec);
  return !ec;
}

}  // namespace sdl_frontend
