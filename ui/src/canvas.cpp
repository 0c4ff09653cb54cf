#include "lumen/ui/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>

// Section index
//   1. the compositing rule
//   2. clipping (64-bit, so no sum of two 32-bit fields can overflow)
//   3. shapes

namespace lumen::ui {

namespace {

// Exact x / 255 for every x in 0 .. 255 * 255 (checked exhaustively by the tests), without a
// divide instruction.
constexpr std::uint32_t div255(std::uint32_t x) noexcept { return (x + 1 + (x >> 8)) >> 8; }

__extension__ using Int128 = __int128;

constexpr std::uint8_t channel(Color c, int shift) noexcept {
    return static_cast<std::uint8_t>((c >> shift) & 0xFFu);
}

// Half-open span [begin, end) of one axis after clipping to 0 .. limit; empty when begin >= end.
struct Span {
    std::int64_t begin;
    std::int64_t end;
    bool empty() const noexcept { return begin >= end; }
};

Span clipSpan(std::int64_t start, std::int64_t length, std::int64_t limit) noexcept {
    return {std::max<std::int64_t>(start, 0), std::min<std::int64_t>(start + length, limit)};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 1. The compositing rule
// ---------------------------------------------------------------------------------------------

void compositePixel(std::uint8_t* pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t s) noexcept {
    // Both ends of the alpha range reduce to exact copies of the general rule:
    // s == 255 gives k = 0, o = 255 and C = c * 255 / 255 = c; s == 0 gives o = A and C = C * A / A.
    if (s == 255) {
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
        pixel[3] = 255;
        return;
    }
    if (s == 0) {
        return;
    }
    const std::uint32_t k = div255((255u - s) * pixel[3]);
    const std::uint32_t o = s + k;  // at most 255, and not 0 since s > 0
    pixel[0] = static_cast<std::uint8_t>((r * std::uint32_t{s} + pixel[0] * k) / o);
    pixel[1] = static_cast<std::uint8_t>((g * std::uint32_t{s} + pixel[1] * k) / o);
    pixel[2] = static_cast<std::uint8_t>((b * std::uint32_t{s} + pixel[2] * k) / o);
    pixel[3] = static_cast<std::uint8_t>(o);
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
    const Span rows = clipSpan(rect.y, rect.height, height_);
    const Span cols = clipSpan(rect.x, rect.width, width_);
    if (rows.empty() || cols.empty()) {
        return;
    }
    const std::uint8_t r = channel(color, 0), g = channel(color, 8), b = channel(color, 16);
    const std::uint8_t s = channel(color, 24);
    if (s == 0) {
        return;  // the rule leaves every pixel as it was
    }
    const auto count = static_cast<std::size_t>(cols.end - cols.begin);
    for (std::int64_t y = rows.begin; y < rows.end; ++y) {
        std::uint8_t* p = pixels_.data() +
                          (static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(cols.begin)) * 4u;
        if (s == 255) {
            for (std::size_t i = 0; i < count; ++i, p += 4) {
                p[0] = r;
                p[1] = g;
                p[2] = b;
                p[3] = 255;
            }
        } else {
            for (std::size_t i = 0; i < count; ++i, p += 4) {
                compositePixel(p, r, g, b, s);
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
    const Span rows = clipSpan(rect.y, rect.height, height_);
    if (rows.empty()) {
        return;
    }
    const Span cols = clipSpan(rect.x, rect.width, width_);
    if (cols.empty()) {
        return;
    }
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
    for (std::int64_t i = rows.begin; i < rows.end; ++i) {
        const std::int64_t cy = i < innerTop ? innerTop : std::min(i, innerBottom);
        const std::int64_t dy = i - cy;
        std::uint8_t* p = pixels_.data() +
                          (static_cast<std::size_t>(i) * width_ + static_cast<std::size_t>(cols.begin)) * 4u;
        for (std::int64_t j = cols.begin; j < cols.end; ++j, p += 4) {
            const std::int64_t cx = j < innerLeft ? innerLeft : std::min(j, innerRight);
            const std::int64_t dx = j - cx;
            const float dist = std::sqrt(static_cast<float>(dx * dx + dy * dy));
            if (dist > reach) {
                continue;
            }
            const float coverage = std::clamp(reach - dist, 0.0f, 1.0f);
            compositePixel(p, cr, cg, cb, static_cast<std::uint8_t>(static_cast<std::int32_t>(coverage * alpha)));
        }
    }
}

void Canvas::drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Color color,
                      std::int32_t thickness) {
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) {
        fillRect({x0, y0, thickness, thickness}, color);
        return;
    }
    for (std::int64_t k = 0; k <= n; ++k) {
        // k * dx can need 65 bits for coordinates at the ends of the 32-bit range; the quotient
        // always lies between 0 and dx, so the point itself fits 32 bits.
        const auto px = static_cast<std::int32_t>(x0 + static_cast<std::int64_t>(static_cast<Int128>(k) * dx / n));
        const auto py = static_cast<std::int32_t>(y0 + static_cast<std::int64_t>(static_cast<Int128>(k) * dy / n));
        fillRect({px, py, thickness, thickness}, color);
    }
}

}  // namespace lumen::ui
