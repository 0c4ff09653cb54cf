#include "window_scale.hpp"

#include "display_session.hpp"

namespace lumen::startup {

WindowSize initialWindowSize() {
    // SDL reads the desktop's scale once, when it connects (GDK_SCALE, Xft.dpi, the settings
    // daemon, or its own SDL_VIDEO_X11_SCALING_FACTOR), and reports it for every display.
    return windowSizeFor(onX11() ? SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay()) : 1.0f);
}

std::uint32_t frameScaleOf(SDL_Window* window) {
    // On X11 the pixel density is 1 and the display scale is the declared one; on Wayland the
    // display scale may include a content scale the compositor has already applied to the
    // window's logical size, so only the density counts there.
    return frameScaleFor(onX11() ? SDL_GetWindowDisplayScale(window) : SDL_GetWindowPixelDensity(window));
}

void followDeclaredScale(SDL_Window* window) {
    if (!onX11()) return;
    const WindowSize size = windowSizeFor(SDL_GetWindowDisplayScale(window));
    int width = 0;
    int height = 0;
    if (SDL_GetWindowSize(window, &width, &height) && (width != size.width || height != size.height)) {
        SDL_SetWindowSize(window, size.width, size.height);
    }
}

}  // namespace lumen::startup
