// Where the frame's parts are, in 1x pixels of the 640 x 190 frame, and the hint's words: shared
// by the drawing (frame.cpp) and by what assistive technology is told about the window.
#pragma once

#include <lumen/ui/canvas.hpp>

namespace lumen::startup {

inline constexpr lumen::ui::Rect kTitleBox{24, 20, 592, 36};
inline constexpr lumen::ui::Rect kStatusBox{24, 66, 592, 30};
inline constexpr lumen::ui::Rect kTrackBox{24, 112, 592, 11};
inline constexpr lumen::ui::Rect kHintBox{24, 142, 450, 28};
inline constexpr char kHintText[] = "Please wait...";  // ASCII: the same bytes in every encoding

}  // namespace lumen::startup
