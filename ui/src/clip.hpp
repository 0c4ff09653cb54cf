// Clipping, written once for every drawing operation: a rectangle of canvas pixels cut to the
// canvas (or to another rectangle) as two half-open spans, decided before any pixel loop so that
// the loops themselves need no bounds checks. All in 64 bits: x + width of two 32-bit fields, or a
// glyph's offset added to a far-out pen, cannot overflow.
//   const detail::Clip clip = detail::clipToCanvas(rect, canvas.width(), canvas.height());
//   if (clip.empty()) return; for (row = clip.rows.begin; row < clip.rows.end; ++row) ...
#pragma once

#include <lumen/ui/canvas.hpp>

#include <algorithm>
#include <cstdint>

namespace lumen::ui::detail {

// Half-open span [begin, end) of one axis; empty when begin >= end.
struct Span {
    std::int64_t begin;
    std::int64_t end;
    bool empty() const noexcept { return begin >= end; }
};

// The part of start .. start + length - 1 that lies in 0 .. limit - 1.
inline Span clipSpan(std::int64_t start, std::int64_t length, std::int64_t limit) noexcept {
    return {std::max<std::int64_t>(start, 0), std::min<std::int64_t>(start + length, limit)};
}

// The part of `span` that also lies in `within`.
inline Span intersect(Span within, Span span) noexcept {
    return {std::max(within.begin, span.begin), std::min(within.end, span.end)};
}

// The pixels an operation may touch: columns and rows.
struct Clip {
    Span columns;
    Span rows;
    bool empty() const noexcept { return columns.empty() || rows.empty(); }
};

// The part of `area` that also lies in `within`.
inline Clip intersect(Clip within, Clip area) noexcept {
    return {intersect(within.columns, area.columns), intersect(within.rows, area.rows)};
}

// `rect` cut to a canvas of width x height pixels.
inline Clip clipToCanvas(Rect rect, std::uint32_t width, std::uint32_t height) noexcept {
    return {clipSpan(rect.x, rect.width, width), clipSpan(rect.y, rect.height, height)};
}

}  // namespace lumen::ui::detail
