#include "glyph_drawing.hpp"

#include "compositing.hpp"
#include "font_impl.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

namespace lumen::ui::detail {

namespace {

// Larger bitmaps are not rasterised: width x height bytes would run to gigabytes, past the int in
// which stb's rasteriser indexes them. 8192 x 8192 is far beyond any glyph a window draws.
constexpr std::int64_t kMaxGlyphSide = 8192;
// A pen further out than this cannot put a pixel inside any 32-bit box.
constexpr float kMaxPen = 1099511627776.0f;  // 2^40

// The coverage stb_truetype rasterises for `glyph` at `scale` with the pen `shift` pixels right of
// a whole pixel, whose box (x0, y0)-(x1, y1) the caller computed with the same arguments: the
// bytes, size and offsets stbtt_GetGlyphBitmapSubpixel would return, or null when the memory
// cannot be had. The buffer is ours and zeroed first: stb fills every pixel of it only when the
// outline has a contour, and a glyph without one whose header still gives a box (zero contours,
// bounding box 0..500) would otherwise show whatever the heap held there. Such a glyph draws
// nothing.
std::shared_ptr<const GlyphBitmap> rasterise(const stbtt_fontinfo& info, int glyph, float scale, float shift,
                                             int x0, int y0, int x1, int y1) {
    auto bitmap = std::make_shared<GlyphBitmap>();
    bitmap->width = x1 - x0;
    bitmap->height = y1 - y0;
    bitmap->left = x0;
    bitmap->top = y0;
    const std::size_t size = static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height);
    bitmap->coverage.reset(new (std::nothrow) std::uint8_t[size]());
    if (bitmap->coverage == nullptr) return nullptr;
    stbtt_MakeGlyphBitmapSubpixel(&info, bitmap->coverage.get(), bitmap->width, bitmap->height,
                                  bitmap->width, scale, scale, shift, 0.0f, glyph);
    return bitmap;
}

}  // namespace

GlyphPen::GlyphPen(const Font& font, float scale, Color color, Canvas& canvas, Clip clip) noexcept
    : font_(fontImpl(font)), scale_(scale), color_(color), canvas_(canvas), clip_(clip) {}

void GlyphPen::draw(int glyph, float penX, std::int64_t baseline) const {
    const float left = std::floor(penX);
    if (!(std::fabs(left) <= kMaxPen)) return;
    const float shift = penX - left;
    const std::int64_t x = static_cast<std::int64_t>(left);

    // The bitmap's box first: a glyph wholly outside the clip is never rasterised (the result
    // is the same), and one too large to allocate is skipped.
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    stbtt_GetGlyphBitmapBoxSubpixel(&font_.info, glyph, scale_, scale_, shift, 0.0f, &x0, &y0, &x1, &y1);
    const std::int64_t boxWidth = std::int64_t{x1} - x0;
    const std::int64_t boxHeight = std::int64_t{y1} - y0;
    if (boxWidth <= 0 || boxHeight <= 0 || boxWidth > kMaxGlyphSide || boxHeight > kMaxGlyphSide) {
        return;
    }
    if (intersect(clip_, {{x + x0, x + x1}, {baseline + y0, baseline + y1}}).empty()) {
        return;
    }

    const GlyphKey key{glyph, std::bit_cast<std::uint32_t>(scale_), std::bit_cast<std::uint32_t>(shift)};
    std::shared_ptr<const GlyphBitmap> bitmap = font_.glyphs.find(key);
    if (bitmap == nullptr) {
        bitmap = rasterise(font_.info, glyph, scale_, shift, x0, y0, x1, y1);
        if (bitmap == nullptr) return;
        font_.glyphs.insert(key, bitmap);
    }
    const std::int64_t width = bitmap->width;
    const std::int64_t originX = x + bitmap->left;
    const std::int64_t originY = baseline + bitmap->top;
    const Clip drawn =
        intersect(clip_, {{originX, originX + width}, {originY, originY + bitmap->height}});
    const std::int64_t colBegin = drawn.columns.begin;
    const std::int64_t colEnd = drawn.columns.end;

    const std::uint8_t r = channel(color_, 0), g = channel(color_, 8), b = channel(color_, 16);
    const std::uint32_t alpha = color_ >> 24;
    const auto stride = static_cast<std::size_t>(canvas_.width());
    std::uint8_t* pixels = canvas_.pixels().data();
    for (std::int64_t row = drawn.rows.begin; row < drawn.rows.end; ++row) {
        const std::uint8_t* source = bitmap->coverage.get() +
                                     static_cast<std::size_t>((row - originY) * width + (colBegin - originX));
        std::uint8_t* target =
            pixels + (static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(colBegin)) * 4;
        for (std::int64_t col = colBegin; col < colEnd; ++col, ++source, target += 4) {
            // Half of a glyph's box is empty, in runs: skipping them is the rule for s = 0.
            if (*source == 0) continue;
            const auto coverage = static_cast<std::uint8_t>(std::uint32_t{*source} * alpha / 255);
            composite(target, r, g, b, coverage);
        }
    }
}

}  // namespace lumen::ui::detail
