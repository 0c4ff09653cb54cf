// Finds a window's frame in a screenshot of a whole output, wherever the compositor placed it:
// shown pixel for pixel, or resampled to another size on screen (a 1280 x 380 frame reduced to
// the 960 x 285 physical pixels of a window at scale 1.5). Compares RGB only (a screen has no alpha).
//   auto m = findFrame(shot, expectedPicture(m, 2), {1280, 380}, 0); EXPECT_TRUE(m && m->differing == 0);
#pragma once

#include <lumen/ui/image.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace lumen::testing {

// A size on screen, in physical pixels.
struct ShownSize {
    int width = 0;
    int height = 0;
};

struct FrameMatch {
    int x = 0;                   // top-left corner in the screenshot, physical pixels
    int y = 0;
    std::size_t pixels = 0;      // physical pixels compared: shown width x shown height
    std::size_t differing = 0;   // of those, how many lie outside their range by more than the tolerance
    int largestDifference = 0;   // the farthest one channel lies outside its range, 0 .. 255
};

// Looks for `frame` (RGBA, rows top first) shown at `shown` physical pixels. At the frame's own
// size, shown pixel (x, y) must equal frame pixel (x, y). At another size a renderer resamples:
// shown pixel x sits at frame coordinate u = (x + 0.5) * frame width / shown width - 0.5 (pixel
// centres on pixel centres), and a linear filter blends the frame pixels floor(u) and ceil(u)
// (a box filter reducing by less than 2, and a nearest-pixel one, read among the same), likewise
// for y; so each channel must lie between the lowest and highest value of that channel in that
// 2 x 2 neighbourhood. Example: 1280 -> 960, shown x = 1 is u = 1.5, frame columns 1 and 2.
// `tolerance` widens every range per channel. Returns the placement with the fewest pixels outside
// among those that agree with the frame's flat areas; nothing when no placement does (or the frame
// has too few bytes, or `shown` is empty or larger than the screenshot). With tolerance 0 at the
// frame's own size, a match with `differing` 0 is an exact copy.
std::optional<FrameMatch> findFrame(const lumen::ui::Image& screenshot, const lumen::ui::Image& frame, ShownSize shown,
                                    int tolerance);

}  // namespace lumen::testing
