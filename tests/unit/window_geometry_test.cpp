// The scale the frame is drawn at, and the size of an X11 window, for the scales screens report.
#include <lumen/startup/window_geometry.hpp>

#include <gtest/gtest.h>

#include <limits>

namespace {

using lumen::startup::fittedScale;
using lumen::startup::frameScaleFor;
using lumen::startup::placeWithin;
using lumen::startup::ScreenRect;
using lumen::startup::windowSizeFor;
using lumen::startup::WindowSize;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

TEST(WindowGeometry, DrawsAtTheNextWholeScaleAndSizesTheWindowToTheDeclaredOne) {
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

// On X11 a declared scale too large for the screen's usable area is lowered until the window fits
// it; the result sizes the window (windowSizeFor) and picks the frame's whole scale.
TEST(WindowGeometry, LowersADeclaredScaleUntilTheWindowFits) {
    struct Case {
        double declared;
        std::int32_t width, height;  // the usable area
        float scale;
        WindowSize window;
        std::uint32_t frameScale;
    };
    const Case cases[] = {
        {2.0, 2048, 1536, 2.0f, {1280, 380}, 2},        // fits: the declared scale
        {1.25, 2048, 1536, 1.25f, {800, 238}, 2},
        {3.0, 1280, 1024, 2.0f, {1280, 380}, 2},        // GDK_SCALE=3: exactly the width, a whole scale
        {100.0, 1280, 1024, 2.0f, {1280, 380}, 2},      // Xft.dpi 9600
        {3.0, 1000, 800, 1.5625f, {1000, 297}, 2},      // 296.875
        {3.0, 1366, 768, 2.134375f, {1366, 406}, 3},    // 405.53125
        {3.0, 2048, 400, 400.0f / 190.0f, {1347, 400}, 3},  // the height bounds it
        {2.0, 1280, 380, 2.0f, {1280, 380}, 2},         // to the pixel
        {2.0, 1279, 380, 1279.0f / 640.0f, {1279, 380}, 2},
        {2.0, 600, 150, 1.0f, {640, 190}, 1},           // never below 1
        {2.0, 0, 0, 1.0f, {640, 190}, 1},
        {0.75, 2048, 1536, 1.0f, {640, 190}, 1},
    };
    for (const Case& c : cases) {
        const float scale = fittedScale(c.declared, c.width, c.height);
        EXPECT_EQ(scale, c.scale) << c.declared << " in " << c.width << "x" << c.height;
        EXPECT_EQ(windowSizeFor(scale), c.window) << c.declared << " in " << c.width << "x" << c.height;
        EXPECT_EQ(frameScaleFor(scale), c.frameScale) << c.declared << " in " << c.width << "x" << c.height;
    }
}

TEST(WindowGeometry, PlacesTheResizedWindowAroundItsCentreInsideTheArea) {
    struct Case {
        const char* name;
        ScreenRect window;
        WindowSize size;
        ScreenRect area;
        ScreenRect placed;
    };
    const Case cases[] = {
        {"centred, grown", {192, 289, 640, 190}, {960, 285}, {0, 0, 1024, 768}, {32, 242, 960, 285}},
        {"centred, shrunk", {-128, 194, 1280, 380}, {640, 190}, {0, 0, 1024, 768}, {192, 289, 640, 190}},
        {"near the right edge", {900, 100, 640, 190}, {1280, 380}, {0, 0, 1600, 1200}, {320, 5, 1280, 380}},
        {"near the top-left corner", {10, 10, 640, 190}, {1280, 380}, {0, 0, 2048, 1536}, {0, 0, 1280, 380}},
        {"below a panel", {0, 0, 640, 190}, {1280, 380}, {0, 32, 1280, 992}, {0, 32, 1280, 380}},
        {"a second display", {2368, 289, 640, 190}, {1280, 380}, {2048, 0, 1280, 1024}, {2048, 194, 1280, 380}},
        {"larger than the area", {0, 0, 640, 190}, {1280, 380}, {0, 0, 1024, 300}, {0, 0, 1280, 380}},
    };
    for (const Case& c : cases) EXPECT_EQ(placeWithin(c.window, c.size, c.area), c.placed) << c.name;
}

}  // namespace
