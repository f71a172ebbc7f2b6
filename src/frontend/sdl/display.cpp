#include "frontend/sdl/display.h"

#include <cstdio>
#include <cstring>

#include "frontend/common/letterbox.h"
#include "frontend/sdl/x11_connection.h"

namespace sdl_frontend {

namespace {

bool is_xrgb32(const SDL_Surface* s) {
  const SDL_PixelFormat* f = s->format;
  return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0x00FF00 &&
         f->Bmask == 0x0000FF;
}

// Keeps a renderer whose display server has gone from ever being torn down (not even by the
// destructors that run as the process exits): held where no destructor reaches it.
void keep_to_the_end(std::unique_ptr<GpuScaler> gpu) {
  static auto* kept = new std::vector<std::unique_ptr<GpuScaler>>;
  kept->push_back(std::move(gpu));
}

}  // namespace

Display::~Display() { close(); }

bool Display::open(bool fullscreen, frontend::Filter filter, std::string& error,
                   frontend::Renderer renderer, const std::optional<WindowPlace>& place) {
  filter_ = filter;
  gpu_note_.clear();
  // On the processor's path the window's pixels are written directly, never through a GL
  // texture (which, without a graphics card, costs more than the scaling itself).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return false;
  }
  video_started_ = true;
  // Without a display SDL falls back on a driver that draws into memory: nobody would see the
  // window. Only a user who asks for such a driver by name gets it.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !(asked && *asked)) {
    error = "no display to show it on";
    close();
    return false;
  }
  // Where it was last, if that is still on a display; else centred at the usual size.
  std::vector<SDL_Rect> displays;
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i)
    if (SDL_Rect r{}; SDL_GetDisplayBounds(i, &r) == 0) displays.push_back(r);
  const bool placed = place && fits(*place, displays);
  windowed_ = placed ? *place
                     : WindowPlace{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   frontend::aspect::default_window_w,
                                   frontend::aspect::default_window_h, false};
  windowed_.fullscreen = false;
  // Every window is made hidden, to be shown once it is fullscreen if asked: how it goes
  // fullscreen depends on whether a window manager is there, known only once it exists.
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  const bool go_fullscreen = fullscreen || (placed && place->fullscreen);
  const auto show = [&] {
    SDL_SetWindowMinimumSize(window_, 320, 240);
    x11_ = x11::adopt(window_);
    unmanaged_ = x11_ && !x11::managed();
    covering_ = false;
    windowed_ = this->place();  // where SDL put it (centred: on which display, at which point)
    if (go_fullscreen) set_fullscreen(true);
    SDL_ShowWindow(window_);
    SDL_StartTextInput();
  };
  if (renderer == frontend::Renderer::automatic && !has_graphics_device()) {
    gpu_note_ = "no graphics card (no /dev/dri/card* or renderD*, no /dev/nvidiactl)";
  } else if (renderer != frontend::Renderer::cpu) {
    // The card is tried on a window not yet shown: one it turns down is put away unseen, and
    // the processor's path gets a window of its own, as it always has.
    window_ = SDL_CreateWindow("OLF", windowed_.x, windowed_.y, windowed_.w, windowed_.h, flags);
    if (window_ == nullptr) {
      gpu_note_ = SDL_GetError();
    } else {
      gpu_ = std::make_unique<GpuScaler>();
      if (gpu_->open(window_, renderer == frontend::Renderer::gpu, gpu_note_)) {
        show();
        whole_ = true;
        return true;
      }
      gpu_.reset();
      SDL_DestroyWindow(window_);
      window_ = nullptr;
    }
  }
  window_ = SDL_CreateWindow("OLF", windowed_.x, windowed_.y, windowed_.w, windowed_.h, flags);
  if (window_ == nullptr) {
    error = SDL_GetError();
    close();
    return false;
  }
  show();
  if (SDL_GetWindowSurface(window_) == nullptr) {
    error = SDL_GetError();
    close();
    return false;
  }
  return true;
}

bool Display::lost() const { return x11_ && x11::connection_lost(); }

bool Display::input_waiting() const { return x11_ && window_ != nullptr && x11::input_waiting(); }

void Display::set_title(const char* title) {
  if (window_ && !lost()) SDL_SetWindowTitle(window_, title);
}

void Display::close() {
  if (lost()) {
    // The display server has gone: SDL's teardown would wait for it for ever (for the window to
    // be unmapped), so the window, its renderer and SDL's video stay as they are, with the
    // process's end to take them.
    if (gpu_) keep_to_the_end(std::move(gpu_));
    window_ = nullptr;
    video_started_ = false;
  }
  gpu_.reset();  // the renderer before its window
  if (staging_) SDL_FreeSurface(staging_);
  staging_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
  x11_ = false;
  unmanaged_ = covering_ = false;
  surface_w_ = surface_h_ = 0;
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

void Display::present(const platform::render::Frame& frame, const OverlayImage& overlay) {
  if (window_ == nullptr || lost()) return;
  // An overlay taken away, or made smaller, leaves the picture it covered to be drawn again.
  if (overlay.width != overlay_w_ || overlay.height != overlay_h_) whole_ = true;
  overlay_w_ = overlay.width;
  overlay_h_ = overlay.height;
  if (gpu_) {
    std::string why;
    if (gpu_->present(frame, filter_, whole_, why, overlay)) {
      whole_ = false;
      return;
    }
    // The card let us down: the processor draws from here on, into the same window.
    std::fprintf(stderr,
                 "olf: the graphics card failed (%s); the picture is drawn on the processor\n",
                 why.c_str());
    gpu_.reset();
    gpu_note_ = why;
    surface_w_ = surface_h_ = 0;
    whole_ = true;
  }
  SDL_Surface* s = SDL_GetWindowSurface(window_);  // a new one after the window changed size
  if (s == nullptr) return;
  const frontend::aspect::Rect r = frontend::aspect::picture_rect(s->w, s->h);
  if (r.w <= 0 || r.h <= 0) return;
  bool whole = whole_;
  if (s->w != surface_w_ || s->h != surface_h_) {
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));  // the bars
    surface_w_ = s->w;
    surface_h_ = s->h;
    whole = true;
  }
  const std::vector<frontend::RowSpan>* bands = nullptr;
  if (is_xrgb32(s)) {
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    auto* base = static_cast<uint8_t*>(s->pixels) +
                 static_cast<size_t>(r.y) * static_cast<size_t>(s->pitch) +
                 static_cast<size_t>(r.x) * 4;
    bands = &scaler_.scale(frame, filter_, reinterpret_cast<uint32_t*>(base), r.w, r.h,
                           static_cast<size_t>(s->pitch) / 4, whole);
    // The clock over it; the scaler draws again only what changed beneath it, so it is drawn
    // over the picture anew each time, and the picture under it once it goes.
    if (!overlay.empty()) {
      blend_overlay(overlay, reinterpret_cast<uint32_t*>(base), static_cast<size_t>(s->pitch) / 4,
                    r.w, r.h);
      whole_overlay_ = true;
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  } else {
    if (staging_ == nullptr || staging_->w != r.w || staging_->h != r.h) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ = SDL_CreateRGBSurfaceWithFormat(0, r.w, r.h, 32, SDL_PIXELFORMAT_ARGB8888);
      if (staging_ == nullptr) return;
      whole = true;
    }
    bands = &scaler_.scale(frame, filter_, static_cast<uint32_t*>(staging_->pixels), r.w, r.h,
                           static_cast<size_t>(staging_->pitch) / 4, whole);
    if (!overlay.empty())
      blend_overlay(overlay, static_cast<uint32_t*>(staging_->pixels),
                    static_cast<size_t>(staging_->pitch) / 4, r.w, r.h);
    SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_BlitSurface(staging_, nullptr, s, &dst);
  }
  whole_ = false;
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else if (!bands->empty() || whole_overlay_) {
    // Only the rows that changed go to the display server, and the clock's box; of a band
    // under the box, only what lies beside or below it (the box goes whole).
    rects_.clear();
    const int ow = whole_overlay_ ? std::min(overlay.width, r.w) : 0;
    const int oh = whole_overlay_ ? std::min(overlay.height, r.h) : 0;
    for (const frontend::RowSpan& b : *bands) {
      if (b.first >= oh || b.left >= ow) {
        rects_.push_back(SDL_Rect{r.x + b.left, r.y + b.first, b.right - b.left, b.last - b.first});
        continue;
      }
      if (b.right > ow)
        rects_.push_back(
            SDL_Rect{r.x + ow, r.y + b.first, b.right - ow, std::min(b.last, oh) - b.first});
      if (b.last > oh)
        rects_.push_back(SDL_Rect{r.x + b.left, r.y + oh, b.right - b.left, b.last - oh});
    }
    if (whole_overlay_) rects_.push_back(SDL_Rect{r.x, r.y, ow, oh});
    SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
  }
  whole_overlay_ = false;
}

void Display::toggle_fullscreen() {
  if (window_ == nullptr || lost()) return;
  if (!fullscreen()) windowed_ = place();
  set_fullscreen(!fullscreen());
}

void Display::set_fullscreen(bool on) {
  whole_ = true;
  if (!unmanaged_) {
    SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    return;
  }
  // Without a window manager the server does as it is asked at once: the window covers its
  // display, and comes back to where it was; the picture follows the size the server reports.
  SDL_Rect bounds{};
  const int index = SDL_GetWindowDisplayIndex(window_);
  if (on && (index < 0 || SDL_GetDisplayBounds(index, &bounds) != 0)) return;
  const SDL_Rect to = on ? bounds : SDL_Rect{windowed_.x, windowed_.y, windowed_.w, windowed_.h};
  SDL_SetWindowSize(window_, to.w, to.h);
  SDL_SetWindowPosition(window_, to.x, to.y);
  covering_ = on;
}

uint64_t Display::refresh_period_us() const {
  if (window_ == nullptr) return 0;
  SDL_DisplayMode mode{};
  const int index = SDL_GetWindowDisplayIndex(window_);
  if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0 || mode.refresh_rate <= 0) return 0;
  return static_cast<uint64_t>(1000000 / mode.refresh_rate);
}

WindowPlace Display::place() const {
  if (window_ == nullptr) return windowed_;
  if (fullscreen()) {
    WindowPlace p = windowed_;
    p.fullscreen = true;
    return p;
  }
  WindowPlace p;
  SDL_GetWindowPosition(window_, &p.x, &p.y);
  SDL_GetWindowSize(window_, &p.w, &p.h);
  return p;
}

bool Display::fullscreen() const {
  return window_ != nullptr &&
         (covering_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0);
}

}  // namespace sdl_frontend
