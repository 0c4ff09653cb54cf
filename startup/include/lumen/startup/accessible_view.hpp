// What assistive technology is told about the window, derived from what the frame shows: the
// status line as UTF-8 text, the bar as a percentage (or no number while the amount of work is
// unknown), and where each part is in the window's pixels.
//   const std::string status = accessibleStatusText(message);   // the label's name
//   if (progressKnown(message)) value = progressPercent(message);
#pragma once

#include <lumen/startup/progress_message.hpp>

#include <lumen/ui/canvas.hpp>

#include <string>

namespace lumen::startup {

// The status line as the screen shows it: the record's ISO 8859-1 bytes, each turned into its
// character in UTF-8, up to the first line feed (the screen shows one line). Zero bytes are
// dropped: a D-Bus string cannot hold them, and they show as nothing anyway.
std::string accessibleStatusText(const ProgressMessage& message);

constexpr bool progressKnown(const ProgressMessage& message) noexcept { return message.total != 0; }

// 100 x min(completed, total) / total, from 0 to 100; 0 while the total is unknown.
double progressPercent(const ProgressMessage& message) noexcept;

// `box` (1x frame pixels) in a window of width x height pixels: the frame fills the window, so
// each edge is scaled by the window's size over 640 x 190 and rounded to the nearest pixel.
lumen::ui::Rect windowExtents(const lumen::ui::Rect& box, int width, int height) noexcept;

}  // namespace lumen::startup
