// The window's connection to the X server, where SDL draws the window through Xlib. Elsewhere
// (Wayland, another of SDL's drivers, a system without Xlib) nothing here applies and nothing is
// done.
//
// Two things that SDL leaves to the program are seen to here:
// - A lost connection (the server ended or was killed) makes Xlib end the process where it
//   stands, in the middle of a video or a sound capture. Here the loss is noted instead and Xlib
//   is told to go on; the run ends at its next step, as an interrupted one does, with every
//   capture finished (connection_lost()).
// - SDL reads the text of a key's release with XLookupString and turns it into UTF-8 as if it
//   were Latin-1. In a UTF-8 locale Xlib hands it UTF-8 already: the text is converted twice,
//   and for a character of two bytes (ü, é, α, я) the doubled text fills SDL's buffer without
//   its terminating zero, which SDL then reads past. The display is set to look keys up in
//   Latin-1, as SDL's conversion expects and as Xlib's own input method looks them up anyway;
//   the text of a key press, from the input method, stays the character typed.
#pragma once

#include <SDL.h>

namespace sdl_frontend::x11 {

// Takes up the connection of the window's display: both of the above. False where the window is
// not on X, or Xlib is not the one SDL loaded.
bool adopt(SDL_Window* window);

// Whether the connection taken up last has been lost; a lost display shows nothing more and
// gives no more events.
bool connection_lost();

// Whether Xlib can go on after a loss (libX11 1.8 and later). Where it cannot, a loss is told on
// stderr and Xlib ends the program itself.
bool survives_loss();

}  // namespace sdl_frontend::x11
