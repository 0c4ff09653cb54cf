// The window's terms with the display system, kept out of the frame loop: which back ends SDL may
// probe, what the process does when its display connection is lost, and where SDL's own log
// lines go. Only main.cpp uses this; the pure decision is in display_choice.hpp.
//   chooseVideoDrivers(); SDL_Init(...); endOnLostX11Connection(); ... if (displayLost(window)) ...
#pragma once

#include <SDL3/SDL.h>

namespace lumen::startup {

// Before SDL_Init. When no Wayland display can exist (see waylandDisplayCanExist), SDL is asked
// for every other back end it would try by default, in its own order, so that the Wayland client
// library is never loaded and never prints its complaint about a missing runtime directory. An
// explicit SDL_VIDEO_DRIVER is left alone, and so is every case where Wayland may be there.
void chooseVideoDrivers();

// Before SDL_Init. SDL's log lines are dropped, since the window's only output is its one error
// line; SDL_LOGGING in the environment (SDL's own switch for its log) brings them back.
void quietenSdlLog();

// After SDL_Init. On X11 a lost connection is noticed inside Xlib, whose default is to print its
// own line and exit 1 from wherever it is. The window's line and status are written instead.
void endOnLostX11Connection();

// True when the window's Wayland connection has failed (the compositor went away). SDL then only
// posts a quit event, which alone would read as the user's close request. False on X11, where
// endOnLostX11Connection has already ended the process.
bool displayLost(SDL_Window* window);

}  // namespace lumen::startup
