// The scale the frame is drawn at, and the size of an X11 window, for the scales screens report.
#include <lumen/startup/display_scale.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using lumen::startup::frameScaleFor;
using lumen::startup::windowSizeFor;
using lumen::startup::WindowSize;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(DisplayScale, DrawsAtTheNextWholeScaleAndSizesTheWindowToTheDeclaredOne) {
    struct Case {
        float scale;
        std::uint32_t frameScale;
        WindowSize window;
    };
    const Case cases[] = {
        // No scale, or none above 1: today's frame and window.
        {kNaN, 1, {640, 190}},
        {0.0f, 1, {640, 190}},
        {-2.0f, 1, {640, 190}},
        {0.75f, 1, {640, 190}},  // Xft.dpi 72
        {1.0f, 1, {640, 190}},
        // Fractional: drawn at the next whole scale, the window rounded with halves up.
        {1.0104166f, 2, {647, 192}},  // Xft.dpi 97
        {1.25f, 2, {800, 238}},       // 237.5
        {1.5f, 2, {960, 285}},
        {1.75f, 2, {1120, 333}},      // 332.5
        {2.0f, 2, {1280, 380}},
        {2.5f, 3, {1600, 475}},
        {3.0f, 3, {1920, 570}},
        // Beyond any screen: the largest frame drawn.
        {8.0f, 8, {5120, 1520}},
        {10.0f, 8, {5120, 1520}},
        {kInfinity, 8, {5120, 1520}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(frameScaleFor(c.scale), c.frameScale) << c.scale;
        EXPECT_EQ(windowSizeFor(c.scale), c.window) << c.scale;
    }
}

}  // namespace
