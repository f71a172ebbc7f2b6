#include "frontend/sdl/x11_connection.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>

// Xlib's types and constants only: its functions are looked up in the copy SDL loaded, so that
// the program needs no Xlib of its own where SDL draws some other way.
#if defined(SDL_VIDEO_DRIVER_X11) && __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#define OLF_HAVE_XLIB 1
#endif

namespace sdl_frontend::x11 {

#ifdef OLF_HAVE_XLIB

namespace {

std::atomic<bool> lost{false};
std::atomic<bool> survives{false};

using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetIOErrorExitHandler = void (*)(::Display*, XIOErrorExitHandler, void*);
using SetXlibControls = unsigned int (*)(::Display*, unsigned int, unsigned int);

// Xlib calls this first when the connection fails. It is called again by whatever Xlib call
// meets the dead connection next; only the first tells.
int on_io_error(::Display*) {
  if (!lost.exchange(true) && !survives.load())
    std::fputs(
        "olf: the display connection was lost; this Xlib (older than 1.8) ends the program "
        "at once, and the captures under way are left unfinished\n",
        stderr);
  return 0;
}

// Then this, in place of Xlib's own, which would end the process: returning lets Xlib go on,
// every later call on the display returning at once.
void on_io_error_exit(::Display*, void*) {}

template <typename F>
F look_up(void* xlib, const char* name) {
  return reinterpret_cast<F>(dlsym(xlib, name));
}

}  // namespace

bool adopt(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return false;
  // The Xlib that opened the display: SDL's, loaded already (never loaded anew here).
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return false;
  const auto set_io_handler = look_up<SetIOErrorHandler>(xlib, "XSetIOErrorHandler");
  const auto set_exit_handler = look_up<SetIOErrorExitHandler>(xlib, "XSetIOErrorExitHandler");
  const auto set_controls = look_up<SetXlibControls>(xlib, "XkbSetXlibControls");
  ::Display* display = info.info.x11.display;
  lost = false;
  survives = set_exit_handler != nullptr;
  if (set_exit_handler) set_exit_handler(display, on_io_error_exit, nullptr);
  if (set_io_handler) set_io_handler(on_io_error);
  if (set_controls) set_controls(display, XkbLC_ForceLatin1Lookup, XkbLC_ForceLatin1Lookup);
  dlclose(xlib);  // SDL's reference keeps it loaded
  return true;
}

bool connection_lost() { return lost.load(); }

#else

bool adopt(SDL_Window*) { return false; }
bool connection_lost() { return false; }

#endif

}  // namespace sdl_frontend::x11
