// The window's picture as the display server holds it, read back from the X server, against the
// processor's scaler: the graphics card's path (forced onto the software rasteriser that Xvfb
// has) must show what the processor's shows, and the automatic choice must turn that rasteriser
// down. The pictures are real moments of a headless run: the countdown in text mode and the
// frame loop in graphics. Run under Xvfb by tests/window/gpu_test.sh (OLF_WINDOW_TESTS set);
// skipped elsewhere.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "frontend/common/letterbox.h"
#include "frontend/common/options.h"
#include "frontend/common/scaler.h"
#include "frontend/headless/headless.h"
#include "frontend/sdl/display.h"
#include "frontend/sdl/gpu_scaler.h"
#include "platform/render.h"

// Xlib last: its macros (Status, Bool, None...) would otherwise reach the other headers.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using frontend::Filter;
using frontend::Renderer;
using platform::render::Frame;
namespace aspect = frontend::aspect;

bool window_tests() {
  const char* on = std::getenv("OLF_WINDOW_TESTS");
  return on && *on;
}

// A snapshot read back into a frame: its indices and its palette (6-bit again).
bool read_frame(const fs::path& file, Frame& f) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return false;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  std::vector<uint8_t> indices(PNG_IMAGE_SIZE(image));
  std::vector<uint8_t> map(PNG_IMAGE_COLORMAP_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, indices.data(), 0, map.data())) return false;
  f.width = static_cast<int>(image.width);
  f.height = static_cast<int>(image.height);
  f.text = f.width == platform::render::text_width;
  f.pixels = std::move(indices);
  f.palette = {};
  const auto six = [](uint8_t v) { return static_cast<uint8_t>((v * 63 + 127) / 255); };
  for (size_t i = 0; i < image.colormap_entries && i < 256; ++i)
    f.palette[i] = {six(map[3 * i]), six(map[3 * i + 1]), six(map[3 * i + 2])};
  return true;
}

int ignore_x_errors(::Display*, XErrorEvent*) { return 0; }

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB
};

// What the X server shows in the window, once it is mapped.
Picture window_picture(SDL_Window* window) {
  Picture p;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return p;
  ::Display* d = info.info.x11.display;
  const ::Window xw = info.info.x11.window;
  XWindowAttributes a{};
  fixtures::eventually([&] {
    SDL_PumpEvents();
    XSync(d, False);
    return XGetWindowAttributes(d, xw, &a) && a.map_state == IsViewable;
  });
  const auto previous = XSetErrorHandler(ignore_x_errors);
  XImage* image = XGetImage(d, xw, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  XSetErrorHandler(previous);
  if (image == nullptr) return p;
  p.w = a.width, p.h = a.height;
  p.rgb.resize(static_cast<size_t>(p.w) * static_cast<size_t>(p.h));
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      p.rgb[static_cast<size_t>(y * p.w + x)] =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
  XDestroyImage(image);
  return p;
}

// What the processor's path draws for frame in a window of w x h: black bars, the picture
// scaled into its rectangle.
Picture expected_picture(const Frame& frame, Filter filter, int w, int h) {
  Picture p;
  p.w = w, p.h = h;
  std::vector<uint32_t> argb(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  const frontend::aspect::Rect r = frontend::aspect::picture_rect(w, h);
  frontend::Scaler scaler;
  scaler.scale(frame, filter, argb.data() + static_cast<size_t>(r.y * w + r.x), r.w, r.h,
               static_cast<size_t>(w));
  p.rgb.resize(argb.size());
  std::transform(argb.begin(), argb.end(), p.rgb.begin(), [](uint32_t c) { return c & 0xFFFFFF; });
  return p;
}

struct Difference {
  int largest = 0;          // the largest difference of one colour component
  long pixels = 0;          // pixels that differ at all
  long lit_bar_pixels = 0;  // pixels outside the picture's rectangle that are not black
};

Difference compare(const Picture& got, const Picture& want) {
  Difference d;
  const frontend::aspect::Rect r = frontend::aspect::picture_rect(want.w, want.h);
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x) {
      const uint32_t a = got.rgb[static_cast<size_t>(y * want.w + x)];
      const uint32_t b = want.rgb[static_cast<size_t>(y * want.w + x)];
      const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
      if (!inside && a != 0) ++d.lit_bar_pixels;
      if (a == b) continue;
      ++d.pixels;
      for (int shift : {0, 8, 16}) {
        const int ca = static_cast<int>((a >> shift) & 0xFF),
                  cb = static_cast<int>((b >> shift) & 0xFF);
        d.largest = std::max(d.largest, std::abs(ca - cb));
      }
    }
  return d;
}

// The card's linear filter weighs the two pixels it blends in its own steps and rounds its own
// way, where the processor's weights are 256ths and its blends truncate, across and then down:
// a component may differ by a few levels where pixels blend (llvmpipe: at most 2), never more. A
// misplaced edge or a wrong whole-number step differs by tens to hundreds of levels at every edge
// of the picture.
constexpr int blend_tolerance = 3;

const char* filter_name(Filter f) {
  return f == Filter::sharp ? "sharp" : f == Filter::nearest ? "nearest" : "linear";
}

class GpuWindow : public ::testing::Test {
 protected:
  // countdown at 5 and 6 s, the frame loop at 40 and 40.5 s
  static void SetUpTestSuite() {
    if (!window_tests()) return;
    dir_ = fs::temp_directory_path() / ("olf-gpu-window-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    frontend::Options o;
    o.headless = true;
    o.data_dir = OLF_DATA_DIR;
    const double times[] = {5.0, 6.0, 40.0, 40.5};
    for (double t : times)
      o.snapshots.push_back(
          {static_cast<uint64_t>(t * 1e6), dir_ / ("at_" + std::to_string(t) + ".png")});
    o.until_us = 40'600'000;
    ::testing::internal::CaptureStderr();
    const int code = headless::run(o);
    ::testing::internal::GetCapturedStderr();
    frames_ok_ = code == 0;
    frames_.resize(4);
    for (size_t i = 0; i < 4; ++i)
      frames_ok_ = frames_ok_ && read_frame(o.snapshots[i].file, frames_[i]);
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!window_tests()) GTEST_SKIP() << "runs under Xvfb by tests/window/gpu_test.sh";
    ASSERT_TRUE(frames_ok_) << "the headless run for the pictures failed";
    ASSERT_TRUE(frames_[0].text && !frames_[2].text);
  }
  void TearDown() override { SDL_Quit(); }

  // Sizes the window, draws frame whole and reads the window back.
  static Picture show(sdl_frontend::Display& display, const Frame& frame, int w, int h,
                      bool whole = true) {
    SDL_SetWindowPosition(display.window(), 0, 0);  // whole on the screen, to be read back
    SDL_SetWindowSize(display.window(), w, h);
    fixtures::eventually([&] {
      SDL_PumpEvents();
      int cw = 0, ch = 0;
      SDL_GetWindowSize(display.window(), &cw, &ch);
      return cw == w && ch == h;
    });
    if (whole) {
      // On a card the window's buffers hold anything after a resize or a swap: white here,
      // which a redraw must not leave in the bars.
      if (SDL_Renderer* r = display.accelerated() ? SDL_GetRenderer(display.window()) : nullptr)
        for (int i = 0; i < 2; ++i) {
          SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
          SDL_RenderClear(r);
          SDL_RenderPresent(r);
        }
      display.invalidate();
    }
    display.present(frame);
    return window_picture(display.window());
  }

  static inline fs::path dir_;
  static inline std::vector<Frame> frames_;
  static inline bool frames_ok_ = false;
};

TEST_F(GpuWindow, TheAutomaticChoiceTurnsDownASoftwareRasteriser) {
  struct Case {
    Renderer renderer;
    const char* render_driver;  // SDL_RENDER_DRIVER, "" for SDL's choice
    bool accelerated;
    const char* note;  // in what the display says of its renderer
  };
  const Case cases[] = {
      // Turned down for its software rasteriser, or before that for want of a graphics device.
      {Renderer::automatic, "", false, ""},
      {Renderer::gpu, "", true, "llvmpipe"},
      {Renderer::cpu, "", false, ""},
      {Renderer::gpu, "software", false, "'software'"},  // SDL's own renderer: never the card's
  };
  for (const Case& c : cases) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, c.render_driver);
    sdl_frontend::Display display;
    std::string error;
    ASSERT_TRUE(display.open(false, Filter::sharp, error, c.renderer)) << error;
    EXPECT_EQ(display.accelerated(), c.accelerated)
        << c.render_driver << " " << display.renderer_note();
    EXPECT_NE(display.renderer_note().find(c.note), std::string::npos)
        << static_cast<int>(c.renderer) << " " << c.render_driver << ": "
        << display.renderer_note();
    // Either way the window shows the picture.
    const Picture got = show(display, frames_[2], 960, 720);
    const Difference d = compare(got, expected_picture(frames_[2], Filter::sharp, 960, 720));
    EXPECT_EQ(display.accelerated(), c.accelerated) << display.renderer_note();
    EXPECT_LE(d.largest, c.accelerated ? blend_tolerance : 0) << display.renderer_note();
    display.close();
  }
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "");
}

// Every filter at sizes where the picture fills the window, has bars left and right, and bars
// above and below with whole-number steps of 1 to 4; both paths against the processor's scaler.
TEST_F(GpuWindow, BothPathsShowTheProcessorsScaledPictureWithBlackBars) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{960, 720}, {1100, 700}, {1280, 1000}};
  for (const Renderer renderer : {Renderer::gpu, Renderer::cpu}) {
    for (const Filter filter : {Filter::sharp, Filter::nearest, Filter::linear}) {
      sdl_frontend::Display display;
      std::string error;
      ASSERT_TRUE(display.open(false, filter, error, renderer)) << error;
      ASSERT_EQ(display.accelerated(), renderer == Renderer::gpu) << display.renderer_note();
      for (const Size z : sizes)
        for (const size_t f : {size_t{0}, size_t{2}}) {
          const Picture got = show(display, frames_[f], z.w, z.h);
          // A card that failed would have handed the window to the processor.
          ASSERT_EQ(display.accelerated(), renderer == Renderer::gpu) << display.renderer_note();
          ASSERT_EQ(got.w, z.w);
          ASSERT_EQ(got.h, z.h);
          const Difference d = compare(got, expected_picture(frames_[f], filter, z.w, z.h));
          const int allowed =
              renderer == Renderer::cpu || filter == Filter::nearest ? 0 : blend_tolerance;
          EXPECT_LE(d.largest, allowed)
              << (renderer == Renderer::gpu ? "card" : "processor") << ", " << filter_name(filter)
              << ", " << (frames_[f].text ? "text" : "graphics") << " in " << z.w << "x" << z.h
              << ": " << d.pixels << " pixels differ";
          EXPECT_EQ(d.lit_bar_pixels, 0) << filter_name(filter) << " in " << z.w << "x" << z.h;
        }
      display.close();
    }
  }
}

// The card's texture holds only what was sent: a run of pictures drawn one after the other (a
// digit of the countdown changed, the stars moved and the palette cycled, a change of mode, a
// colour alone changed) shows each as drawing it whole would.
TEST_F(GpuWindow, OnlyTheChangedRowsSentStillShowTheWholePicture) {
  for (const Filter filter : {Filter::sharp, Filter::nearest, Filter::linear}) {
    sdl_frontend::Display display;
    std::string error;
    ASSERT_TRUE(display.open(false, filter, error, Renderer::gpu)) << error;
    ASSERT_TRUE(display.accelerated()) << display.renderer_note();
    show(display, frames_[0], 1100, 700);
    Frame recoloured = frames_[3];
    for (size_t i = 0; i < 256; ++i) recoloured.palette[i].g ^= 7;  // every colour, no index
    const std::pair<const char*, const Frame*> steps[] = {{"the next second", &frames_[1]},
                                                          {"to graphics", &frames_[2]},
                                                          {"half a second on", &frames_[3]},
                                                          {"recoloured", &recoloured},
                                                          {"to text", &frames_[0]}};
    for (const auto& [what, step] : steps) {
      const Picture got = show(display, *step, 1100, 700, false);
      ASSERT_TRUE(display.accelerated()) << display.renderer_note();
      const Difference d = compare(got, expected_picture(*step, filter, 1100, 700));
      EXPECT_LE(d.largest, filter == Filter::nearest ? 0 : blend_tolerance)
          << filter_name(filter) << ", " << what << ": " << d.pixels << " pixels differ";
    }
    display.close();
  }
}

// The card's own check, whatever devices the machine has: Xvfb's llvmpipe is turned down unless
// a software rasteriser is allowed, and nothing of the renderer is left on the window.
TEST_F(GpuWindow, ASoftwareRasteriserIsTurnedDownUnlessAllowed) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("OLF", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  sdl_frontend::GpuScaler card;
  std::string why;
  EXPECT_FALSE(card.open(window, false, why));
  EXPECT_NE(why.find("software rasteriser (llvmpipe"), std::string::npos) << why;
  EXPECT_FALSE(card.is_open());
  EXPECT_EQ(SDL_GetRenderer(window), nullptr);
  EXPECT_TRUE(card.open(window, true, why)) << why;
  EXPECT_NE(card.description().find("llvmpipe"), std::string::npos) << card.description();
  card.close();
  SDL_DestroyWindow(window);
}

TEST(GraphicsCardTest, ADeviceToDrawWithIsFoundInDev) {
  const fs::path dev = fs::temp_directory_path() / ("olf-dev-" + std::to_string(::getpid()));
  struct Case {
    std::vector<const char*> files;
    bool found;
  };
  const Case cases[] = {{{}, false},
                        {{"dri/by-path/pci-0000:00:02.0-card"}, false},
                        {{"dri/renderD128"}, true},
                        {{"dri/card0"}, true},
                        {{"nvidiactl"}, true},
                        {{"null", "fb0"}, false}};
  for (const Case& c : cases) {
    fs::remove_all(dev);
    fs::create_directories(dev);
    std::string shown;
    for (const char* f : c.files) {
      fs::create_directories((dev / f).parent_path());
      std::ofstream(dev / f).put('\0');
      shown += std::string(f) + " ";
    }
    EXPECT_EQ(sdl_frontend::has_graphics_device(dev), c.found) << shown;
  }
  fs::remove_all(dev);
  EXPECT_FALSE(sdl_frontend::has_graphics_device(dev));  // no such folder
}

TEST(SoftwareGlTest, TheSoftwareRasterisersAreKnownByName) {
  struct Case {
    const char* gl_renderer;
    bool software;
  };
  const Case cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                        {"softpipe", true},
                        {"Mesa X11 swrast", true},
                        {"Software Rasterizer", true},
                        {"zink (llvmpipe)", true},
                        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
                        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
                        {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(sdl_frontend::is_software_gl(c.gl_renderer), c.software) << c.gl_renderer;
}

}  // namespace
