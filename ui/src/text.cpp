#include "lumen/ui/text.hpp"

#include "clip.hpp"
#include "compositing.hpp"
#include "font_impl.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// Section index
//   1. integer helpers (64-bit, saturating: no sum of two 32-bit fields can overflow)
//   2. the terms of a paragraph and the running width of a line
//   3. fitting one line
//   4. drawing one glyph, clipped once, from the font's cache of bitmaps
//   5. drawText: the line loop

namespace lumen::ui {

namespace {

constexpr char32_t kLineFeed = U'\n';
constexpr char32_t kSpace = U' ';

// Glyph coordinates are 16-bit font units, so at this scale they stay near 2^28 pixels and stb's
// float-to-int conversions of the bitmap box cannot overflow. No legible text comes close.
constexpr float kMaxScale = 8192.0f;
// Larger bitmaps are not rasterised: width x height bytes would run to gigabytes, past the int in
// which stb's rasteriser indexes them. 8192 x 8192 is far beyond any glyph a window draws.
constexpr std::int64_t kMaxGlyphSide = 8192;
// A pen further out than this cannot put a pixel inside any 32-bit box.
constexpr float kMaxPen = 1099511627776.0f;  // 2^40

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

// ---------------------------------------------------------------------------------------------
// 2. Paragraph terms and running widths
// ---------------------------------------------------------------------------------------------

// The per-glyph terms of text[begin .. end-1], looked up once per call and shared by all wrapped
// lines of one paragraph. Neither term depends on where a line starts, only the running sums do.
// `breakAt` is the index of the line feed that ends the paragraph (or the run's count).
struct Paragraph {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t breakAt = 0;
    std::vector<int> glyphs;
    std::vector<float> advances;  // advance * scale
    std::vector<float> gaps;      // gaps[i] = kerning(glyph i, glyph i+1) * scale + letter spacing

    void load(const Font& font, const char32_t* text, std::uint64_t from, std::uint64_t to,
              std::uint64_t lineBreak, float scale, float letterSpacing) {
        begin = from;
        end = to;
        breakAt = lineBreak;
        const auto length = static_cast<std::size_t>(to - from);
        glyphs.resize(length);
        advances.resize(length);
        gaps.resize(length);
        for (std::size_t i = 0; i < length; ++i) {
            glyphs[i] = font.glyphIndex(text[from + i]);
            advances[i] = static_cast<float>(font.advance(glyphs[i])) * scale;
            if (i > 0) {
                gaps[i - 1] = static_cast<float>(font.kerning(glyphs[i - 1], glyphs[i])) * scale +
                              letterSpacing;
            }
        }
    }
};

// Running width of the first code points of a line, the same bits measureText gives for each
// prefix: measureText adds the gap after glyph i before the advance of glyph i+1, so
//   width(1) = advance(0) + 0,   width(m + 1) = advance(m) + (width(m) + gap(m - 1)).
// Carrying width(m) forward makes fitting linear instead of re-measuring every prefix.
class RunningWidth {
public:
    RunningWidth(const Paragraph& paragraph, std::uint64_t lineStart)
        : paragraph_(paragraph), offset_(static_cast<std::size_t>(lineStart - paragraph.begin)) {}

    // Extends the prefix by one code point and returns its width.
    float next() noexcept {
        const std::size_t i = offset_ + count_;
        width_ = count_ == 0 ? paragraph_.advances[i] + 0.0f
                             : paragraph_.advances[i] + (width_ + paragraph_.gaps[i - 1]);
        ++count_;
        return width_;
    }
    float width() const noexcept { return width_; }

private:
    const Paragraph& paragraph_;
    std::size_t offset_;
    std::size_t count_ = 0;
    float width_ = 0.0f;
};

// measureText of the first `count` code points of the line.
float prefixWidth(const Paragraph& paragraph, std::uint64_t lineStart, std::uint64_t count) {
    RunningWidth running(paragraph, lineStart);
    for (std::uint64_t m = 0; m < count; ++m) running.next();
    return running.width();
}

// ---------------------------------------------------------------------------------------------
// 3. Fitting
// ---------------------------------------------------------------------------------------------

struct Line {
    std::uint64_t end;  // code points of the line, counted from its start
    float width;        // measureText of those code points
};

// Where a line of `n` code points (up to the line feed) ends in a box `boxWidth` pixels wide.
// Worked example, wrap on, 'one two three': if the prefixes fit up to 'one two ' (f = 8), the
// backward search from index 7 finds the space at 7 and the line is 'one two'; if they fit only
// up to 'one two' (f = 7), the search starts at index 6, finds the space at 3 and the line is
// 'one'. The whole line is tried first: it may fit even where a shorter prefix did not, because
// kerning and letter spacing can be negative.
Line fitLine(const Paragraph& paragraph, const char32_t* text, std::uint64_t lineStart,
             std::uint64_t n, float boxWidth, bool wrap) {
    // One pass gives both the whole line's width and f, the longest prefix all of whose
    // prefixes fit (the first prefix that does not fit stops the count).
    RunningWidth running(paragraph, lineStart);
    std::uint64_t fitting = n;
    bool missed = false;
    for (std::uint64_t m = 1; m <= n; ++m) {
        if (!(running.next() <= boxWidth) && !missed) {
            fitting = m - 1;
            missed = true;
        }
    }
    const float whole = n == 0 ? 0.0f : running.width();
    if (whole <= boxWidth) return {n, whole};
    if (!missed) fitting = 0;  // n == 0 in a box of negative width: nothing fits

    std::uint64_t end = fitting;
    if (wrap) {
        std::uint64_t breakAt = fitting;  // no space found: break inside the word
        for (std::uint64_t p = fitting; p > 0; --p) {
            if (text[lineStart + p - 1] == kSpace) {
                breakAt = p - 1;
                break;
            }
        }
        end = std::max<std::uint64_t>(breakAt, 1);
    }
    return {end, end == 0 ? 0.0f : prefixWidth(paragraph, lineStart, end)};
}

// ---------------------------------------------------------------------------------------------
// 4. Glyph drawing
// ---------------------------------------------------------------------------------------------

// The coverage stb_truetype rasterises for `glyph` at `scale` with the pen `shift` pixels right of
// a whole pixel, whose box (x0, y0)-(x1, y1) the caller computed with the same arguments: the
// bytes, size and offsets stbtt_GetGlyphBitmapSubpixel would return, or null when the memory
// cannot be had. The buffer is ours and zeroed first: stb fills every pixel of it only when the
// outline has a contour, and a glyph without one whose header still gives a box (zero contours,
// bounding box 0..500) would otherwise show whatever the heap held there. Such a glyph draws
// nothing.
std::shared_ptr<const detail::GlyphBitmap> rasterise(const stbtt_fontinfo& info, int glyph, float scale,
                                                     float shift, int x0, int y0, int x1, int y1) {
    auto bitmap = std::make_shared<detail::GlyphBitmap>();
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

struct GlyphPen {
    const Font::Impl& font;
    float scale;
    Color color;
    Canvas& canvas;
    detail::Clip clip;  // the box cut to the canvas: the pixels text may touch

    // Draws `glyph` with its origin at pen x `penX` and `baseline`, compositing the part of its
    // bitmap that lies inside the clip. The bitmap comes from the font's cache when this glyph was
    // drawn before at the same scale and shift, and is rasterised (and kept) otherwise.
    void draw(int glyph, float penX, std::int64_t baseline) const {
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
        stbtt_GetGlyphBitmapBoxSubpixel(&font.info, glyph, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
        const std::int64_t boxWidth = std::int64_t{x1} - x0;
        const std::int64_t boxHeight = std::int64_t{y1} - y0;
        if (boxWidth <= 0 || boxHeight <= 0 || boxWidth > kMaxGlyphSide || boxHeight > kMaxGlyphSide) {
            return;
        }
        if (detail::intersect(clip, {{x + x0, x + x1}, {baseline + y0, baseline + y1}}).empty()) {
            return;
        }

        const detail::GlyphKey key{glyph, std::bit_cast<std::uint32_t>(scale), std::bit_cast<std::uint32_t>(shift)};
        std::shared_ptr<const detail::GlyphBitmap> bitmap = font.glyphs.find(key);
        if (bitmap == nullptr) {
            bitmap = rasterise(font.info, glyph, scale, shift, x0, y0, x1, y1);
            if (bitmap == nullptr) return;
            font.glyphs.insert(key, bitmap);
        }
        const std::int64_t width = bitmap->width;
        const std::int64_t originX = x + bitmap->left;
        const std::int64_t originY = baseline + bitmap->top;
        const detail::Clip drawn =
            detail::intersect(clip, {{originX, originX + width}, {originY, originY + bitmap->height}});
        const std::int64_t colBegin = drawn.columns.begin;
        const std::int64_t colEnd = drawn.columns.end;

        const auto r = static_cast<std::uint8_t>(color & 0xFFu);
        const auto g = static_cast<std::uint8_t>((color >> 8) & 0xFFu);
        const auto b = static_cast<std::uint8_t>((color >> 16) & 0xFFu);
        const std::uint32_t alpha = color >> 24;
        const auto stride = static_cast<std::size_t>(canvas.width());
        std::uint8_t* pixels = canvas.pixels().data();
        for (std::int64_t row = drawn.rows.begin; row < drawn.rows.end; ++row) {
            const std::uint8_t* source = bitmap->coverage.get() +
                                         static_cast<std::size_t>((row - originY) * width + (colBegin - originX));
            std::uint8_t* target =
                pixels + (static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(colBegin)) * 4;
            for (std::int64_t col = colBegin; col < colEnd; ++col, ++source, target += 4) {
                // Half of a glyph's box is empty, in runs: skipping them is the rule for s = 0.
                if (*source == 0) continue;
                const auto coverage = static_cast<std::uint8_t>(std::uint32_t{*source} * alpha / 255);
                detail::composite(target, r, g, b, coverage);
            }
        }
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// 5. drawText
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
    const bool drawable =
        scale > 0.0f && scale <= kMaxScale && !clip.empty();
    const GlyphPen pen{fontImpl(font), scale, color, canvas, clip};
    const auto boxWidth = static_cast<float>(box.width);

    Paragraph paragraph;
    std::int64_t top = box.y;
    std::uint64_t start = 0;
    for (;;) {
        const std::uint64_t remaining = count - start;
        std::uint64_t n = 0;
        if (start >= paragraph.begin && start < paragraph.breakAt) {
            n = paragraph.breakAt - start;  // a wrapped line goes on in the same paragraph
        } else {
            while (n < remaining && text[start + n] != kLineFeed) ++n;
            // An empty line still needs the terms of its first code point: a box too narrow for
            // anything takes that one code point (the line feed) when wrapping.
            paragraph.load(font, text, start, start + std::max<std::uint64_t>(n, 1), start + n, scale,
                           letterSpacing);
        }

        const Line line = fitLine(paragraph, text, start, n, boxWidth, wrap);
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
        while (start < count && (text[start] == kSpace || text[start] == kLineFeed)) ++start;
        if (start == count) break;
        if (!(static_cast<float>(top) + pixelHeight <= static_cast<float>(bottom))) break;
    }
    return toInt32(top - box.y);
}

}  // namespace lumen::ui
