// Whether anything draws decorations around a window of SDL's Wayland back end. SDL keeps its
// decoration objects to itself, so the answer comes from what SDL could have used: the
// compositor's xdg-decoration global (SDL then asks for server-side decorations) or libdecor
// (which SDL draws title bars with where the compositor offers none, unless its hint
// SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR says no).
//   if (waylandWindowUndecorated(window)) ...
#pragma once

#include <SDL3/SDL.h>

namespace lumen::startup {

// True only for a window of SDL's Wayland back end whose compositor offers no
// zxdg_decoration_manager_v1 while SDL may not use libdecor. False on X11, and whenever it cannot
// be told (the registry's round trip failed): the window then keeps today's behaviour.
bool waylandWindowUndecorated(SDL_Window* window);

}  // namespace lumen::startup
