// The scale an X11 desktop declares: the order of the places it may be declared, and which values
// declare nothing so that the next place is read.
#include <lumen/startup/scale_declaration.hpp>

#include <gtest/gtest.h>

namespace {

using lumen::startup::declaredScale;
using lumen::startup::ScaleDeclarations;

TEST(ScaleDeclaration, TheFirstPlaceThatDeclaresAScaleWins) {
    struct Case {
        const char* name;
        ScaleDeclarations declarations;
        double scale;
    };
    const Case cases[] = {
        {"nothing declared", {}, 1.0},
        // Each place alone.
        {"SDL's variable", {.scalingFactorVariable = "1.5"}, 1.5},
        {"Xft.dpi", {.xftDpiResource = "192"}, 2.0},
        {"Xft.dpi, fractional", {.xftDpiResource = "144.5"}, 144.5 / 96.0},
        {"the daemon's scaling factor", {.windowScalingFactor = 2}, 2.0},
        {"the daemon's Xft/DPI", {.xftDpiSetting = 192 * 1024}, 2.0},
        {"the daemon's Xft/DPI, fractional", {.xftDpiSetting = 120 * 1024}, 1.25},
        {"GDK_SCALE", {.gdkScaleVariable = "3"}, 3.0},
        // The order: SDL's variable, Xft.dpi, the daemon's two settings, GDK_SCALE.
        {"SDL's variable over all",
         {"3", "192", 2, 96 * 1024, "2"}, 3.0},
        {"Xft.dpi over the daemon", {.xftDpiResource = "96", .windowScalingFactor = 2, .gdkScaleVariable = "2"}, 1.0},
        {"the daemon's factor over its Xft/DPI", {.windowScalingFactor = 1, .xftDpiSetting = 192 * 1024}, 1.0},
        {"the daemon over GDK_SCALE", {.xftDpiSetting = 144 * 1024, .gdkScaleVariable = "3"}, 1.5},
        // A scale below 1 is still a declaration.
        {"Xft.dpi 72", {.xftDpiResource = "72", .gdkScaleVariable = "2"}, 0.75},
        // Read as C's atof and atoi read them: blanks, a sign, the number at the start.
        {"blanks and a plus", {.xftDpiResource = " \t+192"}, 2.0},
        {"a unit after the number", {.xftDpiResource = "192dpi"}, 2.0},
        {"GDK_SCALE with a fraction", {.gdkScaleVariable = "2.5"}, 2.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(declaredScale(c.declarations), c.scale) << c.name;
}

TEST(ScaleDeclaration, ValuesOutsideTheirRangeDeclareNothing) {
    struct Case {
        const char* name;
        ScaleDeclarations declarations;
    };
    // Each with GDK_SCALE=4 behind it, which is taken when the value declares nothing.
    const Case cases[] = {
        {"SDL's variable below 1", {.scalingFactorVariable = "0.5"}},
        {"SDL's variable above 10", {.scalingFactorVariable = "11"}},
        {"SDL's variable empty", {.scalingFactorVariable = ""}},
        {"SDL's variable no number", {.scalingFactorVariable = "large"}},
        {"SDL's variable infinite", {.scalingFactorVariable = "inf"}},
        {"Xft.dpi zero", {.xftDpiResource = "0"}},
        {"Xft.dpi negative", {.xftDpiResource = "-192"}},
        {"Xft.dpi no number", {.xftDpiResource = "high"}},
        {"Xft.dpi not a number", {.xftDpiResource = "nan"}},
        {"Xft.dpi beyond a double", {.xftDpiResource = "1e999"}},
        {"the daemon's factor zero", {.windowScalingFactor = 0}},
        {"the daemon's Xft/DPI unset (-1)", {.xftDpiSetting = -1}},
    };
    for (Case c : cases) {
        c.declarations.gdkScaleVariable.emplace("4");
        EXPECT_DOUBLE_EQ(declaredScale(c.declarations), 4.0) << c.name;
    }
    for (const char* gdkScale : {"0", "-2", "", "two", "99999999999999999999"}) {
        EXPECT_DOUBLE_EQ(declaredScale({.gdkScaleVariable = gdkScale}), 1.0) << gdkScale;
    }
}

}  // namespace
