#include <lumen/ui/text.hpp>

#include "clip.hpp"
#include "glyph_drawing.hpp"
#include "text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// drawText: the line loop. Where each line ends is text_layout's answer, how a glyph reaches the
// canvas glyph_drawing's; this file only walks the lines and places the pen.
// Section index
//   1. integer helpers (64-bit, saturating: no sum of two 32-bit fields can overflow)
//   2. drawText: the line loop

namespace lumen::ui {

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Integer helpers
// ---------------------------------------------------------------------------------------------

// Every intermediate coordinate is kept within +-2^61, so one more addition cannot overflow.
constexpr std::int64_t kCoordinateLimit = std::int64_t{1} << 61;

std::int64_t clampCoordinate(std::int64_t v) noexcept {
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

// A float that holds an integer (a ceil, floor or truncation), as an integer; NaN gives 0 and
// values beyond the coordinate range are clamped to it.
std::int64_t toCoordinate(float v) noexcept {
    constexpr float kLimit = 2305843009213693952.0f;  // 2^61
    if (std::isnan(v)) return 0;
    if (v >= kLimit) return kCoordinateLimit;
    if (v <= -kLimit) return -kCoordinateLimit;
    return static_cast<std::int64_t>(v);
}

std::int32_t toInt32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. drawText
// ---------------------------------------------------------------------------------------------

std::int32_t drawText(Canvas& canvas, const Font& font, const char32_t* text, std::uint64_t count,
                      Rect box, float pixelHeight, float letterSpacing, Color color, bool wrap,
                      bool center) {
    const std::int64_t lineHeight = toCoordinate(std::ceil(1.35f * pixelHeight));
    if (count == 0) return 0;
    const std::int64_t bottom = std::int64_t{box.y} + box.height;
    if (static_cast<float>(bottom) < static_cast<float>(box.y) + pixelHeight) return 0;

    const float scale = font.scaleForPixelHeight(pixelHeight);
    const std::int64_t baselineOffset = toCoordinate(static_cast<float>(font.ascender()) * scale);
    const detail::Clip clip = detail::clipToCanvas(box, canvas.width(), canvas.height());
    // Zero, negative or NaN heights give no bitmap at all (stb returns none for a scale of 0 and
    // would flip the glyph for a negative one): lay out, draw nothing.
    const bool drawable = scale > 0.0f && scale <= detail::kMaxGlyphScale && !clip.empty();
    const detail::GlyphPen pen(font, scale, color, canvas, clip);
    const auto boxWidth = static_cast<float>(box.width);

    detail::Paragraph paragraph;
    std::int64_t top = box.y;
    std::uint64_t start = 0;
    for (;;) {
        const std::uint64_t remaining = count - start;
        std::uint64_t n = 0;
        if (start >= paragraph.begin && start < paragraph.breakAt) {
            n = paragraph.breakAt - start;  // a wrapped line goes on in the same paragraph
        } else {
            while (n < remaining && text[start + n] != detail::kLineFeed) ++n;
            // An empty line still needs the terms of its first code point: a box too narrow for
            // anything takes that one code point (the line feed) when wrapping.
            paragraph.load(font, text, start, start + std::max<std::uint64_t>(n, 1), start + n, scale,
                           letterSpacing);
        }

        const detail::Line line = detail::fitLine(paragraph, text, start, n, boxWidth, wrap);
        if (line.end > 0 && drawable) {
            float penX = center ? (boxWidth - line.width) * 0.5f + static_cast<float>(box.x)
                                : static_cast<float>(box.x);
            const std::int64_t baseline = clampCoordinate(top + baselineOffset);
            const auto first = static_cast<std::size_t>(start - paragraph.begin);
            for (std::size_t i = first; i < first + line.end; ++i) {
                pen.draw(paragraph.glyphs[i], penX, baseline);
                if (i + 1 < first + line.end) {
                    penX = paragraph.gaps[i] + (paragraph.advances[i] + penX);
                }
            }
        }
        top = clampCoordinate(top + lineHeight);

        if (!wrap || line.end == remaining) break;
        start += line.end;
        while (start < count && (text[start] == detail::kSpace || text[start] == detail::kLineFeed)) {
            ++start;
        }
        if (start == count) break;
        if (!(static_cast<float>(top) + pixelHeight <= static_cast<float>(bottom))) break;
    }
    return toInt32(top - box.y);
}

}  // namespace lumen::ui
