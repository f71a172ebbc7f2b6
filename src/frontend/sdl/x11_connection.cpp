#include "frontend/sdl/x11_connection.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <cstdio>

// Xlib's types and constants only: its functions are looked up in the copy SDL loaded, so that
// the program needs no Xlib of its own where SDL draws some other way.
#if defined(SDL_VIDEO_DRIVER_X11) && __has_include(<X11/XKBlib.h>)
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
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
using InternAtom = Atom (*)(::Display*, const char*, Bool);
using GetWindowProperty = int (*)(::Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                  unsigned long*, unsigned long*, unsigned char**);
using Free = int (*)(void*);
using Sync = int (*)(::Display*, Bool);
using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using EventsQueued = int (*)(::Display*, int);

// The display of the window taken up last and its connection's socket, and the Xlib functions
// used on it beyond the error handlers, looked up once when it is taken up.
::Display* adopted = nullptr;
int adopted_fd = -1;
struct Functions {
  EventsQueued events_queued = nullptr;
  InternAtom intern = nullptr;
  GetWindowProperty get_property = nullptr;
  Free free = nullptr;
  Sync sync = nullptr;
  SetErrorHandler set_error_handler = nullptr;
};
Functions xlib_functions;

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

// Looks made while an error handler of ours is in place: a window that has gone answers with
// an error, which Xlib's own handler would end the process for.
std::atomic<bool> refused{false};
int on_error(::Display*, XErrorEvent*) {
  refused = true;
  return 0;
}

}  // namespace

bool adopt(SDL_Window* window) {
  adopted = nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return false;
  ::Display* display = info.info.x11.display;
  // The Xlib that opened the display: SDL's, loaded already (never loaded anew here).
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return false;
  const auto set_io_handler = look_up<SetIOErrorHandler>(xlib, "XSetIOErrorHandler");
  const auto set_exit_handler = look_up<SetIOErrorExitHandler>(xlib, "XSetIOErrorExitHandler");
  const auto set_controls = look_up<SetXlibControls>(xlib, "XkbSetXlibControls");
  lost = false;
  survives = set_exit_handler != nullptr;
  if (set_exit_handler) set_exit_handler(display, on_io_error_exit, nullptr);
  if (set_io_handler) set_io_handler(on_io_error);
  if (set_controls) set_controls(display, XkbLC_ForceLatin1Lookup, XkbLC_ForceLatin1Lookup);
  xlib_functions = Functions{look_up<EventsQueued>(xlib, "XEventsQueued"),
                             look_up<InternAtom>(xlib, "XInternAtom"),
                             look_up<GetWindowProperty>(xlib, "XGetWindowProperty"),
                             look_up<Free>(xlib, "XFree"),
                             look_up<Sync>(xlib, "XSync"),
                             look_up<SetErrorHandler>(xlib, "XSetErrorHandler")};
  adopted = display;
  adopted_fd = ConnectionNumber(display);
  dlclose(xlib);  // SDL's reference keeps it loaded
  return true;
}

bool connection_lost() { return lost.load(); }

bool input_waiting() {
  if (adopted == nullptr || lost) return false;
  const auto queued = xlib_functions.events_queued;
  if (queued && queued(adopted, QueuedAlready) > 0) return true;
  pollfd p{adopted_fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool managed() {
  ::Display* display = adopted;
  const Functions& x = xlib_functions;
  if (display == nullptr || lost || !x.intern || !x.get_property || !x.free || !x.sync ||
      !x.set_error_handler)
    return true;
  // A window manager names a window of its own on the root window, and names it again on that
  // window; one that has ended leaves the first behind, naming a window that is gone.
  const Atom check = x.intern(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  const auto named_by = [&](Window w) -> Window {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (x.get_property(display, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                       &data) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
      named = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data) x.free(data);
    return named;
  };
  const Window root = RootWindow(display, DefaultScreen(display));
  const Window wm = named_by(root);
  if (wm == None) return false;
  x.sync(display, False);
  refused = false;
  const XErrorHandler before = x.set_error_handler(on_error);
  const Window again = named_by(wm);
  x.sync(display, False);
  x.set_error_handler(before);
  return !refused && again == wm;
}

#else

bool adopt(SDL_Window*) { return false; }
bool connection_lost() { return false; }
bool managed() { return true; }
bool input_waiting() { return false; }

#endif

}  // namespace sdl_frontend::x11
