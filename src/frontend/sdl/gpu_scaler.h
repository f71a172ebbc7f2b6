// The window's picture scaled on the graphics card: an SDL renderer, synchronised to the display,
// takes the picture as 32-bit pixels in a streaming texture (only the rows that changed are
// converted and sent) and scales it into the 4:3 picture rectangle, the bars black.
//
// nearest and linear are one step with that filter. sharp is two: the picture upscaled by the
// largest whole factor on each axis (frontend::aspect::sharp_prescale) into a texture of the
// card's, pixel for pixel, then that texture filtered linearly to the rectangle, as the processor's
// sharp filter does.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/common/options.h"
#include "frontend/sdl/overlay.h"
#include "platform/render.h"

namespace sdl_frontend {

// Whether an OpenGL renderer string names a rasteriser that runs on the processor.
bool is_software_gl(const std::string& gl_renderer);

// Whether the machine has a graphics card that a program can draw with: a DRI device in
// dev/dri (card* or renderD*), or the NVIDIA driver's dev/nvidiactl. Where it has none, OpenGL
// can only be a software rasteriser, and it is not even loaded to find that out.
bool has_graphics_device(const std::filesystem::path& dev = "/dev");

class GpuScaler {
 public:
  GpuScaler() = default;
  GpuScaler(const GpuScaler&) = delete;
  GpuScaler& operator=(const GpuScaler&) = delete;
  ~GpuScaler() { close(); }

  // Makes an accelerated, display-synchronised renderer for window and draws one black picture
  // with it. False, with the reason, when none can be made, when it is SDL's own software
  // renderer, when drawing with it fails, or (unless software_gl is set) when its OpenGL is a
  // software rasteriser; nothing of it is left then.
  bool open(SDL_Window* window, bool software_gl, std::string& error);
  void close();
  bool is_open() const { return renderer_ != nullptr; }
  // The renderer and, for OpenGL, the card's own name of itself: "opengl, Mesa Intel(R) ...".
  const std::string& description() const { return description_; }

  // Sends the rows of frame that changed since the last call (all of them when whole is set)
  // and, when anything changed, draws the window anew and presents it. False, with the reason,
  // when the card fails: the window is then the caller's to draw.
  // overlay (none when empty) is drawn over the picture's top left corner.
  bool present(const platform::render::Frame& frame, frontend::Filter filter, bool whole,
               std::string& error, const OverlayImage& overlay = {});

 private:
  bool make_textures(int width, int height, std::string& error);
  bool draw(frontend::Filter filter, bool picture_changed, std::string& error,
            const OverlayImage& overlay);

  SDL_Renderer* renderer_ = nullptr;
  std::string description_;
  SDL_Texture* picture_ = nullptr;   // the picture, width x height, streaming
  SDL_Texture* upscaled_ = nullptr;  // sharp: the picture times whole factors, a render target
  SDL_Texture* overlay_ = nullptr;   // the clock, blended over the picture
  int overlay_w_ = 0, overlay_h_ = 0;
  bool overlay_shown_ = false;
  int width_ = 0, height_ = 0;  // the picture's
  int upscaled_w_ = 0, upscaled_h_ = 0;
  bool upscaled_stale_ = true;  // the upscaled texture does not show the picture as it is
  int output_w_ = 0, output_h_ = 0;

  // The picture as sent: its indices and palette, and its 32-bit pixels.
  std::vector<uint8_t> last_pixels_;
  std::array<platform::vga::Rgb6, 256> last_palette_{};
  std::vector<uint32_t> argb_;
  std::vector<uint8_t> row_changed_;
};

}  // namespace sdl_frontend
