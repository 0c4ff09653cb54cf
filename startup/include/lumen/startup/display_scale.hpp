// How the window meets a screen's scale, decided from numbers alone (SDL reports them; see
// startup/src/window_scale.cpp). The frame is always drawn at a whole scale, the smallest that is
// at least the screen's: sharp where the screen's scale is whole, and reduced by the presentation
// (linear filtering) where it is fractional, such as 1.25 or 1.5. Scales of 1 and below, and
// numbers that are no scale at all (0, NaN), keep the 640 x 190 frame and window.
//   frameScaleFor(1.5f) == 2;  windowSizeFor(1.5f) == {960, 285}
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

}  // namespace lumen::startup
