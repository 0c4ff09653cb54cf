// The window's geometry at a screen's scale, decided from numbers alone (the window's side is
// startup/src/window_scale.cpp): the whole scale its frame is drawn at, its size, and its place. The frame is always drawn at a whole scale, the smallest that is
// at least the screen's: sharp where the screen's scale is whole, and reduced by the presentation
// (linear filtering) where it is fractional, such as 1.25 or 1.5. Scales of 1 and below, and
// numbers that are no scale at all (0, NaN), keep the 640 x 190 frame and window.
// On X11, where the window is sized in the screen's pixels, a declared scale too large for the
// screen is lowered until the window fits the screen's usable area, and the window is placed
// inside that area.
//   frameScaleFor(1.5f) == 2;  windowSizeFor(1.5f) == {960, 285};  fittedScale(3.0, 1280, 1024) == 2
#pragma once

#include <cstdint>

namespace lumen::startup {

// The whole scale to draw the frame at for a screen of `scale` physical pixels per logical
// pixel: the scale rounded up, from 1 to kMaxFrameScale.
std::uint32_t frameScaleFor(float scale) noexcept;

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// The window's size in screen pixels on a desktop that declares `scale` (X11, where windows are
// sized in the screen's pixels and a desktop at scale 2 makes its other windows twice as large):
// round(640 s) x round(190 s), halves rounded up, for a declared scale from 1 to kMaxFrameScale.
WindowSize windowSizeFor(float scale) noexcept;

// The largest scale, up to `declared` (taken as windowSizeFor takes it), at which the window
// (windowSizeFor) fits a usable area of usableWidth x usableHeight screen pixels; never below 1,
// even where a 640 x 190 window does not fit. A whole declared scale that fits is returned exactly.
//   fittedScale(3.0, 1280, 1024) == 2.0f (1280 x 380);  fittedScale(3.0, 1000, 800) == 1.5625f
float fittedScale(double declared, std::int32_t usableWidth, std::int32_t usableHeight) noexcept;

// A rectangle of the screen, in its pixels: top-left corner, then size.
struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Where a window that is now at `window` goes when it takes the size `size`: its centre stays
// (rounded towards the top left), then the window moves the least that puts it inside `area`
// (the usable bounds). Where it is wider or taller than `area`, its left or top edge is the
// area's.
//   placeWithin({192, 289, 640, 190}, {1280, 380}, {0, 0, 1024, 768}) == {0, 194, 1280, 380}
ScreenRect placeWithin(const ScreenRect& window, WindowSize size, const ScreenRect& area) noexcept;

}  // namespace lumen::startup
