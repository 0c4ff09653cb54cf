// The scale an X11 desktop declares for its windows, from the places a desktop declares it, read
// in this order; the first that declares a scale is the one taken:
//   1. SDL_VIDEO_X11_SCALING_FACTOR, the user's override: a number from 1 to 10;
//   2. Xft.dpi in the server's resources (xrdb): dots per inch, 96 to a scale of 1;
//   3. the settings daemon's (XSETTINGS) Gdk/WindowScalingFactor: a whole number from 1;
//   4. its Xft/DPI: 1024ths of a dot per inch, 96 x 1024 to a scale of 1;
//   5. GDK_SCALE: a whole number from 1.
// A value that is no number, or outside its range, declares nothing, and the next place is read.
// Numbers are read as C reads them (atof, atoi): leading blanks skipped, the number at the start
// taken and anything after it ignored. None declaring gives 1.
//   declaredScale({.xftDpiResource = "192"}) == 2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumen::startup {

struct ScaleDeclarations {
    std::optional<std::string> scalingFactorVariable = std::nullopt;  // SDL_VIDEO_X11_SCALING_FACTOR
    std::optional<std::string> xftDpiResource = std::nullopt;         // the resource Xft.dpi
    std::optional<std::int32_t> windowScalingFactor = std::nullopt;   // the setting Gdk/WindowScalingFactor
    std::optional<std::int32_t> xftDpiSetting = std::nullopt;         // the setting Xft/DPI
    std::optional<std::string> gdkScaleVariable = std::nullopt;       // GDK_SCALE
};

// The declared scale, above 0; 1 when nothing declares one. A declared scale below 1 (Xft.dpi 72)
// is returned as it is: it still ends the search.
double declaredScale(const ScaleDeclarations& declarations) noexcept;

}  // namespace lumen::startup
