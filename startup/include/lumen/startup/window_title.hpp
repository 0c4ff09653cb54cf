// The window's title, as the window gives it to the display system. Tools and benchmarks that find
// the window by its title, or stand in for it, take it from here.
#pragma once

namespace lumen::startup {

inline constexpr char kWindowTitle[] = "Lumen Wayfarers: Remastered";

}  // namespace lumen::startup
