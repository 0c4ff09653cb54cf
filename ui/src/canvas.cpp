#include "lumen/ui/canvas.hpp"

#include "clip.hpp"
#include "compositing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

// Section index
//   1. the compositing rule
//   2. clipping (64-bit, so no sum of two 32-bit fields can overflow)
//   3. shapes

namespace lumen::ui {

namespace {

using detail::clipSpan;
using detail::clipToCanvas;
using detail::Clip;
using detail::composite;
using detail::Span;

__extension__ using Int128 = __int128;

constexpr std::uint8_t channel(Color c, int shift) noexcept {
    return static_cast<std::uint8_t>((c >> shift) & 0xFFu);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 1. The compositing rule
// ---------------------------------------------------------------------------------------------

// The rule itself is detail::composite (compositing.hpp), inline so that every pixel loop of the
// library can use it without a call.
void compositePixel(std::uint8_t* pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t s) noexcept {
    composite(pixel, r, g, b, s);
}

// ---------------------------------------------------------------------------------------------
// 3. Shapes
// ---------------------------------------------------------------------------------------------

Canvas::Canvas(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height),
      pixels_(static_cast<std::size_t>(width) * height * 4u, std::uint8_t{0}) {}

void Canvas::blendPixel(std::int32_t x, std::int32_t y, Color color) {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= width_ ||
        static_cast<std::uint32_t>(y) >= height_) {
        return;
    }
    std::uint8_t* p = pixels_.data() + (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)) * 4u;
    compositePixel(p, channel(color, 0), channel(color, 8), channel(color, 16), channel(color, 24));
}

void Canvas::fillRect(Rect rect, Color color) {
    const Clip clip = clipToCanvas(rect, width_, height_);
    if (clip.empty()) {
        return;
    }
    const std::uint8_t r = channel(color, 0), g = channel(color, 8), b = channel(color, 16);
    const std::uint8_t s = channel(color, 24);
    if (s == 0) {
        return;  // the rule leaves every pixel as it was
    }
    const auto count = static_cast<std::size_t>(clip.columns.end - clip.columns.begin);
    for (std::int64_t y = clip.rows.begin; y < clip.rows.end; ++y) {
        std::uint8_t* p = pixels_.data() +
                          (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(clip.columns.begin)) * 4u;
        if (s == 255) {
            detail::fillOpaque(p, count, r, g, b);
        } else {
            for (std::size_t i = 0; i < count; ++i, p += 4) {
                composite(p, r, g, b, s);
            }
        }
    }
}

void Canvas::fillVerticalGradient(Rect rect, Color top, Color bottom) {
    if (rect.height <= 0) {
        return;
    }
    const float d = rect.height >= 3 ? static_cast<float>(rect.height - 1) : 1.0f;
    // Rows off the canvas would draw nothing, so only the visible ones are visited; the colour of
    // a row depends on its index alone.
    const Span rows = clipSpan(rect.y, rect.height, height_);
    for (std::int64_t row = rows.begin; row < rows.end; ++row) {
        const auto i = static_cast<std::int32_t>(row - rect.y);
        const float t = static_cast<float>(i) / d;
        Color c = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int from = channel(top, shift);
            const int to = channel(bottom, shift);
            const float value = static_cast<float>(from) + static_cast<float>(to - from) * t;
            c |= (static_cast<Color>(static_cast<std::int32_t>(value)) & 0xFFu) << shift;
        }
        fillRect({rect.x, static_cast<std::int32_t>(row), rect.width, 1}, c);
    }
}

void Canvas::fillRoundedRect(Rect rect, std::int32_t radius, Color color) {
    const Clip clip = clipToCanvas(rect, width_, height_);
    if (clip.empty()) {
        return;
    }
    const Span rows = clip.rows;
    const Span cols = clip.columns;
    std::int64_t r = std::min<std::int64_t>({radius, rect.width / 2, rect.height / 2});
    if (r < 1) {
        r = 0;
    }
    const std::int64_t x = rect.x, y = rect.y;
    const std::int64_t innerLeft = x + r, innerRight = x + rect.width - r - 1;
    const std::int64_t innerTop = y + r, innerBottom = y + rect.height - r - 1;
    const float reach = static_cast<float>(r) + 0.5f;
    const float alpha = static_cast<float>(channel(color, 24));
    const std::uint8_t cr = channel(color, 0), cg = channel(color, 8), cb = channel(color, 16);
    // Source alpha for a pixel dx, dy away from the inner rectangle; nothing when it lies beyond
    // the reach (returned as 0, which the rule leaves alone just the same).
    const auto sourceAlpha = [&](std::int64_t dx, std::int64_t dy) noexcept -> std::uint8_t {
        const float dist = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        if (dist > reach) {
            return 0;
        }
        const float coverage = std::clamp(reach - dist, 0.0f, 1.0f);
        return static_cast<std::uint8_t>(static_cast<std::int32_t>(coverage * alpha));
    };
    // Columns of the inner rectangle have dx = 0, so every pixel of such a run in one row gets the
    // same coverage: it is computed once per row and the run filled. Only the corner columns
    // (at most r on each side) need a square root per pixel.
    const std::int64_t innerBegin = std::max(innerLeft, cols.begin);
    const std::int64_t innerEnd = std::max(innerBegin, std::min(innerRight + 1, cols.end));
    const std::int64_t leftEnd = std::min(innerBegin, cols.end);
    const auto runStart = [&](std::int64_t row, std::int64_t column) noexcept {
        return pixels_.data() + (static_cast<std::size_t>(row) * width_ + static_cast<std::size_t>(column)) * 4u;
    };
    for (std::int64_t i = rows.begin; i < rows.end; ++i) {
        const std::int64_t cy = i < innerTop ? innerTop : std::min(i, innerBottom);
        const std::int64_t dy = i - cy;
        std::uint8_t* p = runStart(i, cols.begin);
        for (std::int64_t j = cols.begin; j < leftEnd; ++j, p += 4) {
            composite(p, cr, cg, cb, sourceAlpha(j - innerLeft, dy));
        }
        if (innerBegin < innerEnd) {
            const std::uint8_t s = sourceAlpha(0, dy);
            const auto count = static_cast<std::size_t>(innerEnd - innerBegin);
            if (s == 255) {
                detail::fillOpaque(p, count, cr, cg, cb);
            } else if (s != 0) {
                for (std::size_t n = 0; n < count; ++n) {
                    composite(p + n * 4, cr, cg, cb, s);
                }
            }
            p += count * 4;
        }
        for (std::int64_t j = std::max(innerEnd, leftEnd); j < cols.end; ++j, p += 4) {
            composite(p, cr, cg, cb, sourceAlpha(j - std::min(j, innerRight), dy));
        }
    }
}

// A line of far-apart end points has up to 2^32 + 1 squares, almost all of them off the canvas,
// and a thick one can pile millions of squares on the same pixels. Neither changes what the plain
// loop over k = 0 .. n draws; only the work is bounded:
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

namespace {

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
                compositePixel(p, r, g, b, s);
                if (p[0] == before[0] && p[1] == before[1] && p[2] == before[2] && p[3] == before[3]) break;
            }
        }
    }
}

}  // namespace lumen::ui
