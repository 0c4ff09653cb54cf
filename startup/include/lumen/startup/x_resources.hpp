// The server's resources (the text xrdb keeps in the root window's RESOURCE_MANAGER property): the
// value a resource has there, read as Xlib's resource manager reads the text, except that nothing
// outside the text is read. Any client on the display may write the property, and Xlib follows a
// line `#include "file"` in it by opening the file, which blocks on a FIFO and reads a huge file
// whole; here such a line is skipped as a comment is.
//   resourceValue("*dpi: 96\nXft.dpi: 192\n", "Xft.dpi", "String") == "192"
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumen::startup {

// The longest resource text read, in bytes. A desktop's resources are a few kilobytes; a longer
// text is not resources a desktop set.
constexpr std::size_t kLongestResourceText = std::size_t{1} << 20;

// The value of the resource `name` of class `className` (components separated by '.', such as
// "Xft.dpi" and "String"): the one XrmGetResource gives from XrmGetStringDatabase(text) with the
// include lines left out. Of the lines that match, the most specific one gives it (a component
// named over one matched by class, over "?", over a level left out; a tight binding '.' over a
// loose '*', level by level from the left); of equal ones, the later line. The value ends at its
// first NUL byte, as a C string read from Xlib's answer does. Nothing when no line gives one, or
// when `text` is longer than kLongestResourceText. The text ends at its first NUL byte, as Xlib's
// does.
std::optional<std::string> resourceValue(std::string_view text, std::string_view name, std::string_view className);

}  // namespace lumen::startup
