// How the window sets SDL up around its own needs, kept out of the frame loop: which back ends SDL
// may probe, where SDL's own log lines go, which of SDL's input machinery the window does
// without, and what the process does when its display connection is lost. Only main.cpp uses
// this; the pure decision is in lumen/startup/driver_choice.hpp.
//   chooseVideoDrivers(); SDL_Init(...); endOnLostX11Connection(); ... if (int e = displayError(window)) ...
#pragma once

#include <SDL3/SDL.h>

#include <string>

namespace lumen::startup {

// Before SDL_Init. When no Wayland display can exist (see waylandDisplayCanExist), SDL is asked
// for every other back end it would try by default, in its own order, so that the Wayland client
// library is never loaded and never prints its complaint about a missing runtime directory. An
// explicit SDL_VIDEO_DRIVER is left alone, and so is every case where Wayland may be there.
void chooseVideoDrivers();

// Before SDL_Init. SDL's log lines are dropped, since the window's only output is its one error
// line; SDL_LOGGING in the environment (SDL's own switch for its log) brings them back.
void quietenSdlLog();

// Before SDL_Init. Input machinery of SDL's X11 back end that a window without text input or
// pointer use does not need, and pays for:
// - the input method, for which Xlib parses the locale's whole Compose table (thousands of lines;
//   a fifth of the window's start-up) and makes an input context for each window: SDL opens none
//   on X11 (SDL_VIDEO_X11_INPUT_METHOD, when the user has not set it); xkbcommon on Wayland, and
//   Xlib when the user asks for the input method, get the empty table in resources/Compose (a
//   user's XCOMPOSEFILE is kept);
// - XInput 2, which asks for every raw pointer motion on the whole screen, so that a mouse moved
//   anywhere would wake the window: SDL's core-event path is used instead (SDL_VIDEO_X11_XINPUT2,
//   when the user has not set it).
void skipUnusedX11Input();

// Before SDL_Init. SDL's Wayland back end is told not to draw title bars with libdecor where the
// compositor draws none (GNOME's, weston): libdecor's plugin is GTK 3's on common desktops, which
// starts GTK, cairo and pango inside the window and triples its start-up time and memory. Where
// the compositor offers server-side decorations SDL still asks for them; X11 never reads it. A
// user's SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=1 wins (a hint at normal priority). Without decorations
// the window is moved and closed through BareWindowControls.
void leaveDecorationsToTheCompositor();

// After SDL_Init. Input the window never reads is switched off in SDL's queue: a pointer resting
// on the window sends hundreds of motion events a second, and each one queued would end the
// loop's wait and could draw a frame the bar's position does not call for.
void ignoreUnreadInput();

// After the renderer is created. On X11 the server is asked to stop sending pointer motion over the
// window, which SDL selects and the window never reads: with the pointer resting on it, hundreds
// of wake-ups a second. Other back ends are left as they are (ignoreUnreadInput covers them).
void stopPointerMotion(SDL_Window* window);

// After SDL_Init: whether SDL runs on its X11 back end (XWayland included).
bool onX11();

// After SDL_Init: whether SDL runs on its Wayland back end.
bool onWayland();

// After SDL_Init. On X11 a lost connection is noticed inside Xlib, whose default is to print its
// own line and exit 1 from wherever it is. The window's line and status are written instead.
void endOnLostX11Connection();

// After SDL_Init, on Wayland: libwayland's own log lines are dropped (SDL_LOGGING keeps them), so
// that a failed connection still ends in the window's one error line.
void quietenWaylandLog();

// The errno with which the window's Wayland connection has failed (the compositor went away,
// a request could not be sent), or 0 while it works. SDL then only posts a quit event, which
// alone would read as the user's close request, or, inside some of its calls, retries for ever.
// 0 on X11, where endOnLostX11Connection has already ended the process.
int displayError(SDL_Window* window);

// The window's error message for a connection that failed with `error`: kDisplayLost, naming the
// descriptor limit when that is what was reached.
std::string displayLostMessage(int error);

}  // namespace lumen::startup
