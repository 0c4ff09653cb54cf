// The scale the window's frame is drawn at and, on X11, the window's size and place that go with
// it. On Wayland the compositor sizes the window in logical pixels and SDL gives it more physical
// ones (its pixel density); the frame is drawn at that density rounded up. On X11 windows are
// sized in the screen's pixels and the desktop only declares a scale (x11_scale_watch.hpp):
// the window is made that much larger, or as much larger as fits the usable area of its display,
// and the frame is drawn at that scale rounded up. A change of the declaration or of the usable
// area while the window is up is followed, in both directions.
//   WindowScale scale(window);  texture.fit(scale.frameScale());  scale.watchX11Changes();
//   ... each pass:  if (scale.followX11Changes()) texture.fit(scale.frameScale());
#pragma once

#include "x11_scale_watch.hpp"

#include <lumen/startup/window_geometry.hpp>

#include <SDL3/SDL.h>

#include <cstdint>
#include <optional>

namespace lumen::startup {

class WindowScale {
public:
    // After the window is created, hidden and 640 x 190, and before anything is drawn: on X11 it
    // takes the size and place for the declared scale at once.
    explicit WindowScale(SDL_Window* window);

    // The whole scale the window's frame is drawn at now.
    std::uint32_t frameScale() const;

    // Once the window's presentation exists (SDL may have re-created the X window for it): from
    // now on changes are followed.
    void watchX11Changes();

    // Each pass of the loop, on X11: after the server reported that the declaration or the work
    // area changed, the window takes its size and place for the scale chosen now. True when it
    // did (the frame is then to be fitted and drawn again).
    bool followX11Changes();

    // On X11, after the window went to another display, whose usable area may be another.
    bool followDisplayChange();

private:
    bool fitToDeclaredScale();

    SDL_Window* window_;
    std::optional<X11ScaleWatch> declared_;  // on X11 only
    double declaredScale_ = 1.0;
    float chosenScale_ = 1.0f;
};

}  // namespace lumen::startup
