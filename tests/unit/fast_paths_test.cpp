// The drawing loops take short cuts (a run of opaque pixels written as words, the opaque-destination
// branch of the compositing rule, one coverage per row for a rounded rectangle's inner columns).
// Each must give the bytes of the straightforward form: here every operation is compared with
// that form, written out plainly, on random canvases, geometry and colours.
#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>
#include <lumen/ui/text.hpp>

#include <gtest/gtest.h>

#include <stb/stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using lumen::ui::Canvas;
using lumen::ui::Color;
using lumen::ui::Rect;

// ---------------------------------------------------------------------------------------------
// The straightforward forms
// ---------------------------------------------------------------------------------------------

void plainComposite(std::uint8_t* p, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t s) {
    // The destination keeps the part the source leaves uncovered, scaled by its own alpha and
    // truncated: s = 128 over alpha 128 gives k = 127 * 128 / 255 = 63 and o = 191. As k is at
    // most 255 - s, o never exceeds 255.
    const std::uint32_t k = (255 - s) * p[3] / 255;
    const std::uint32_t o = s + k;
    // o is 0 only when source and destination are both fully transparent. Skipping the division
    // then also leaves the colour bytes as they were, and a fast form has to do the same, since
    // the tests compare all four bytes.
    if (o != 0) {
        // A mean weighted by s and k, truncated. The weights add up to o, so the result fits a
        // byte: 255 over 0 with s = 128 and k = 127 gives 32640 / 255 = 128.
        p[0] = static_cast<std::uint8_t>((r * s + p[0] * k) / o);
        p[1] = static_cast<std::uint8_t>((g * s + p[1] * k) / o);
        p[2] = static_cast<std::uint8_t>((b * s + p[2] * k) / o);
    }
    p[3] = static_cast<std::uint8_t>(o);
}

// Rows are packed without padding, four bytes to a pixel. Nothing is checked here: the caller must
// already have tested the point with onCanvas or clipped its loops.
std::uint8_t* pixelAt(Canvas& c, std::int64_t x, std::int64_t y) {
    return c.pixels().data() + (static_cast<std::size_t>(y) * c.width() + static_cast<std::size_t>(x)) * 4;
}

bool onCanvas(const Canvas& c, std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < c.width() && y < c.height();
}

// The far edges are computed in 64 bits so that position plus size cannot overflow, and a zero or
// negative size runs no iteration. Colours of alpha 0 go through the rule too: s = 0 gives k = o =
// p[3], which returns every byte unchanged.
void plainFillRect(Canvas& c, Rect rect, Color color) {
    for (std::int64_t y = rect.y; y < std::int64_t{rect.y} + rect.height; ++y) {
        for (std::int64_t x = rect.x; x < std::int64_t{rect.x} + rect.width; ++x) {
            if (onCanvas(c, x, y)) {
                // Red is the lowest byte of a Color and alpha the highest: 0xFF3AC6FF is red 0xFF,
                // green 0xC6, blue 0x3A, opaque.
                plainComposite(pixelAt(c, x, y), color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, color >> 24);
            }
        }
    }
}

void plainGradient(Canvas& c, Rect rect, Color top, Color bottom) {
    // Dividing by height - 1 puts the bottom colour exactly on the last row. A single row divides
    // by 1, not by 0, and takes the top colour.
    const float d = rect.height >= 3 ? static_cast<float>(rect.height - 1) : 1.0f;
    for (std::int32_t i = 0; i < rect.height; ++i) {
        const float t = static_cast<float>(i) / d;
        Color color = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int from = static_cast<int>((top >> shift) & 0xFF);
            const int to = static_cast<int>((bottom >> shift) & 0xFF);
            // Alpha is interpolated like the colour channels, and the cast below truncates: from
            // 10 to 20 over four rows, row 1 has 13.33 and gets 13. Rearranging this float
            // expression could round differently and change a byte.
            const float value = static_cast<float>(from) + static_cast<float>(to - from) * t;
            color |= (static_cast<Color>(static_cast<std::int32_t>(value)) & 0xFFu) << shift;
        }
        // Clipping happens inside the fill, after t was taken from the whole rectangle, so a
        // gradient that starts above the canvas shows its later rows instead of restarting at the
        // top colour.
        plainFillRect(c, {rect.x, rect.y + i, rect.width, 1}, color);
    }
}

void plainRoundedRect(Canvas& c, Rect rect, std::int32_t radius, Color color) {
    // The radius is cut to half the shorter side, so a height of 11 allows at most 5. Negative
    // radii become 0.
    std::int64_t r = std::min<std::int64_t>({radius, rect.width / 2, rect.height / 2});
    if (r < 1) r = 0;
    const std::int64_t x = rect.x, y = rect.y;
    // Both loops are clipped to the canvas beforehand, which is what lets pixelAt be called below
    // without onCanvas.
    for (std::int64_t i = std::max<std::int64_t>(y, 0); i < std::min<std::int64_t>(y + rect.height, c.height()); ++i) {
        for (std::int64_t j = std::max<std::int64_t>(x, 0); j < std::min<std::int64_t>(x + rect.width, c.width()); ++j) {
            // The centre of the nearest corner circle, or the pixel's own coordinate between the
            // corners, where that axis adds no distance. With x = 24, width 592 and r = 5 the
            // centres are at 29 and 610: column 26 measures from 29, column 613 from 610, column
            // 300 from itself.
            const std::int64_t cx = j < x + r ? x + r : std::min(j, x + rect.width - r - 1);
            const std::int64_t cy = i < y + r ? y + r : std::min(i, y + rect.height - r - 1);
            const float dist = std::sqrt(static_cast<float>((j - cx) * (j - cx) + (i - cy) * (i - cy)));
            if (dist > static_cast<float>(r) + 0.5f) continue;
            // The edge fades over one pixel, from r - 0.5 to r + 0.5. For r = 5, an offset of (3,
            // 4) lies at distance 5 and gets coverage 0.5, so alpha 255 becomes 127 after
            // truncation; (3, 3) is fully covered and (4, 4), at 5.66, was skipped above.
            const float coverage = std::clamp(static_cast<float>(r) + 0.5f - dist, 0.0f, 1.0f);
            const auto s = static_cast<std::uint32_t>(static_cast<std::int32_t>(coverage * static_cast<float>(color >> 24)));
            plainComposite(pixelAt(c, j, i), color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, s);
        }
    }
}

// One line of text drawn glyph by glyph with stb_truetype and the plain rule: the pen from the
// box's left edge, every pixel clipped to the box and the canvas. Only for text that fits its box
// on one line, where drawText's layout has nothing to decide.
void plainTextLine(Canvas& c, const lumen::ui::Font& font, const stbtt_fontinfo& info, const std::u32string& text,
                   Rect box, float pixelHeight, Color color) {
    const float s = font.scaleForPixelHeight(pixelHeight);
    // The baseline is cut to a whole pixel, so glyphs need no vertical subpixel shift.
    const std::int64_t baseline = box.y + static_cast<std::int64_t>(static_cast<float>(font.ascender()) * s);
    float pen = static_cast<float>(box.x);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int glyph = font.glyphIndex(text[i]);
        // The pen splits into a whole pixel and a fraction that stb rasterises as a shift. It must
        // be floor, not a cast: the box may start left of the canvas, and a pen at -5.7 has to
        // become -6 with shift 0.3, not -5 with shift -0.7.
        const float left = std::floor(pen);
        int w = 0, h = 0, xo = 0, yo = 0;
        unsigned char* bitmap = stbtt_GetGlyphBitmapSubpixel(&info, s, s, pen - left, 0.0f, glyph, &w, &h, &xo, &yo);
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const std::int64_t x = static_cast<std::int64_t>(left) + xo + col;
                const std::int64_t y = baseline + yo + row;
                if (x < box.x || x >= std::int64_t{box.x} + box.width || y < box.y ||
                    y >= std::int64_t{box.y} + box.height || !onCanvas(c, x, y)) {
                    continue;
                }
                // Glyph coverage scaled by the colour's alpha, truncated: 128 of 255 at alpha 128
                // gives 64.
                const std::uint32_t alpha = bitmap[row * w + col] * (color >> 24) / 255;
                plainComposite(pixelAt(c, x, y), color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, alpha);
            }
        }
        stbtt_FreeBitmap(bitmap, nullptr);
        if (i + 1 < text.size()) {
            const float kern = static_cast<float>(font.kerning(glyph, font.glyphIndex(text[i + 1]))) * s;
            // Float addition is not associative, so the grouping matters: another order could move
            // the pen by a last bit, and with it the shift and coverage of the following glyphs.
            pen = (kern + 0.0f) + (static_cast<float>(font.advance(glyph)) * s + pen);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Random inputs
// ---------------------------------------------------------------------------------------------

class Random {
public:
    // A fixed seed repeats the same trials on each run, so a reported trial number can be
    // replayed. Adding, removing or reordering a draw changes everything drawn after it.
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    std::int32_t between(std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(engine_);
    }
    // The standard does not allow uniform_int_distribution over 8-bit types, hence the draw as a
    // 32-bit integer and the narrowing.
    std::uint8_t byte() { return static_cast<std::uint8_t>(between(0, 255)); }
    // Alpha 0 and 255 are the rule's special cases: each comes up often.
    std::uint8_t alpha() {
        const std::int32_t pick = between(0, 3);
        return pick == 0 ? 0 : pick == 1 ? 255 : byte();
    }
    // Each byte is widened to Color before its shift; as a plain int, a large alpha shifted by 24
    // would reach the sign bit.
    Color color() { return Color{byte()} | Color{byte()} << 8 | Color{byte()} << 16 | Color{alpha()} << 24; }
    // Rows of opaque pixels (a drawn backdrop), of mixed alpha, and of transparent pixels.
    Canvas canvas(std::uint32_t width, std::uint32_t height) {
        Canvas c(width, height);
        for (std::uint32_t y = 0; y < height; ++y) {
            // Chosen once per row, so that opaque pixels come in long runs. Transparent rows still
            // get random colour bytes, which shows up a fast form that alters them when nothing is
            // drawn.
            const std::int32_t kind = between(0, 2);
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = c.pixels().data() + (std::size_t{y} * width + x) * 4;
                p[0] = byte();
                p[1] = byte();
                p[2] = byte();
                p[3] = kind == 0 ? 255 : kind == 1 ? alpha() : 0;
            }
        }
        return c;
    }
    Rect rect(std::int32_t width, std::int32_t height) {
        // For the 96x40 canvas, x runs from -48 to 96 and the width from -3 to 104: rectangles
        // that cross an edge, lie wholly outside, cover everything, or have an empty or negative
        // size all occur.
        return {between(-width / 2, width), between(-height / 2, height), between(-3, width + 8), between(-3, height + 8)};
    }

private:
    std::mt19937 engine_;
};

constexpr std::uint32_t kWidth = 96;
constexpr std::uint32_t kHeight = 40;
constexpr int kTrials = 400;

// ---------------------------------------------------------------------------------------------
// Tests
// ---------------------------------------------------------------------------------------------

// The opaque-destination branch replaces two divisions by o = 255 with multiply-and-shift: every
// source alpha, source channel and destination channel.
TEST(FastPaths, OpaqueDestinationBranchMatchesThePlainRuleForEveryByte) {
    for (std::uint32_t s = 0; s < 256; ++s) {
        for (std::uint32_t c = 0; c < 256; ++c) {
            for (std::uint32_t d = 0; d < 256; ++d) {
                // Green carries the mirrored destination value and blue the extreme pair of source
                // 255 over 0, so a slip that mixes up channels shows as well. The last byte, 255,
                // selects the opaque destination.
                std::array<std::uint8_t, 4> fast = {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(255 - d), 0, 255};
                std::array<std::uint8_t, 4> plain = fast;
                lumen::ui::compositePixel(fast.data(), static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c),
                                          255, static_cast<std::uint8_t>(s));
                plainComposite(plain.data(), c, c, 255, s);
                ASSERT_EQ(fast, plain) << "s=" << s << " c=" << c << " C=" << d;
            }
        }
    }
}

TEST(FastPaths, FillRectMatchesThePlainLoop) {
    Random random(1);
    for (int trial = 0; trial < kTrials; ++trial) {
        Canvas fast = random.canvas(kWidth, kHeight);
        // Copied before either form draws, so both start from the same bytes. The comparison below
        // covers the whole canvas and so also catches writes outside the rectangle.
        Canvas plain = fast;
        const Rect rect = random.rect(kWidth, kHeight);
        const Color color = random.color();
        fast.fillRect(rect, color);
        plainFillRect(plain, rect, color);
        ASSERT_EQ(fast.pixels(), plain.pixels())
            << "trial " << trial << ": " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height
            << " colour " << std::hex << color;
    }
}

TEST(FastPaths, GradientMatchesOneFillPerRow) {
    Random random(2);
    for (int trial = 0; trial < kTrials; ++trial) {
        Canvas fast = random.canvas(kWidth, kHeight);
        Canvas plain = fast;
        const Rect rect = random.rect(kWidth, kHeight);
        const Color top = random.color();
        const Color bottom = random.color();
        fast.fillVerticalGradient(rect, top, bottom);
        plainGradient(plain, rect, top, bottom);
        ASSERT_EQ(fast.pixels(), plain.pixels())
            << "trial " << trial << ": " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height
            << std::hex << " from " << top << " to " << bottom;
    }
}

TEST(FastPaths, RoundedRectMatchesASquareRootPerPixel) {
    Random random(3);
    for (int trial = 0; trial < kTrials; ++trial) {
        Canvas fast = random.canvas(kWidth, kHeight);
        Canvas plain = fast;
        const Rect rect = random.rect(kWidth, kHeight);
        // Covers negative and zero radii as well as ones too large for the rectangle: heights
        // reach 48 at most, so anything above 24 is always cut.
        const std::int32_t radius = random.between(-2, 30);
        const Color color = random.color();
        fast.fillRoundedRect(rect, radius, color);
        plainRoundedRect(plain, rect, radius, color);
        ASSERT_EQ(fast.pixels(), plain.pixels())
            << "trial " << trial << ": " << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height
            << " radius " << radius << " colour " << std::hex << color;
    }
}

// The frame's own bar: a pill of height 11 and radius 5 along a 592-pixel track, over an opaque
// backdrop and over a transparent canvas, at every fill width.
TEST(FastPaths, BarPillMatchesASquareRootPerPixelAtEveryWidth) {
    for (const std::uint8_t backdropAlpha : {std::uint8_t{255}, std::uint8_t{0}}) {
        // Steps of 7 give 85 widths, from 0 to 588. Width 0 draws nothing, 7 cuts the radius to 3,
        // and from 14 on the full radius of 5 applies.
        for (std::int32_t width = 0; width <= 592; width += 7) {
            Canvas fast(640, 130);
            fast.fillRect({0, 0, 640, 130}, Color{backdropAlpha} << 24 | 0x4C2A07);
            Canvas plain = fast;
            fast.fillRoundedRect({24, 112, width, 11}, 5, 0xFF3AC6FF);
            // With height 11 and radius 5 the upper and lower corner centres fall on the same row,
            // 117, so each end is a single half circle.
            plainRoundedRect(plain, {24, 112, width, 11}, 5, 0xFF3AC6FF);
            ASSERT_EQ(fast.pixels(), plain.pixels()) << "width " << width << " backdrop alpha " << int{backdropAlpha};
        }
    }
}

// Glyph coverage composited through the rule's fast branches gives the bytes of the plain rule,
// over opaque, translucent and transparent pixels, in opaque and translucent colours.
TEST(FastPaths, GlyphCompositingMatchesThePlainRule) {
    const std::string path = std::string(LUMEN_RESOURCES_DIR) + "/NotoSans-Regular.ttf";
    const lumen::ui::Font font(path);
    // The file is read a second time so that the plain form can rasterise with stb directly. stb
    // keeps a pointer into these bytes rather than a copy, so they must outlive info.
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    stbtt_fontinfo info{};
    ASSERT_NE(stbtt_InitFont(&info, bytes.data(), 0), 0);

    // Pairs such as AV exercise kerning where the font has it, and the accented letters reach
    // beyond ASCII. The plain form maps each code point to one glyph, so "fi" is drawn as two.
    const std::u32string texts[] = {U"Please wait...", U"Verifying: AVA Wo, fi 42%", U"\u00e9t\u00e9 \u00c5ngstr\u00f6m"};
    Random random(4);
    for (int trial = 0; trial < 60; ++trial) {
        const std::u32string& text = texts[trial % 3];
        const float pixelHeight = static_cast<float>(random.between(9, 24)) + (trial % 2 == 0 ? 0.0f : 0.5f);
        // Wide enough for the whole line; the box may reach past the canvas, which then clips.
        const Rect box{random.between(-6, 20), random.between(-4, 6), 400, random.between(26, 40)};
        Canvas fast = random.canvas(220, 36);
        Canvas plain = fast;
        const Color color = random.color();
        // Guards the precondition of plainTextLine, which neither wraps nor shortens: a line wider
        // than the box would leave layout decisions to drawText and make the comparison
        // meaningless.
        ASSERT_LE(lumen::ui::measureText(font, text.data(), text.size(), pixelHeight, 0.0f), static_cast<float>(box.width));
        lumen::ui::drawText(fast, font, text.data(), text.size(), box, pixelHeight, 0.0f, color, lumen::ui::kOneLine,
                            lumen::ui::kAlignLeft);
        plainTextLine(plain, font, info, text, box, pixelHeight, color);
        ASSERT_EQ(fast.pixels(), plain.pixels())
            << "trial " << trial << " height " << pixelHeight << " at " << box.x << "," << box.y << " colour "
            << std::hex << color;
    }
}

}  // namespace
