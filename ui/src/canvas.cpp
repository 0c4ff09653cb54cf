#include <lumen/ui/canvas.hpp>

#include "clip.hpp"
#include "compositing.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Section index
//   1. the compositing rule
//   2. shapes: pixels, rectangles, gradients, rounded rectangles (lines are in canvas_line.cpp)
//
// Every shape larger than a pixel clips once (clip.hpp) and then loops without bounds checks.

namespace lumen::ui {

namespace {

using detail::channel;
using detail::clipSpan;
using detail::clipToCanvas;
using detail::Clip;
using detail::composite;
using detail::Span;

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
// 2. Shapes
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

}  // namespace lumen::ui
