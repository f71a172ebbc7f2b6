#include "frontend/sdl/gpu_scaler.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "frontend/common/letterbox.h"

namespace sdl_frontend {

namespace {

// glGetString and its GL_RENDERER, looked up at run time: the window's code links no GL of its own.
using GlGetString = const unsigned char* (*)(unsigned int);
constexpr unsigned int gl_renderer = 0x1F01;

// Rows of the picture sent in one piece when no more than this many unchanged rows lie between
// two changed ones: fewer calls, each a little larger.
constexpr size_t merge_gap_rows = 16;

std::string gl_renderer_name() {
  if (SDL_GL_GetCurrentContext() == nullptr) return {};
  const auto get_string = reinterpret_cast<GlGetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return {};
  const unsigned char* name = get_string(gl_renderer);
  return name ? std::string(reinterpret_cast<const char*>(name)) : std::string();
}

std::string sdl_error(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

uint32_t argb_of(platform::vga::Rgb6 c) {
  return 0xFF000000u | (uint32_t{platform::render::scale6to8(c.r)} << 16) |
         (uint32_t{platform::render::scale6to8(c.g)} << 8) | platform::render::scale6to8(c.b);
}

// Nearest: each window pixel shows the picture pixel under its centre, and a centre that falls
// exactly on the edge between two (at 1440 pixels for 320, every ninth) shows the later one, as
// the processor's scaler does. The card computes where a centre falls in floating point, a hair
// to either side of such an edge; so the picture is sampled a quarter of the smallest distance
// by which any other centre misses an edge (1 / (2 x the rectangle's size), in picture pixels)
// further on. The texture's extra column and row (see make_textures) take the last centres'
// coordinates, which then lie a little beyond the picture.
int copy_nearest(SDL_Renderer* renderer, SDL_Texture* texture, int width, int height,
                 const SDL_Rect& dst) {
  const auto tw = static_cast<float>(width + 1), th = static_cast<float>(height + 1);
  const float du = 1.0f / (4.0f * static_cast<float>(dst.w)) / tw;
  const float dv = 1.0f / (4.0f * static_cast<float>(dst.h)) / th;
  const float u1 = static_cast<float>(width) / tw + du, v1 = static_cast<float>(height) / th + dv;
  const auto x0 = static_cast<float>(dst.x), y0 = static_cast<float>(dst.y);
  const auto x1 = static_cast<float>(dst.x + dst.w), y1 = static_cast<float>(dst.y + dst.h);
  const SDL_Color white{255, 255, 255, 255};
  const SDL_Vertex corners[4] = {{{x0, y0}, white, {du, dv}},
                                 {{x1, y0}, white, {u1, dv}},
                                 {{x1, y1}, white, {u1, v1}},
                                 {{x0, y1}, white, {du, v1}}};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  return SDL_RenderGeometry(renderer, texture, corners, 4, order, 6);
}

}  // namespace

bool is_software_gl(const std::string& gl_renderer_text) {
  std::string lower(gl_renderer_text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "software"})
    if (lower.find(name) != std::string::npos) return true;
  return false;
}

bool has_graphics_device(const std::filesystem::path& dev) {
  std::error_code ec;
  if (std::filesystem::exists(dev / "nvidiactl", ec)) return true;
  for (std::filesystem::directory_iterator it(dev / "dri", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
  }
  return false;
}

bool GpuScaler::open(SDL_Window* window, bool software_gl, std::string& error) {
  close();
  renderer_ = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer_ == nullptr) {
    error = sdl_error("no accelerated renderer");
    return false;
  }
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_, &info) != 0) {
    error = sdl_error("the renderer does not describe itself");
    close();
    return false;
  }
  const std::string name = info.name ? info.name : "";
  // Asked for by name (SDL_RENDER_DRIVER), SDL's own renderer draws on the processor too, and
  // slower than the window's own scaler.
  if (name == "software" || (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
      (info.flags & SDL_RENDERER_TARGETTEXTURE) == 0) {
    error = "the renderer '" + name + "' is not an accelerated one with render targets";
    close();
    return false;
  }
  description_ = name;
  if (name.rfind("opengl", 0) == 0) {
    const std::string gl = gl_renderer_name();
    if (!gl.empty()) description_ += ", " + gl;
    if (!software_gl && is_software_gl(gl)) {
      error = "the graphics card is a software rasteriser (" + gl + ")";
      close();
      return false;
    }
  }
  // One black picture: a renderer that cannot even draw that is of no use.
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) {
    error = sdl_error("the renderer cannot draw");
    close();
    return false;
  }
  SDL_RenderPresent(renderer_);
  return true;
}

void GpuScaler::close() {
  if (overlay_) SDL_DestroyTexture(overlay_);
  overlay_ = nullptr;
  overlay_w_ = overlay_h_ = 0;
  if (upscaled_) SDL_DestroyTexture(upscaled_);
  if (picture_) SDL_DestroyTexture(picture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  upscaled_ = picture_ = nullptr;
  renderer_ = nullptr;
  width_ = height_ = upscaled_w_ = upscaled_h_ = output_w_ = output_h_ = 0;
  upscaled_stale_ = true;
  description_.clear();
}

// The picture's texture has a column and a row more than the picture, copies of its last: the
// card's linear filter then blends the last pixels with themselves, as the processor's does
// (which holds the edge), and nearest may sample a little beyond the last pixel.
bool GpuScaler::make_textures(int width, int height, std::string& error) {
  if (picture_) SDL_DestroyTexture(picture_);
  width_ = height_ = 0;
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               width + 1, height + 1);
  if (picture_ == nullptr || SDL_SetTextureBlendMode(picture_, SDL_BLENDMODE_NONE) != 0) {
    error = sdl_error("no texture for the picture");
    return false;
  }
  width_ = width;
  height_ = height;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  last_pixels_.assign(n, 0);
  argb_.assign(static_cast<size_t>(width + 1) * static_cast<size_t>(height + 1), 0);
  row_changed_.assign(static_cast<size_t>(height + 1), 0);
  upscaled_stale_ = true;
  return true;
}

bool GpuScaler::present(const platform::render::Frame& frame, frontend::Filter filter, bool whole,
                        std::string& error, const OverlayImage& overlay) {
  if (renderer_ == nullptr || frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height))
    return true;
  if (frame.width != width_ || frame.height != height_) {
    if (!make_textures(frame.width, frame.height, error)) return false;
    whole = true;
  }
  const size_t w = static_cast<size_t>(width_);
  const size_t h = static_cast<size_t>(height_);

  // The colours, and which of them changed since the last picture.
  std::array<uint32_t, 256> lut{};
  std::array<uint8_t, 256> is_new{};
  bool recoloured = false;
  for (size_t i = 0; i < 256; ++i) {
    const auto c = frame.palette[i];
    const auto l = last_palette_[i];
    lut[i] = argb_of(c);
    if (c.r != l.r || c.g != l.g || c.b != l.b) is_new[i] = 1, recoloured = true;
  }
  last_palette_ = frame.palette;

  // A row is converted again where its indices changed, or the colour of one of them.
  bool any = false;
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = frame.pixels.data() + y * w;
    uint8_t* last = last_pixels_.data() + y * w;
    bool changed = whole || std::memcmp(row, last, w) != 0;
    for (size_t x = 0; recoloured && !changed && x < w; ++x) changed = is_new[row[x]] != 0;
    row_changed_[y] = changed ? 1 : 0;
    if (!changed) continue;
    any = true;
    std::memcpy(last, row, w);
    uint32_t* out = argb_.data() + y * (w + 1);
    for (size_t x = 0; x < w; ++x) out[x] = lut[row[x]];
    out[w] = out[w - 1];
  }
  row_changed_[h] = row_changed_[h - 1];
  if (row_changed_[h])
    std::memcpy(argb_.data() + h * (w + 1), argb_.data() + (h - 1) * (w + 1), (w + 1) * 4);
  // The changed rows to the card, runs close together in one piece.
  for (size_t y = 0; y <= h;) {
    if (!row_changed_[y]) {
      ++y;
      continue;
    }
    size_t end = y + 1, gap = 0;
    for (size_t k = end; k <= h && gap <= merge_gap_rows; ++k) {
      if (row_changed_[k])
        end = k + 1, gap = 0;
      else
        ++gap;
    }
    const SDL_Rect rows{0, static_cast<int>(y), width_ + 1, static_cast<int>(end - y)};
    if (SDL_UpdateTexture(picture_, &rows, argb_.data() + y * (w + 1),
                          static_cast<int>((w + 1) * 4)) != 0) {
      error = sdl_error("the picture cannot be sent to the graphics card");
      return false;
    }
    y = end;
  }

  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) {
    error = sdl_error("the window's size is not known");
    return false;
  }
  if (ow != output_w_ || oh != output_h_) whole = true;
  output_w_ = ow;
  output_h_ = oh;
  // The window shows this picture already (and the clock over it, if any, is as it was).
  if (!any && !whole && overlay.empty() && !overlay_shown_) return true;
  return draw(filter, any, error, overlay);
}

bool GpuScaler::draw(frontend::Filter filter, bool picture_changed, std::string& error,
                     const OverlayImage& overlay) {
  const frontend::aspect::Rect r = frontend::aspect::picture_rect(output_w_, output_h_);
  SDL_Texture* source = picture_;
  const SDL_Rect picture{0, 0, width_, height_};
  const bool linear = filter == frontend::Filter::linear;
  if (SDL_SetTextureScaleMode(picture_, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest) != 0) {
    error = sdl_error("the picture's filter cannot be set");
    return false;
  }
  if (filter == frontend::Filter::sharp && r.w > 0 && r.h > 0) {
    const frontend::aspect::Factors f = frontend::aspect::sharp_prescale(width_, height_, r);
    const int uw = width_ * f.x, uh = height_ * f.y;
    if (upscaled_ == nullptr || uw != upscaled_w_ || uh != upscaled_h_) {
      if (upscaled_) SDL_DestroyTexture(upscaled_);
      upscaled_w_ = upscaled_h_ = 0;
      upscaled_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, uw, uh);
      if (upscaled_ == nullptr || SDL_SetTextureBlendMode(upscaled_, SDL_BLENDMODE_NONE) != 0 ||
          SDL_SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear) != 0) {
        error = sdl_error("no texture for the upscaled picture");
        return false;
      }
      upscaled_w_ = uw;
      upscaled_h_ = uh;
      upscaled_stale_ = true;
    }
    if (upscaled_stale_ || picture_changed) {
      // Every picture pixel f.x by f.y pixels of the texture, square-edged.
      if (SDL_SetRenderTarget(renderer_, upscaled_) != 0 ||
          SDL_RenderCopy(renderer_, picture_, &picture, nullptr) != 0 ||
          SDL_SetRenderTarget(renderer_, nullptr) != 0) {
        error = sdl_error("the picture cannot be upscaled");
        return false;
      }
      upscaled_stale_ = false;
    }
    source = upscaled_;
  }
  // The bars black, the picture in its rectangle.
  if (SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255) != 0 || SDL_RenderClear(renderer_) != 0) {
    error = sdl_error("the window cannot be cleared");
    return false;
  }
  if (r.w > 0 && r.h > 0) {
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    const int drawn =
        filter == frontend::Filter::nearest
            ? copy_nearest(renderer_, picture_, width_, height_, dst)
            : SDL_RenderCopy(renderer_, source, source == picture_ ? &picture : nullptr, &dst);
    if (drawn != 0) {
      error = sdl_error("the picture cannot be drawn");
      return false;
    }
  }
  overlay_shown_ = !overlay.empty();
  if (overlay_shown_ && r.w > 0 && r.h > 0) {
    if (overlay_ == nullptr || overlay_w_ != overlay.width || overlay_h_ != overlay.height) {
      if (overlay_) SDL_DestroyTexture(overlay_);
      overlay_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   overlay.width, overlay.height);
      overlay_w_ = overlay.width;
      overlay_h_ = overlay.height;
      if (overlay_ == nullptr || SDL_SetTextureBlendMode(overlay_, SDL_BLENDMODE_BLEND) != 0) {
        error = sdl_error("no texture for the clock");
        return false;
      }
    }
    const SDL_Rect at{r.x, r.y, std::min(overlay.width, r.w), std::min(overlay.height, r.h)};
    const SDL_Rect part{0, 0, at.w, at.h};
    if (SDL_UpdateTexture(overlay_, nullptr, overlay.argb.data(), overlay.width * 4) != 0 ||
        SDL_RenderCopy(renderer_, overlay_, &part, &at) != 0) {
      error = sdl_error("the clock cannot be drawn");
      return false;
    }
  }
  SDL_RenderPresent(renderer_);
  return true;
}

}  // namespace sdl_frontend
