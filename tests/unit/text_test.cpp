#include <lumen/ui/text.hpp>

#include <gtest/gtest.h>
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using lumen::ui::Canvas;
using lumen::ui::Color;
using lumen::ui::drawText;
using lumen::ui::Font;
using lumen::ui::Rect;

namespace {

const fs::path kRegular = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
const fs::path kBold = "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf";
// tiny.ttf: scale = pixel height / 1000, ascender 800. 'A' is a square 0..500 x 0..500 with advance
// 700; 'B' a bar x 100..300 from the descender (-200) to the ascender (800); 'C' a bar x 100..300,
// y -400..1000 (past both); ' ' is empty; glyph 0 a rectangle 100..500 x 0..700 (advance 600).
// At 100 pixels: 'A' covers 50 x 50 pixels on the baseline, 80 rows below the line top.
const fs::path kTiny = fs::path(LUMEN_FIXTURES_DIR) / "fonts" / "tiny.ttf";
const fs::path kTinyKern = fs::path(LUMEN_FIXTURES_DIR) / "fonts" / "tiny-kern.ttf";

constexpr Color kWhite = 0xFFFFFFFF;

std::uint8_t alphaAt(const Canvas& canvas, std::int64_t x, std::int64_t y) {
    return canvas.pixels()[(static_cast<std::size_t>(y) * canvas.width() + static_cast<std::size_t>(x)) * 4 + 3];
}

bool untouched(const Canvas& canvas) {
    for (const std::uint8_t byte : canvas.pixels()) {
        if (byte != 0) return false;
    }
    return true;
}

std::int32_t draw(Canvas& canvas, const Font& font, const std::u32string& text, Rect box, float height,
                  float spacing, bool wrap, bool center, Color color = kWhite) {
    return drawText(canvas, font, text.data(), text.size(), box, height, spacing, color, wrap, center);
}

// ---------------------------------------------------------------------------------------------
// The layout exactly as first described, quadratic and with its own stb font record: every
// prefix is measured from the start of the line, every glyph rasterised, every pixel tested.
// Inputs of the random test stay small, so its 32-bit sums cannot overflow.
// ---------------------------------------------------------------------------------------------
class Reference {
public:
    explicit Reference(const fs::path& path) : bytes_(lumen::ui::readResourceFile(path)) {
        EXPECT_NE(stbtt_InitFont(&info_, bytes_.data(), stbtt_GetFontOffsetForIndex(bytes_.data(), 0)), 0);
        int lineGap = 0;
        int descent = 0;
        stbtt_GetFontVMetrics(&info_, &ascent_, &descent, &lineGap);
    }

    float measure(const char32_t* text, std::uint64_t n, float height, float spacing) const {
        if (n == 0) return 0.0f;
        const float s = stbtt_ScaleForPixelHeight(&info_, height);
        float w = 0.0f;
        for (std::uint64_t i = 0; i < n; ++i) {
            const int g = stbtt_FindGlyphIndex(&info_, static_cast<int>(text[i]));
            int advance = 0;
            stbtt_GetGlyphHMetrics(&info_, g, &advance, nullptr);
            w = static_cast<float>(advance) * s + w;
            if (i + 1 < n) {
                const int next = stbtt_FindGlyphIndex(&info_, static_cast<int>(text[i + 1]));
                w = w + (static_cast<float>(kern(g, next)) * s + spacing);
            }
        }
        return w;
    }

    std::int32_t draw(Canvas& canvas, const char32_t* text, std::uint64_t count, Rect box, float height,
                      float spacing, Color color, bool wrap, bool center) const {
        const int lineHeight = static_cast<int>(std::ceil(1.35f * height));
        if (count == 0) return 0;
        const int bottom = box.y + box.height;
        if (static_cast<float>(bottom) < static_cast<float>(box.y) + height) return 0;
        const float s = stbtt_ScaleForPixelHeight(&info_, height);
        const int baseline = static_cast<int>(static_cast<float>(ascent_) * s);
        int top = box.y;
        const char32_t* run = text;
        std::uint64_t remaining = count;
        const auto width = static_cast<float>(box.width);
        for (;;) {
            std::uint64_t n = 0;
            while (n < remaining && run[n] != U'\n') ++n;
            std::uint64_t end = 0;
            if (measure(run, n, height, spacing) <= width) {
                end = n;
            } else {
                std::uint64_t f = 0;
                while (f < n && measure(run, f + 1, height, spacing) <= width) ++f;
                if (wrap) {
                    std::int64_t p = static_cast<std::int64_t>(f) - 1;
                    while (p >= 0 && run[p] != U' ') --p;
                    end = p >= 0 ? std::max<std::uint64_t>(static_cast<std::uint64_t>(p), 1)
                                 : std::max<std::uint64_t>(f, 1);
                } else {
                    end = f;
                }
            }
            const float pen = center ? (width - measure(run, end, height, spacing)) * 0.5f +
                                           static_cast<float>(box.x)
                                     : static_cast<float>(box.x);
            if (end > 0) drawLine(canvas, run, end, pen, top + baseline, s, spacing, color, box, bottom);
            top += lineHeight;
            if (!wrap || end == remaining) break;
            run += end;
            remaining -= end;
            while (remaining > 0 && (*run == U' ' || *run == U'\n')) {
                ++run;
                --remaining;
            }
            if (remaining == 0) break;
            if (!(static_cast<float>(top) + height <= static_cast<float>(bottom))) break;
        }
        return top - box.y;
    }

private:
    int kern(int a, int b) const {
        return info_.kern == 0 && info_.gpos == 0 ? 0 : stbtt_GetGlyphKernAdvance(&info_, a, b);
    }

    void drawLine(Canvas& canvas, const char32_t* run, std::uint64_t e, float pen, int baseline, float s,
                  float spacing, Color color, Rect box, int bottom) const {
        for (std::uint64_t i = 0; i < e; ++i) {
            const int x = static_cast<int>(std::floor(pen));
            const float shift = pen - static_cast<float>(x);
            const int g = stbtt_FindGlyphIndex(&info_, static_cast<int>(run[i]));
            int w = 0;
            int h = 0;
            int xo = 0;
            int yo = 0;
            unsigned char* bitmap = stbtt_GetGlyphBitmapSubpixel(&info_, s, s, shift, 0.0f, g, &w, &h, &xo, &yo);
            for (int r = 0; bitmap != nullptr && r < h; ++r) {
                for (int j = 0; j < w; ++j) {
                    const int col = x + xo + j;
                    const int row = baseline + yo + r;
                    if (col < box.x || col >= box.x + box.width || row < box.y || row >= bottom) continue;
                    if (col < 0 || row < 0 || col >= static_cast<int>(canvas.width()) ||
                        row >= static_cast<int>(canvas.height())) {
                        continue;
                    }
                    const auto alpha = static_cast<std::uint8_t>(bitmap[r * w + j] * (color >> 24) / 255);
                    lumen::ui::compositePixel(
                        &canvas.pixels()[(static_cast<std::size_t>(row) * canvas.width() + static_cast<std::size_t>(col)) * 4],
                        static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                        static_cast<std::uint8_t>(color >> 16), alpha);
                }
            }
            std::free(bitmap);
            if (i + 1 == e) break;
            int advance = 0;
            stbtt_GetGlyphHMetrics(&info_, g, &advance, nullptr);
            const int k = kern(g, stbtt_FindGlyphIndex(&info_, static_cast<int>(run[i + 1])));
            pen = (static_cast<float>(k) * s + spacing) + (static_cast<float>(advance) * s + pen);
        }
    }

    std::vector<std::uint8_t> bytes_;
    stbtt_fontinfo info_{};
    int ascent_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Equivalence of the linear layout with the quadratic description
// ---------------------------------------------------------------------------------------------

TEST(DrawTextEquivalence, MatchesTheQuadraticLayoutOnRandomRuns) {
    struct FontPair {
        Font font;
        Reference reference;
    };
    FontPair fonts[] = {{Font(kRegular), Reference(kRegular)},
                        {Font(kBold), Reference(kBold)},
                        {Font(kTinyKern), Reference(kTinyKern)}};
    const std::u32string pool =
        U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:'\"!?-      \n\n"
        U"AVATAR Wave To Ty Yo \u00e9\u00c5\u00df\u4e00\U0001F600\u0000\u00a0";
    std::mt19937 random(20240611);
    const auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const auto real = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };

    for (int run = 0; run < 1500; ++run) {
        FontPair& pair = fonts[run % 3];
        std::u32string text;
        const int length = uniform(0, 48);
        for (int i = 0; i < length; ++i) text += pool[static_cast<std::size_t>(uniform(0, static_cast<int>(pool.size()) - 1))];
        const Rect box{uniform(-30, 120), uniform(-30, 70), uniform(-10, 260), uniform(-5, 140)};
        const float height = uniform(0, 9) == 0 ? static_cast<float>(uniform(1, 60)) : real(3.0f, 48.0f);
        const float spacing = uniform(0, 3) == 0 ? 0.0f : real(-4.0f, 6.0f);
        const Color color = static_cast<Color>(random());
        const bool wrap = uniform(0, 1) == 1;
        const bool center = uniform(0, 1) == 1;

        Canvas actual(180, 110);
        for (auto& byte : actual.pixels()) byte = static_cast<std::uint8_t>(random());
        Canvas expected = actual;
        const std::int32_t got = drawText(actual, pair.font, text.data(), text.size(), box, height,
                                          spacing, color, wrap, center);
        const std::int32_t want = pair.reference.draw(expected, text.data(), text.size(), box, height,
                                                      spacing, color, wrap, center);
        ASSERT_EQ(got, want) << "run " << run;
        ASSERT_EQ(actual.pixels(), expected.pixels()) << "run " << run << " box " << box.x << ","
                                                      << box.y << " " << box.width << "x" << box.height
                                                      << " height " << height << " spacing " << spacing
                                                      << " wrap " << wrap << " center " << center;
        // The library's measureText is the reference's, bit for bit.
        ASSERT_EQ(lumen::ui::measureText(pair.font, text.data(), text.size(), height, spacing),
                  pair.reference.measure(text.data(), text.size(), height, spacing));
    }
}

// ---------------------------------------------------------------------------------------------
// Layout cases
// ---------------------------------------------------------------------------------------------

class DrawTextTiny : public ::testing::Test {
protected:
    Font tiny{kTiny};
    Canvas canvas{400, 400};
    // Full coverage at every pixel of [x0, x1) x [y0, y1), nothing right of x1 on those rows.
    void expectSquare(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) const {
        for (std::int64_t y = y0; y < y1; ++y) {
            for (std::int64_t x = x0; x < x1; ++x) ASSERT_EQ(alphaAt(canvas, x, y), 255) << x << "," << y;
        }
    }
};

TEST_F(DrawTextTiny, LineHeights) {
    const Font noto(kRegular);
    struct Case {
        float height;
        std::int32_t lineHeight;
    };
    for (const Case c : {Case{27.0f, 37}, Case{21.0f, 29}, Case{17.0f, 23}}) {
        Canvas target(100, 100);
        EXPECT_EQ(draw(target, noto, U"Ag", {0, 0, 100, 60}, c.height, 0.0f, false, false), c.lineHeight);
    }
}

TEST_F(DrawTextTiny, NothingToLayOut) {
    const Font noto(kRegular);
    EXPECT_EQ(draw(canvas, noto, U"", {0, 0, 300, 300}, 21.0f, 0.0f, true, false), 0);
    EXPECT_EQ(draw(canvas, noto, U"Status", {0, 0, 300, 20}, 21.0f, 0.0f, true, false), 0);
    EXPECT_TRUE(untouched(canvas));
}

TEST_F(DrawTextTiny, WithoutWrapTheLineIsCutAfterTheLastFittingCodePoint) {
    // 70 + 70 = 140 fits in 150, a third 'A' (210) does not; the line feed ends the line anyway.
    EXPECT_EQ(draw(canvas, tiny, U"AAAA\nAAAA", {10, 20, 150, 300}, 100.0f, 0.0f, false, false), 135);
    expectSquare(10, 50, 60, 100);
    expectSquare(80, 50, 130, 100);
    for (std::int64_t x = 130; x < 400; ++x) EXPECT_EQ(alphaAt(canvas, x, 70), 0) << x;
    for (std::int64_t y = 100; y < 400; ++y) EXPECT_EQ(alphaAt(canvas, 30, y), 0) << y;
}

TEST_F(DrawTextTiny, WithoutWrapAFirstCodePointWiderThanTheBoxDrawsNothing) {
    EXPECT_EQ(draw(canvas, tiny, U"AB", {10, 20, 60, 300}, 100.0f, 0.0f, false, false), 135);
    EXPECT_TRUE(untouched(canvas));
}

// Draws `lines` one by one without wrapping, one line height apart, for comparison.
Canvas drawnLineByLine(const Font& font, const std::vector<std::u32string>& lines, Rect box, float height,
                       std::int32_t lineHeight) {
    Canvas expected(400, 400);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Rect lineBox = box;
        lineBox.y += static_cast<std::int32_t>(i) * lineHeight;
        lineBox.height = box.y + box.height - lineBox.y;
        draw(expected, font, lines[i], lineBox, height, 0.0f, false, false);
    }
    return expected;
}

TEST(DrawTextWrap, BreaksAtTheLastSpaceOfTheFittingPrefix) {
    const Font noto(kRegular);
    const std::u32string text = U"one two three";
    const float height = 20.0f;
    const std::int32_t lineHeight = 27;
    struct Case {
        std::uint64_t fittingPrefix;
        std::vector<std::u32string> lines;
    };
    const Case cases[] = {
        {8, {U"one two", U"three"}},       // 'one two ' fits: the break is the space at 7
        {7, {U"one", U"two", U"three"}},   // 'one two' fits: the search starts at 6
    };
    for (const Case& c : cases) {
        // The narrowest whole box the prefix fits in; the next code point must not fit it.
        const float width =
            std::ceil(lumen::ui::measureText(noto, text.data(), c.fittingPrefix, height, 0.0f));
        const Rect box{5, 5, static_cast<std::int32_t>(width), 200};
        ASSERT_GT(lumen::ui::measureText(noto, text.data(), c.fittingPrefix + 1, height, 0.0f), width);
        Canvas actual(400, 400);
        EXPECT_EQ(draw(actual, noto, text, box, height, 0.0f, true, false),
                  static_cast<std::int32_t>(c.lines.size()) * lineHeight);
        EXPECT_EQ(actual.pixels(), drawnLineByLine(noto, c.lines, box, height, lineHeight).pixels())
            << c.fittingPrefix;
    }
}

TEST(DrawTextWrap, Cases) {
    const Font tiny(kTiny);
    struct Case {
        const char* name;
        std::u32string text;
        Rect box;
        std::vector<std::u32string> lines;  // drawn one line height apart, from the box's top
        std::int32_t result;
        std::int32_t firstLine = 0;  // lines skipped before the first drawn one
    };
    const Case cases[] = {
        {"word longer than the box breaks inside it", U"AAAAA", {0, 0, 150, 400}, {U"AA", U"AA", U"A"}, 405},
        {"repeated line feeds give one break", U"A\n\n\nB", {0, 0, 300, 400}, {U"A", U"B"}, 270},
        {"spaces after a break are dropped", U"AA    AA", {0, 0, 150, 400}, {U"AA", U"AA"}, 270},
        {"lines stop at the box's bottom", U"A A A A", {0, 0, 80, 300}, {U"A", U"A"}, 270},
        {"a leading line feed leaves the first line empty", U"\nAB", {0, 0, 300, 400}, {U"", U"AB"}, 270},
    };
    for (const Case& c : cases) {
        Canvas actual(400, 400);
        EXPECT_EQ(draw(actual, tiny, c.text, c.box, 100.0f, 0.0f, true, false), c.result) << c.name;
        EXPECT_EQ(actual.pixels(), drawnLineByLine(tiny, c.lines, c.box, 100.0f, 135).pixels()) << c.name;
    }
}

TEST_F(DrawTextTiny, WithWrapACodePointWiderThanTheBoxIsALineOfItsOwn) {
    // Each 'A' measures 70 in a box 60 wide: one per line, drawn although it does not fit.
    EXPECT_EQ(draw(canvas, tiny, U"AA", {0, 0, 60, 400}, 100.0f, 0.0f, true, false), 270);
    expectSquare(0, 30, 50, 80);
    expectSquare(0, 165, 50, 215);
    for (std::int64_t x = 50; x < 400; ++x) EXPECT_EQ(alphaAt(canvas, x, 50), 0) << x;
}

TEST_F(DrawTextTiny, LeadingLineFeedWithoutWrapDrawsNothing) {
    EXPECT_EQ(draw(canvas, tiny, U"\nAB", {0, 0, 300, 400}, 100.0f, 0.0f, false, false), 135);
    EXPECT_TRUE(untouched(canvas));
}

TEST_F(DrawTextTiny, CentresOnTheMeasuredWidth) {
    // 'A' measures 70 but draws 50 pixels: the pen starts at (200 - 70) / 2 = 65, not 75.
    EXPECT_EQ(draw(canvas, tiny, U"A", {100, 0, 200, 200}, 100.0f, 0.0f, false, true), 135);
    EXPECT_EQ(alphaAt(canvas, 164, 50), 0);
    expectSquare(165, 30, 215, 80);
    EXPECT_EQ(alphaAt(canvas, 215, 50), 0);
}

TEST_F(DrawTextTiny, CentringMayStartLeftOfTheBox) {
    // The line 'A' (70) in a box 40 wide: the pen starts 15 left of it and the glyph is cut there.
    EXPECT_EQ(draw(canvas, tiny, U"A", {100, 0, 40, 200}, 100.0f, 0.0f, true, true), 135);
    EXPECT_EQ(alphaAt(canvas, 99, 50), 0);
    expectSquare(100, 30, 135, 80);
    EXPECT_EQ(alphaAt(canvas, 135, 50), 0);
}

TEST_F(DrawTextTiny, AscendersAndDescendersAreCutAtTheBox) {
    // 'C' runs from 20 pixels above the line top to 20 below the box of height 100.
    EXPECT_EQ(draw(canvas, tiny, U"C", {100, 100, 100, 100}, 100.0f, 0.0f, false, false), 135);
    expectSquare(110, 100, 130, 200);
    for (std::int64_t y = 60; y < 100; ++y) EXPECT_EQ(alphaAt(canvas, 120, y), 0) << y;
    for (std::int64_t y = 200; y < 240; ++y) EXPECT_EQ(alphaAt(canvas, 120, y), 0) << y;
}

TEST_F(DrawTextTiny, GlyphsAreCutAtTheRightEdgeOfTheBox) {
    // With wrap the 'A' (50 pixels drawn) takes a line of its own in a box 30 wide and is cut.
    EXPECT_EQ(draw(canvas, tiny, U"A", {10, 0, 30, 200}, 100.0f, 0.0f, true, false), 135);
    expectSquare(10, 30, 40, 80);
    for (std::int64_t x = 40; x < 400; ++x) EXPECT_EQ(alphaAt(canvas, x, 50), 0) << x;
}

TEST_F(DrawTextTiny, MissingCodePointDrawsGlyphZero) {
    EXPECT_EQ(draw(canvas, tiny, U"Z", {0, 0, 200, 200}, 100.0f, 0.0f, false, false), 135);
    expectSquare(10, 10, 50, 80);
    EXPECT_EQ(alphaAt(canvas, 9, 40), 0);
    EXPECT_EQ(alphaAt(canvas, 50, 40), 0);
}

TEST_F(DrawTextTiny, LetterSpacingWidensEveryGapIncludingBeforeASpace) {
    // A at 0, space at 70 + 10, A at 80 + 70 + 10 = 160.
    EXPECT_EQ(draw(canvas, tiny, U"A A", {0, 0, 400, 200}, 100.0f, 10.0f, false, false), 135);
    expectSquare(160, 30, 210, 80);
    EXPECT_EQ(alphaAt(canvas, 159, 50), 0);
    EXPECT_EQ(alphaAt(canvas, 210, 50), 0);
}

TEST_F(DrawTextTiny, ColourAlphaScalesCoverage) {
    draw(canvas, tiny, U"A", {0, 0, 200, 200}, 100.0f, 0.0f, false, false, 0x80336699);
    const std::uint8_t* pixel = &canvas.pixels()[(50 * 400 + 20) * 4];
    EXPECT_EQ(pixel[0], 0x99);
    EXPECT_EQ(pixel[1], 0x66);
    EXPECT_EQ(pixel[2], 0x33);
    EXPECT_EQ(pixel[3], 0x80);
}

// ---------------------------------------------------------------------------------------------
// Degenerate input
// ---------------------------------------------------------------------------------------------

// Regression: a glyph whose header gives a box but whose outline has no contour was composited
// from a bitmap the rasteriser never wrote, showing whatever the heap held there.
TEST(DrawTextDegenerate, GlyphWithABoxButNoContoursDrawsNothing) {
    const Font font(fs::path(LUMEN_FIXTURES_DIR) / "fonts" / "glyph-box-without-contours.ttf");
    // 'A' is 0..500 units square: bitmaps of 10, 19 and 30 pixels square.
    for (const float height : {20.0f, 37.5f, 60.0f}) {
        // Blocks of the bitmap's size full of 0xFF, freed just before: memory handed out again
        // and never written would show them.
        const auto side = static_cast<std::size_t>(std::ceil(height / 2.0f));
        for (int i = 0; i < 4; ++i) {
            const std::vector<std::uint8_t> dirt(side * side, 0xFF);
            ASSERT_EQ(dirt.back(), 0xFF);
        }
        Canvas canvas(100, 100);
        EXPECT_EQ(draw(canvas, font, U"A", {0, 0, 100, 100}, height, 0.0f, false, false),
                  static_cast<std::int32_t>(std::ceil(1.35f * height)));
        EXPECT_TRUE(untouched(canvas)) << height;
    }
}

TEST(DrawTextDegenerate, PixelHeightsThatGiveNoScaleDrawNothing) {
    const Font noto(kRegular);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float height;
        std::int32_t result;
    };
    // 0: line height 0; negative: lines go up (the arithmetic as it stands); NaN: no line fits;
    // +inf: no box is tall enough; -inf: a line height beyond 32 bits, clamped.
    const Case cases[] = {{0.0f, 0},  {-0.0f, 0},  {-10.0f, -13}, {nan, 0},
                          {inf, 0},   {-inf, std::numeric_limits<std::int32_t>::min()},
                          {std::numeric_limits<float>::denorm_min(), 1}};
    const std::u32string text = U"Hello wrapping world";
    for (const Case& c : cases) {
        for (const bool wrap : {false, true}) {
            Canvas canvas(200, 100);
            const std::int32_t result = draw(canvas, noto, text, {10, 10, 150, 80}, c.height, 0.0f, wrap, true);
            if (!wrap) {
                EXPECT_EQ(result, c.result) << c.height;
            }
            EXPECT_TRUE(untouched(canvas)) << c.height;
        }
    }
}

TEST(DrawTextDegenerate, HugeHeightsAndSpacingsStayInBounds) {
    const Font tiny(kTiny);
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    Canvas canvas(64, 64);
    // A glyph larger than 8192 pixels is not rasterised; the layout still returns its height.
    EXPECT_EQ(draw(canvas, tiny, U"A", {0, 0, max, max}, 20000.0f, 0.0f, false, false), 27000);
    EXPECT_EQ(draw(canvas, tiny, U"AA", {0, 0, max, max}, 1e9f, 0.0f, true, true), 1350000000);
    EXPECT_EQ(draw(canvas, tiny, U"A A", {0, 0, max, max}, 2e9f, 0.0f, true, false), max);
    EXPECT_TRUE(untouched(canvas));
    // Letter spacing that throws the pen far away, or makes it infinite or NaN. A huge or NaN width
    // fits nothing, so wrapping takes one 'A' per line: two lines of 27 fit the box.
    struct Case {
        float spacing;
        std::int32_t result;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case c : {Case{1e30f, 54}, Case{-1e30f, 27}, Case{inf, 54}, Case{-inf, 27},
                         Case{std::numeric_limits<float>::quiet_NaN(), 54}}) {
        Canvas target(64, 64);
        EXPECT_EQ(draw(target, tiny, U"AAAA", {0, 0, 64, 64}, 20.0f, c.spacing, true, true), c.result)
            << c.spacing;
    }
}

TEST(DrawTextDegenerate, ExtremeBoxesGiveTheMathematicallyRightResult) {
    const Font tiny(kTiny);
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        Rect box;
        std::int32_t result;
    };
    const Case cases[] = {
        {{max - 5, max - 5, 100, 100}, 27},  // the box's far edges lie past 2^31
        {{min, min, max, max}, 27},
        {{min, -10, max, 40}, 27},
        {{0, 0, max, max}, 27},
        {{max, max, max, max}, 27},
        {{min, min, min, min}, 0},
    };
    for (const Case& c : cases) {
        Canvas canvas(64, 64);
        EXPECT_EQ(draw(canvas, tiny, U"AB AB", c.box, 20.0f, 0.0f, false, true), c.result);
    }
    // A box reaching from far left to far right still draws the glyph where it belongs.
    Canvas canvas(64, 64);
    draw(canvas, tiny, U"A", {min, 0, max, 64}, 20.0f, 0.0f, false, false);
    EXPECT_TRUE(untouched(canvas));
    draw(canvas, tiny, U"A", {-max, 0, max, 64}, 20.0f, 0.0f, false, false);
    EXPECT_TRUE(untouched(canvas));
}
