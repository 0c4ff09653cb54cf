#include "window_scale.hpp"

#include "sdl_setup.hpp"

#include <limits>

namespace lumen::startup {

namespace {

// The display's usable area (without panels and docks), or the whole display where the desktop
// says nothing of one; where SDL knows neither, an area nothing is too large for.
ScreenRect usableArea(SDL_Window* window) {
    const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    SDL_Rect bounds{};
    if (display != 0 && (SDL_GetDisplayUsableBounds(display, &bounds) || SDL_GetDisplayBounds(display, &bounds))) {
        return {bounds.x, bounds.y, bounds.w, bounds.h};
    }
    constexpr std::int32_t kLarge = std::numeric_limits<std::int32_t>::max() / 2;
    return {-kLarge / 2, -kLarge / 2, kLarge, kLarge};
}

}  // namespace

WindowScale::WindowScale(SDL_Window* window) : window_(window) {
    if (!onX11()) return;
    declared_.emplace(window);
    declaredScale_ = declared_->read();
    fitToDeclaredScale();
}

std::uint32_t WindowScale::frameScale() const {
    // On Wayland the display scale may include a content scale the compositor has already
    // applied to the window's logical size, so only the pixel density counts there.
    return frameScaleFor(declared_ ? chosenScale_ : SDL_GetWindowPixelDensity(window_));
}

void WindowScale::watchX11Changes() {
    if (declared_) declared_->watch();
}

bool WindowScale::followX11Changes() {
    if (!declared_ || !declared_->takeChange()) return false;
    declaredScale_ = declared_->read();
    return fitToDeclaredScale();
}

bool WindowScale::followDisplayChange() { return declared_ && fitToDeclaredScale(); }

bool WindowScale::fitToDeclaredScale() {
    const ScreenRect area = usableArea(window_);
    const float chosen = fittedScale(declaredScale_, area.width, area.height);
    const WindowSize size = windowSizeFor(chosen);
    ScreenRect now{};
    SDL_GetWindowPosition(window_, &now.x, &now.y);
    SDL_GetWindowSize(window_, &now.width, &now.height);
    const bool resized = now.width != size.width || now.height != size.height;
    const bool rescaled = frameScaleFor(chosen) != frameScaleFor(chosenScale_);
    chosenScale_ = chosen;
    if (resized) {
        const ScreenRect placed = placeWithin(now, size, area);
        // The place first: SDL resizes a window that is not resizable by moving it as well, to
        // the place it was last asked for, and that is to be the new one.
        SDL_SetWindowPosition(window_, placed.x, placed.y);
        SDL_SetWindowSize(window_, placed.width, placed.height);
    }
    return resized || rescaled;
}

}  // namespace lumen::startup
