#include "wayland_frame_search.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lumen::testing {

namespace {

struct Point {
    int x;
    int y;
};

// The frame pixels [first, last] along one axis that a resampling filter may read for each
// shown pixel: floor(u) and ceil(u) of u = (i + 0.5) * source / shown - 0.5, computed exactly as
// ((2i + 1) * source - shown) / (2 * shown), and kept inside the frame (u < 0 at the first pixel
// of an enlargement reads pixel 0 only). At the same size u = i, a single pixel.
struct Reach {
    int first;
    int last;
};

std::vector<Reach> axisReach(int source, int shown) {
    std::vector<Reach> reach(static_cast<std::size_t>(shown));
    const long long denominator = 2LL * shown;
    for (int i = 0; i < shown; ++i) {
        const long long numerator = (2LL * i + 1) * source - shown;
        // floor and ceil of a quotient that may be negative
        long long low = numerator / denominator;
        if (numerator % denominator != 0 && numerator < 0) --low;
        const long long high = numerator % denominator == 0 ? low : low + 1;
        reach[static_cast<std::size_t>(i)] = {static_cast<int>(std::clamp<long long>(low, 0, source - 1)),
                                              static_cast<int>(std::clamp<long long>(high, 0, source - 1))};
    }
    return reach;
}

int channelDifference(const std::uint8_t* a, const std::uint8_t* b) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// How far `seen` lies outside the range [low, high] in its worst channel; 0 inside.
int outside(const std::uint8_t* seen, const std::uint8_t* low, const std::uint8_t* high) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) worst = std::max({worst, low[c] - seen[c], seen[c] - high[c]});
    return worst;
}

// Per shown pixel, the lowest and highest value of each channel among the frame pixels its
// filter may read (axisReach across and down), 4 bytes per shown pixel like the screenshot's.
void valueRanges(const lumen::ui::Image& frame, ShownSize shown, std::vector<std::uint8_t>& low,
                 std::vector<std::uint8_t>& high) {
    const auto across = axisReach(static_cast<int>(frame.width), shown.width);
    const auto down = axisReach(static_cast<int>(frame.height), shown.height);
    low.assign(static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height) * 4, 255);
    high.assign(low.size(), 0);
    for (int y = 0; y < shown.height; ++y) {
        const Reach rows = down[static_cast<std::size_t>(y)];
        for (int x = 0; x < shown.width; ++x) {
            const Reach columns = across[static_cast<std::size_t>(x)];
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(shown.width) +
                                    static_cast<std::size_t>(x)) * 4;
            for (int fy = rows.first; fy <= rows.last; ++fy) {
                for (int fx = columns.first; fx <= columns.last; ++fx) {
                    const std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(fy) * frame.width +
                                                                   static_cast<std::size_t>(fx)) * 4;
                    for (std::size_t c = 0; c < 3; ++c) {
                        low[at + c] = std::min(low[at + c], p[c]);
                        high[at + c] = std::max(high[at + c], p[c]);
                    }
                }
            }
        }
    }
}

// Frame pixels in the middle of a flat 5 x 5 area (every neighbour within 1 of it). Resampling
// leaves them as they are, so they pin the placement down cheaply before the full comparison; a
// grid keeps them spread over the whole frame.
std::vector<Point> flatPoints(const lumen::ui::Image& frame) {
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    std::vector<Point> points;
    for (int y = 2; y + 2 < height; y += 6) {
        for (int x = 2; x + 2 < width; x += 6) {
            const std::uint8_t* centre = frame.pixels.data() + (static_cast<std::size_t>(y) * frame.width +
                                                                static_cast<std::size_t>(x)) * 4;
            bool flat = true;
            for (int dy = -2; dy <= 2 && flat; ++dy) {
                for (int dx = -2; dx <= 2 && flat; ++dx) {
                    flat = channelDifference(centre + (dy * width + dx) * 4, centre) <= 1;
                }
            }
            if (flat) points.push_back({x, y});
        }
    }
    return points;
}

}  // namespace

std::optional<FrameMatch> findFrame(const lumen::ui::Image& screenshot, const lumen::ui::Image& frame, ShownSize shown,
                                    int tolerance) {
    if (frame.width == 0 || frame.height == 0 || shown.width <= 0 || shown.height <= 0 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.width) * frame.height * 4) {
        return std::nullopt;
    }
    const int shotWidth = static_cast<int>(screenshot.width);
    const int shotHeight = static_cast<int>(screenshot.height);
    if (shown.width > shotWidth || shown.height > shotHeight ||
        screenshot.pixels.size() < static_cast<std::size_t>(shotWidth) * static_cast<std::size_t>(shotHeight) * 4) {
        return std::nullopt;
    }
    const auto shotAt = [&](int x, int y) {
        return screenshot.pixels.data() +
               (static_cast<std::size_t>(y) * static_cast<std::size_t>(shotWidth) + static_cast<std::size_t>(x)) * 4;
    };
    // Each flat frame pixel, and the shown pixel whose centre lies nearest to its centre.
    struct Anchor {
        Point shown;
        const std::uint8_t* colour;
    };
    std::vector<Anchor> anchors;
    for (const Point p : flatPoints(frame)) {
        const auto place = [](int at, unsigned source, int size) {
            return static_cast<int>((2LL * at + 1) * size / (2LL * source));
        };
        anchors.push_back({{place(p.x, frame.width, shown.width), place(p.y, frame.height, shown.height)},
                           frame.pixels.data() + (static_cast<std::size_t>(p.y) * frame.width +
                                                  static_cast<std::size_t>(p.x)) * 4});
    }
    // A flat area varies by up to 1, so a resampled anchor may lie 1 from the centre's colour.
    const bool resampled = shown.width != static_cast<int>(frame.width) || shown.height != static_cast<int>(frame.height);
    const int anchorTolerance = tolerance + (resampled ? 1 : 0);
    std::vector<std::uint8_t> low;
    std::vector<std::uint8_t> high;
    valueRanges(frame, shown, low, high);
    const std::size_t total = static_cast<std::size_t>(shown.width) * static_cast<std::size_t>(shown.height);

    std::optional<FrameMatch> best;
    int fullComparisons = 0;
    for (int oy = 0; oy + shown.height <= shotHeight; ++oy) {
        for (int ox = 0; ox + shown.width <= shotWidth; ++ox) {
            const bool agrees = std::all_of(anchors.begin(), anchors.end(), [&](const Anchor& a) {
                return channelDifference(shotAt(ox + a.shown.x, oy + a.shown.y), a.colour) <= anchorTolerance;
            });
            if (!agrees) continue;
            // Placements one or two pixels off agree on flat areas too; the full comparison
            // chooses among them. Give up on one as soon as it is worse than the best so far.
            FrameMatch match{ox, oy, total, 0, 0};
            const std::size_t limit = best ? best->differing : total;
            for (int y = 0; y < shown.height && match.differing <= limit; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(shown.width) * 4;
                for (int x = 0; x < shown.width; ++x) {
                    const std::size_t at = row + static_cast<std::size_t>(x) * 4;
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
