// Where the window was, remembered from one run to the next: its position and size (as a window,
// also while it was fullscreen) and whether it was fullscreen, in
// $XDG_STATE_HOME/olf/window (~/.local/state/olf/window where that is unset), one line
// "x y width height fullscreen". A place that no longer fits a display (a screen unplugged, a
// smaller one) is not taken; a file that cannot be read or makes no sense counts as none.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sdl_frontend {

struct WindowPlace {
  int x = 0, y = 0, w = 0, h = 0;
  bool fullscreen = false;
  bool operator==(const WindowPlace&) const = default;
};

// The file, or an empty path where neither XDG_STATE_HOME nor HOME says where it would be.
std::filesystem::path window_place_file();

std::optional<WindowPlace> parse_window_place(const std::string& text);
std::string window_place_text(const WindowPlace& place);

// Whether a window of that place is on the displays (the desktop's bounds of each): all of it
// fits one of them, at the least size the window takes.
bool fits(const WindowPlace& place, const std::vector<SDL_Rect>& displays);

std::optional<WindowPlace> load_window_place();
// Written whole (a new file renamed over the last), its folder made where it is missing; false
// where that fails, which costs nothing but the memory of the place.
bool save_window_place(const WindowPlace& place);

}  // namespace sdl_frontend
