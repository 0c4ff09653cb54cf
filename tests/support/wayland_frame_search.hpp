// Finds a window's frame in a screenshot of a whole output, wherever the compositor placed it,
// drawn 1:1 or stretched by an integer scale. Compares RGB only (a screen has no alpha).
//   auto m = findFrame(shot, frame.pixels(), 640, 190, 1, 0); EXPECT_TRUE(m && m->differing == 0);
#pragma once

#include <lumen/ui/image.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lumen::testing {

struct FrameMatch {
    int x = 0;                   // top-left corner in the screenshot, physical pixels
    int y = 0;
    std::size_t pixels = 0;      // physical pixels compared: width x height x scale²
    std::size_t differing = 0;   // of those, how many differ by more than the tolerance
    int largestDifference = 0;   // the farthest one channel lies outside its range, 0 .. 255
};

// Looks for `frame` (width x height RGBA pixels, rows top first) shown `scale` times enlarged.
// At scale 1, shown pixel (x, y) must equal frame pixel (x, y). Enlarged, a renderer filters: shown
// pixel (x, y) stretches frame pixel (x / scale, y / scale) and may blend it with its neighbours,
// so each channel must lie between the lowest and highest value of that channel in the frame
// pixel's 3 x 3 neighbourhood (nearest-pixel and bilinear stretching both do). `tolerance`
// widens that range per channel. Returns the placement with the fewest pixels outside among those
// that agree with the frame's flat areas; nothing when no placement does. With tolerance 0 and
// scale 1 a match with `differing` 0 is an exact copy.
std::optional<FrameMatch> findFrame(const lumen::ui::Image& screenshot, const std::vector<std::uint8_t>& frame,
                                    int width, int height, int scale, int tolerance);

}  // namespace lumen::testing
