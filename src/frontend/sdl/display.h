// The window: the picture drawn 4:3 into it, letterboxed, in the chosen filter.
//
// Where there is a real graphics card, it scales the picture (GpuScaler), its presents
// synchronised to the display. Elsewhere (no card, a software rasteriser, a card that fails, or
// when asked) the picture is scaled on the processor straight into the window's own pixels and
// handed to the display server; nothing waits for the display's refresh then.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/common/scaler.h"
#include "frontend/sdl/gpu_scaler.h"
#include "frontend/sdl/overlay.h"
#include "frontend/sdl/window_place.h"
#include "platform/render.h"

namespace sdl_frontend {

class Display {
 public:
  Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  ~Display();

  // Opens the window "OLF"; false (with the reason) when there is no display to open it on.
  // renderer says who scales the picture; automatic takes the graphics card only when it is a
  // real one, gpu takes its renderer even when that is a software rasteriser. Either falls back
  // on the processor when the card cannot be used (renderer_note() says why).
  // place: where the window was last (taken where it still fits a display; fullscreen if it
  // was, or if asked).
  bool open(bool fullscreen, frontend::Filter filter, std::string& error,
            frontend::Renderer renderer = frontend::Renderer::cpu,
            const std::optional<WindowPlace>& place = std::nullopt);
  void close();

  // Conversion, scaling and hand-over of one frame: of the rows that changed since the last.
  // The overlay (none when empty) is drawn over the picture's top left corner, never into it.
  void present(const platform::render::Frame& frame, const OverlayImage& overlay = {});
  // The next present draws the whole window again (it was exposed or changed).
  void invalidate() { whole_ = true; }
  void toggle_fullscreen();
  void set_title(const char* title);
  bool fullscreen() const;
  bool is_open() const { return window_ != nullptr; }
  // The display server's connection was lost (the server ended): nothing is shown any more, and
  // the run should end.
  bool lost() const;
  // Whether the display server has sent events not taken yet (where that can be told cheaply:
  // on X; elsewhere false, and events are taken on their own rhythm).
  bool input_waiting() const;
  // Whether the graphics card scales the picture.
  bool accelerated() const { return gpu_ != nullptr; }
  // The card's renderer when it scales the picture, else why it does not (empty when it was not
  // asked for).
  const std::string& renderer_note() const { return gpu_ ? gpu_->description() : gpu_note_; }
  SDL_Window* window() const { return window_; }
  // Where the window is now, as a window (its place before it went fullscreen, while it is).
  WindowPlace place() const;
  // The time between two refreshes of the display the window is on; 0 when it is not known.
  uint64_t refresh_period_us() const;

 private:
  SDL_Window* window_ = nullptr;
  WindowPlace windowed_;  // the window's place before it went fullscreen
  frontend::Filter filter_ = frontend::Filter::sharp;
  frontend::Scaler scaler_;
  SDL_Surface* staging_ = nullptr;  // for a window whose pixels are not 32-bit XRGB
  int surface_w_ = 0, surface_h_ = 0;
  bool whole_ = true;
  int overlay_w_ = 0, overlay_h_ = 0;  // the box over the picture (0: none)
  bool whole_overlay_ = false;         // this present drew the clock: its box goes to the display
  std::vector<SDL_Rect> rects_;
  bool video_started_ = false;
  bool x11_ = false;  // the window is on an X server whose connection is watched
  // No window manager will make the window fullscreen: it is moved and sized to cover its
  // display instead (covering_ while it does).
  bool unmanaged_ = false;
  bool covering_ = false;
  void set_fullscreen(bool on);
  std::unique_ptr<GpuScaler> gpu_;
  std::string gpu_note_;
};

}  // namespace sdl_frontend
