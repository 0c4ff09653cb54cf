// The window's one line of output: the prefix, the message of what went wrong, a line feed.
#pragma once

namespace lumen::startup {

inline constexpr char kErrorPrefix[] = "LUMEN_STARTUP_UI ";
inline constexpr char kDisplayLost[] = "Display connection lost";

}  // namespace lumen::startup
