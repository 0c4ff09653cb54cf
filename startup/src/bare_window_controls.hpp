// How a person moves and closes the window where nothing decorates it: on SDL's Wayland back end
// when the compositor offers no server-side decorations (GNOME's, weston) and libdecor draws no
// title bar either (leaveDecorationsToTheCompositor). There a press and drag anywhere in the
// window moves it, and a right click opens the compositor's window menu, whose Close is a close
// request like any other. A decorated window (X11, sway, KDE, libdecor brought back by the user)
// gets neither. Nothing is drawn: the frame's pixels stay the composed frame.
//   BareWindowControls controls(window);  // before SDL_ShowWindow
//   ... in the loop: controls.handle(event);
#pragma once

#include <SDL3/SDL.h>

namespace lumen::startup {

class BareWindowControls {
public:
    // After SDL_CreateWindow and before the window is shown, so that the pointer's first entry
    // already meets the hit test. Asks the compositor (one round trip) whether it decorates.
    explicit BareWindowControls(SDL_Window* window);

    // Whether the window is undecorated and handled here.
    bool active() const noexcept { return active_; }

    // A right button press in the window opens the compositor's window menu there; every other
    // event, and every event of a decorated window, is left alone.
    void handle(const SDL_Event& event) const;

private:
    SDL_Window* window_;
    bool active_ = false;
};

}  // namespace lumen::startup
