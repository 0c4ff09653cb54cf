#include <lumen/ui/canvas.hpp>

#include "compositing.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Canvas::drawLine. A line of far-apart end points has up to 2^32 + 1 squares, almost all of them
// off the canvas, and a thick one can pile millions of squares on the same pixels. Neither changes
// what the plain loop over k = 0 .. n draws; only the work is bounded:
//   - px(k) = x0 + trunc(k * dx / n) is monotone in k (non-decreasing for dx >= 0, non-increasing
//     otherwise), and so is py(k); a square touches the canvas only while px(k) lies in
//     1 - thickness .. width - 1 and py(k) in 1 - thickness .. height - 1, so the squares that can
//     draw anything form one run of k, found by binary search. The run is drawn in order.
//   - All squares have one colour, so a pixel ends as the compositing rule applied to it once per
//     square that covers it, in any order. When the run would composite much more than the canvas
//     holds, each pixel instead gets its count (again a run of k, from the column's and the row's
//     runs) and the rule is applied that many times or until the pixel stops changing: the rule
//     only moves alpha up and each colour towards the source, so that happens within a few hundred
//     applications.
// Worked example: (-2^31, 0) to (2^31 - 1, 0) with thickness 1 on a 640-wide canvas has n = 2^32 - 1
// and px(k) = k - 2^31: only k = 2^31 .. 2^31 + 639 are drawn, the squares at x = 0 .. 639.
//
// Section index
//   1. the path and its runs of k (binary search over the monotone square positions)
//   2. drawLine: the run drawn square by square, or each pixel composited by its count

namespace lumen::ui {

// ---------------------------------------------------------------------------------------------
// 1. The path and its runs
// ---------------------------------------------------------------------------------------------

namespace {

using detail::channel;

__extension__ using Int128 = __int128;

struct LinePath {
    std::int32_t x0;
    std::int32_t y0;
    std::int64_t dx;
    std::int64_t dy;
    std::int64_t n;  // > 0

    // k * dx can need 65 bits for coordinates at the ends of the 32-bit range; the quotient lies
    // between 0 and dx, so the point itself fits 32 bits.
    std::int64_t x(std::int64_t k) const noexcept {
        return x0 + static_cast<std::int64_t>(static_cast<Int128>(k) * dx / n);
    }
    std::int64_t y(std::int64_t k) const noexcept {
        return y0 + static_cast<std::int64_t>(static_cast<Int128>(k) * dy / n);
    }
};

// Inclusive run of k.
struct KRange {
    std::int64_t first;
    std::int64_t last;
    bool empty() const noexcept { return first > last; }
};

// The smallest k in first .. last + 1 for which `holds` is true, for a predicate that is false and
// then true along k.
template <typename Predicate>
std::int64_t firstWhere(std::int64_t first, std::int64_t last, Predicate holds) {
    std::int64_t lo = first;
    std::int64_t hi = last + 1;
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// The run of k in `within` where lo <= f(k) <= hi, for f monotone in the direction `rising`.
template <typename F>
KRange runWhere(KRange within, bool rising, std::int64_t lo, std::int64_t hi, F f) {
    if (within.empty() || lo > hi) return {1, 0};
    if (rising) {
        return {firstWhere(within.first, within.last, [&](std::int64_t k) { return f(k) >= lo; }),
                firstWhere(within.first, within.last, [&](std::int64_t k) { return f(k) > hi; }) - 1};
    }
    return {firstWhere(within.first, within.last, [&](std::int64_t k) { return f(k) <= hi; }),
            firstWhere(within.first, within.last, [&](std::int64_t k) { return f(k) < lo; }) - 1};
}

KRange intersect(KRange a, KRange b) noexcept { return {std::max(a.first, b.first), std::min(a.last, b.last)}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. drawLine
// ---------------------------------------------------------------------------------------------

void Canvas::drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Color color,
                      std::int32_t thickness) {
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) {
        fillRect({x0, y0, thickness, thickness}, color);
        return;
    }
    // Squares of no size, or on a canvas of no size, draw nothing; neither does alpha 0.
    if (thickness <= 0 || width_ == 0 || height_ == 0 || channel(color, 24) == 0) {
        return;
    }
    const LinePath path{x0, y0, dx, dy, n};
    const std::int64_t t = thickness;
    const std::int64_t w = width_;
    const std::int64_t h = height_;
    const auto px = [&](std::int64_t k) { return path.x(k); };
    const auto py = [&](std::int64_t k) { return path.y(k); };
    const KRange all{0, n};
    const KRange drawn =
        intersect(runWhere(all, dx >= 0, 1 - t, w - 1, px), runWhere(all, dy >= 0, 1 - t, h - 1, py));
    if (drawn.empty()) {
        return;
    }

    const std::int64_t squares = drawn.last - drawn.first + 1;
    const std::int64_t squareArea = std::min(t, w) * std::min(t, h);
    if (squares <= 4 * (w * h) / squareArea + 1) {
        for (std::int64_t k = drawn.first; k <= drawn.last; ++k) {
            fillRect({static_cast<std::int32_t>(px(k)), static_cast<std::int32_t>(py(k)), thickness, thickness},
                     color);
        }
        return;
    }

    // Per pixel: the squares covering column c are those with c - t < px(k) <= c, a run of k;
    // likewise for row r; a pixel is covered by the squares in both runs.
    std::vector<KRange> columns(static_cast<std::size_t>(w));
    for (std::int64_t c = 0; c < w; ++c) {
        columns[static_cast<std::size_t>(c)] = runWhere(drawn, dx >= 0, c - t + 1, c, px);
    }
    const std::uint8_t r = channel(color, 0), g = channel(color, 8), b = channel(color, 16);
    const std::uint8_t s = channel(color, 24);
    for (std::int64_t row = 0; row < h; ++row) {
        const KRange rowRun = runWhere(drawn, dy >= 0, row - t + 1, row, py);
        if (rowRun.empty()) continue;
        std::uint8_t* p = pixels_.data() + static_cast<std::size_t>(row) * width_ * 4u;
        for (std::int64_t c = 0; c < w; ++c, p += 4) {
            const KRange covering = intersect(rowRun, columns[static_cast<std::size_t>(c)]);
            for (std::int64_t m = covering.first; m <= covering.last; ++m) {
                const std::uint8_t before[4] = {p[0], p[1], p[2], p[3]};
                detail::composite(p, r, g, b, s);
                if (p[0] == before[0] && p[1] == before[1] && p[2] == before[2] && p[3] == before[3]) break;
            }
        }
    }
}

}  // namespace lumen::ui
