#include "wayland_frame_search.hpp"

#include <algorithm>
#include <cstdlib>

namespace lumen::testing {

namespace {

struct Point {
    int x;
    int y;
};

int channelDifference(const std::uint8_t* a, const std::uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// How far `seen` lies outside the range [low, high] in its worst channel; 0 inside.
int outside(const std::uint8_t* seen, const std::uint8_t* low, const std::uint8_t* high) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max({worst, low[c] - seen[c], seen[c] - high[c]});
    return worst;
}

// Per frame pixel, the lowest and highest value of each channel among the pixels a stretched
// copy may blend into it: the pixel alone at scale 1, its 3 x 3 neighbourhood when enlarged.
void valueRanges(const std::uint8_t* frame, int width, int height, int scale, std::vector<std::uint8_t>& low,
                 std::vector<std::uint8_t>& high) {
    const int reach = scale > 1 ? 1 : 0;
    low.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 255);
    high.assign(low.size(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) * 4;
            for (int ny = std::max(y - reach, 0); ny <= std::min(y + reach, height - 1); ++ny) {
                for (int nx = std::max(x - reach, 0); nx <= std::min(x + reach, width - 1); ++nx) {
                    const std::uint8_t* p = frame + (static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) +
                                                     static_cast<std::size_t>(nx)) * 4;
                    for (std::size_t c = 0; c < 3; ++c) {
                        low[at + c] = std::min(low[at + c], p[c]);
                        high[at + c] = std::max(high[at + c], p[c]);
                    }
                }
            }
        }
    }
}

// Frame pixels in the middle of a flat 5 x 5 area (every neighbour within 1 of it). Filtering
// while stretching leaves them as they are, so they pin the placement down cheaply before the
// full comparison; a grid keeps them spread over the whole frame.
std::vector<Point> flatPoints(const std::uint8_t* frame, int width, int height) {
    std::vector<Point> points;
    for (int y = 2; y + 2 < height; y += 6) {
        for (int x = 2; x + 2 < width; x += 6) {
            const std::uint8_t* centre = frame + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                                  static_cast<std::size_t>(x)) * 4;
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy) {
                for (int dx = -2; dx <= 2 && flat; ++dx) {
                    const std::uint8_t* p = centre + (dy * width + dx) * 4;
                    flat = channelDifference(p, centre) <= 1;
                }
            }
            if (flat) points.push_back({x, y});
        }
    }
    return points;
}

}  // namespace

std::optional<FrameMatch> findFrame(const lumen::ui::Image& screenshot, const std::vector<std::uint8_t>& frame,
                                    int width, int height, int scale, int tolerance) {
    if (width <= 0 || height <= 0 || scale <= 0 ||
        frame.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
        return std::nullopt;
    }
    const int shotWidth = static_cast<int>(screenshot.width);
    const int shotHeight = static_cast<int>(screenshot.height);
    const int shownWidth = width * scale;
    const int shownHeight = height * scale;
    if (shownWidth > shotWidth || shownHeight > shotHeight ||
        screenshot.pixels.size() < static_cast<std::size_t>(shotWidth) * static_cast<std::size_t>(shotHeight) * 4) {
        return std::nullopt;
    }
    const std::uint8_t* shot = screenshot.pixels.data();
    const std::uint8_t* source = frame.data();
    const auto shotAt = [&](int x, int y) {
        return shot + (static_cast<std::size_t>(y) * static_cast<std::size_t>(shotWidth) + static_cast<std::size_t>(x)) * 4;
    };
    const auto sourceAt = [&](int x, int y) {
        return source + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    };
    const std::vector<Point> anchors = flatPoints(source, width, height);
    std::vector<std::uint8_t> low;
    std::vector<std::uint8_t> high;
    valueRanges(source, width, height, scale, low, high);
    const auto offset = [&](int x, int y) {
        return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    };
    const std::size_t total = static_cast<std::size_t>(shownWidth) * static_cast<std::size_t>(shownHeight);

    std::optional<FrameMatch> best;
    int fullComparisons = 0;
    for (int oy = 0; oy + shownHeight <= shotHeight; ++oy) {
        for (int ox = 0; ox + shownWidth <= shotWidth; ++ox) {
            const bool agrees = std::all_of(anchors.begin(), anchors.end(), [&](const Point& p) {
                const std::uint8_t* seen = shotAt(ox + p.x * scale + scale / 2, oy + p.y * scale + scale / 2);
                return channelDifference(seen, sourceAt(p.x, p.y)) <= tolerance;
            });
            if (!agrees) continue;
            // Placements one or two pixels off agree on flat areas too; the full comparison
            // chooses among them. Give up on one as soon as it is worse than the best so far.
            FrameMatch match{ox, oy, total, 0, 0};
            const std::size_t limit = best ? best->differing : total;
            for (int y = 0; y < shownHeight && match.differing <= limit; ++y) {
                for (int x = 0; x < shownWidth; ++x) {
                    const std::size_t at = offset(x / scale, y / scale);
                    const int d = outside(shotAt(ox + x, oy + y), &low[at], &high[at]);
                    match.largestDifference = std::max(match.largestDifference, d);
                    if (d > tolerance) ++match.differing;
                }
            }
            if (!best || match.differing < best->differing) best = match;
            if (best->differing == 0 || ++fullComparisons >= 1000) return best;
        }
    }
    return best;
}

}  // namespace lumen::testing
