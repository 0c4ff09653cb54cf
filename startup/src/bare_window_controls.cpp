#include "bare_window_controls.hpp"

#include "wayland_decorations.hpp"

namespace lumen::startup {

namespace {

// SDL 3.2's Wayland back end turns a left press on a draggable point into xdg_toplevel.move, and
// passes no button event on for it; the compositor then moves the window with the pointer.
SDL_HitTestResult dragAnywhere(SDL_Window*, const SDL_Point*, void*) { return SDL_HITTEST_DRAGGABLE; }

}  // namespace

BareWindowControls::BareWindowControls(SDL_Window* window) : window_(window) {
    active_ = waylandWindowUndecorated(window) && SDL_SetWindowHitTest(window, dragAnywhere, nullptr);
}

void BareWindowControls::handle(const SDL_Event& event) const {
    if (!active_ || event.type != SDL_EVENT_MOUSE_BUTTON_DOWN || event.button.button != SDL_BUTTON_RIGHT) return;
    if (event.button.windowID != SDL_GetWindowID(window_)) return;
    // The menu is the compositor's: its Close sends xdg_toplevel.close, which reaches the loop as
    // the quit event a decorated window's close button sends.
    SDL_ShowWindowSystemMenu(window_, static_cast<int>(event.button.x), static_cast<int>(event.button.y));
}

}  // namespace lumen::startup
