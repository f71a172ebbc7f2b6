// The window's connection to the X server, where SDL draws the window through Xlib. Elsewhere
// (Wayland, another of SDL's drivers, a system without Xlib) nothing here applies and nothing is
// done.
//
// Two things that SDL leaves to the program are seen to here:
// - A lost connection (the server ended or was killed) makes Xlib end the process where it
//   stands, in the middle of a video or a sound capture. Here the loss is noted instead and Xlib
//   is told to go on; the run ends at its next step, as an interrupted one does, with every
//   capture finished (connection_lost()).
// - SDL reads the text of a key's release (and, where there is no input method, of its press
//   too) with XLookupString and turns it into UTF-8 as if it were Latin-1. In a UTF-8 locale
//   Xlib hands it UTF-8 already: the text is converted twice (ü becomes "Ã¼"), and for a
//   character of two bytes (ü, é, α, я) the doubled text fills SDL's buffer without its
//   terminating zero, which SDL then reads past. The display is set to look keys up in Latin-1,
//   as SDL's conversion expects and as Xlib's own input method looks them up anyway; the text
//   of a key press from an input method stays the character typed.
#pragma once

#include <SDL.h>

namespace sdl_frontend::x11 {

// Takes up the connection of the window's display: both of the above. False where the window is
// not on X, or SDL's Xlib is not to be found loaded.
bool adopt(SDL_Window* window);

// Whether the connection taken up last has been lost; a lost display shows nothing more and
// gives no more events. (Where Xlib cannot go on after a loss, older than libX11 1.8, the loss is
// told on stderr and Xlib ends the program itself.)
bool connection_lost();

// Whether the server has sent something (a key, a change to the window) that is not taken yet:
// a look costs a system call, no round trip, so that it can be made at every wake-up, and the
// events taken only when there are some. False where the window is not on X (or the connection
// is lost).
bool input_waiting();

// Whether a window manager looks after the screen of the window taken up last (one that says so the
// way window managers do, on the root window, and is still there). Without one nobody acts on a
// request to go fullscreen: the window stays as it is while SDL lays the picture out for the whole
// screen. True where the window is not on X, where going fullscreen is SDL's to do.
bool managed();

}  // namespace sdl_frontend::x11
