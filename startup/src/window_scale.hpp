// The window's side of a screen's scale, as SDL reports it. On Wayland the compositor sizes the
// window in logical pixels and SDL gives it more physical ones (its pixel density); the frame is
// drawn at that density rounded up. On X11 windows are sized in the screen's pixels and the desktop
// only declares a scale (Xft.dpi 192, which SDL reports as the display's content scale 2.0): the
// window is made that much larger and the frame drawn at that scale rounded up.
//   SDL_CreateWindow(title, initialWindowSize().width, ...); texture.fit(frameScaleOf(window));
#pragma once

#include <lumen/startup/display_scale.hpp>

#include <SDL3/SDL.h>

#include <cstdint>

namespace lumen::startup {

// After SDL_Init, before the window exists: its size, 640 x 190 unless an X11 desktop declares a
// scale above 1.
WindowSize initialWindowSize();

// The whole scale the window's frame is drawn at now.
std::uint32_t frameScaleOf(SDL_Window* window);

// After SDL says the window's display scale changed: on X11 (a settings daemon announced another
// scale, or the window went to a screen with another one) the window takes the size for the new
// scale. Elsewhere the compositor keeps the window's size itself.
void followDeclaredScale(SDL_Window* window);

}  // namespace lumen::startup
