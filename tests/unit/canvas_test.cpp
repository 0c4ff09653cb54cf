/*
 * Draws single shapes on small canvases and compares the bytes read back with values worked out by
 * hand or by a plain reference formula. Compositing comes first, as pinned cases and then as a
 * sweep over the alpha pairs; gradients, rounded rectangles, lines and clipping follow. A new
 * canvas is all zero, which the shape tests rely on: a nonzero alpha byte afterwards means that
 * the shape reached that pixel, and its value shows the coverage. The tests share no state, as
 * each builds its own canvases.
 */
#include <lumen/ui/canvas.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>

namespace {

using lumen::ui::Canvas;
using lumen::ui::Color;
using lumen::ui::compositePixel;

using Pixel = std::array<std::uint8_t, 4>;

// Pixels lie row by row, four bytes each in the order R, G, B, A. Nothing checks the range, so x
// and y must lie on the canvas; the cast keeps the offset from being computed in 32 bits.
Pixel at(const Canvas& c, std::uint32_t x, std::uint32_t y) {
    const auto* p = c.pixels().data() + (static_cast<std::size_t>(y) * c.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The rule written out with plain divisions, the reference for every fast path.
Pixel referenceComposite(Pixel dst, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t s) {
    // k is what the source leaves of the destination's alpha, truncated before it is used, so the
    // sum and the colour weights share one rounding. As k is at most 255 - s, o never exceeds 255
    // and the narrowing casts lose nothing.
    const std::uint32_t k = (255 - s) * dst[3] / 255;
    const std::uint32_t o = s + k;
    // With s = 0, k is exactly the destination's alpha, so o is 0 only when both alphas are.
    // Skipping the division then also leaves the colour bytes as they were.
    if (o != 0) {
        dst[0] = static_cast<std::uint8_t>((r * s + dst[0] * k) / o);
        dst[1] = static_cast<std::uint8_t>((g * s + dst[1] * k) / o);
        dst[2] = static_cast<std::uint8_t>((b * s + dst[2] * k) / o);
    }
    dst[3] = static_cast<std::uint8_t>(o);
    return dst;
}

TEST(Canvas, NewCanvasIsAllZero) {
    const Canvas c(640, 190);
    EXPECT_EQ(c.pixels().size(), 486400u);
    for (auto byte : c.pixels()) ASSERT_EQ(byte, 0);
    EXPECT_TRUE(Canvas(0, 10).pixels().empty());
}

// A Pixel lists its bytes as R, G, B, A, while a Color holds red in its lowest byte and alpha in
// its highest: 0xFF332211 is the pixel {0x11, 0x22, 0x33, 255}.
struct CompositeCase {
    const char* name;
    Pixel dst;
    Color color;
    Pixel expected;
};

TEST(Canvas, CompositingRule) {
    const CompositeCase cases[] = {
        {"opaque over anything writes the colour", {9, 8, 7, 100}, 0xFF332211, {0x11, 0x22, 0x33, 255}},
        {"alpha 0 leaves the pixel, colour bytes included", {9, 8, 7, 100}, 0x00332211, {9, 8, 7, 100}},
        {"alpha 0 over transparent keeps the colour bytes", {9, 8, 7, 0}, 0x00FFFFFF, {9, 8, 7, 0}},
        {"over transparent gives the colour with its alpha", {0, 0, 0, 0}, 0x80102030, {0x30, 0x20, 0x10, 0x80}},
        // k = 127 * 255 / 255 = 127, o = 255, R = (255*128 + 0*127)/255 = 128
        {"half over opaque black", {0, 0, 0, 255}, 0x800000FF, {128, 0, 0, 255}},
        // k = 155 * 200 / 255 = 121, o = 221, R = (10*100 + 200*121)/221 = 114
        {"translucent over translucent", {200, 50, 0, 200}, 0x6414320A, {114, 50, 9, 221}},
    };
    for (const auto& c : cases) {
        Canvas canvas(1, 1);
        // Written straight into the bytes, not drawn, because blending could not set up a
        // transparent pixel that still has colour bytes.
        std::copy(c.dst.begin(), c.dst.end(), canvas.pixels().begin());
        canvas.blendPixel(0, 0, c.color);
        EXPECT_EQ(at(canvas, 0, 0), c.expected) << c.name;
    }
}

// Every source alpha against every destination alpha, with colours that reach the extremes of
// the products: the divisions must equal plain truncated division over the whole range.
TEST(Canvas, CompositingMatchesPlainDivisionExhaustively) {
    for (std::uint32_t s = 0; s < 256; ++s) {
        for (std::uint32_t a = 0; a < 256; ++a) {
            // Each pair is used both ways round: red puts src over dst while green puts dst over
            // src, and blue puts a fixed 128 over dst.
            for (const auto& [src, dst] : {std::pair<std::uint8_t, std::uint8_t>{255, 255}, {0, 255}, {255, 0}, {77, 201}}) {
                Pixel p = {dst, src, dst, static_cast<std::uint8_t>(a)};
                // The reference takes its pixel by value and must run first, since compositePixel
                // changes p in place.
                const Pixel expected = referenceComposite(p, src, dst, 128, s);
                compositePixel(p.data(), src, dst, 128, static_cast<std::uint8_t>(s));
                ASSERT_EQ(p, expected) << "s=" << s << " A=" << a;
            }
        }
    }
}

TEST(Canvas, GradientRows) {
    struct Case {
        std::int32_t height;
        std::vector<Color> rows;
    };
    const Color top = 0xFF000000, bottom = 0xFF0000FF;
    const Case cases[] = {
        {1, {0xFF000000}},
        {2, {0xFF000000, 0xFF0000FF}},
        // d = 2: t = 0, 0.5, 1 -> red 0, 127 (127.5 truncated), 255
        {3, {0xFF000000, 0xFF00007F, 0xFF0000FF}},
    };
    for (const auto& c : cases) {
        Canvas canvas(2, 4);
        canvas.fillVerticalGradient({0, 0, 2, c.height}, top, bottom);
        // Only rows inside the rectangle are compared. The height of 1 matters because its
        // divisor, height - 1, would be 0; the row must take the top colour.
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const Color expected = c.rows[i];
            const Pixel want = {static_cast<std::uint8_t>(expected), static_cast<std::uint8_t>(expected >> 8),
                                static_cast<std::uint8_t>(expected >> 16), static_cast<std::uint8_t>(expected >> 24)};
            EXPECT_EQ(at(canvas, 1, static_cast<std::uint32_t>(i)), want) << "height " << c.height << " row " << i;
        }
    }
}

TEST(Canvas, GradientChannelsGoDownAsWellAsUp) {
    // Red and blue fall while green rises, so a channel's difference can be negative and must not
    // wrap as an unsigned value.
    Canvas canvas(1, 5);
    canvas.fillVerticalGradient({0, 0, 1, 5}, 0xFFFF00FF, 0xFF00FF00);
    // d = 4, t = 0.25: red 255 - 63.75 = 191.25 -> 191; green 63.75 -> 63
    EXPECT_EQ(at(canvas, 0, 1), (Pixel{191, 63, 191, 255}));
    EXPECT_EQ(at(canvas, 0, 4), (Pixel{0, 255, 0, 255}));
}

TEST(Canvas, PillHasHalfCoverageOnItsStraightEdges) {
    Canvas canvas(40, 20);
    // The values fit a coverage of radius + 0.5 - distance, held to 0..1. Row 3 is 5 away from the
    // centre line at row 8, which gives 0.5, and 127.5 truncates to 127.
    canvas.fillRoundedRect({2, 3, 30, 11}, 5, 0xFFFFFFFF);
    for (std::uint32_t x = 7; x <= 26; ++x) {  // the straight part, x + r .. x + width - r - 1
        EXPECT_EQ(at(canvas, x, 3)[3], 127) << x;
        EXPECT_EQ(at(canvas, x, 13)[3], 127) << x;
        EXPECT_EQ(at(canvas, x, 8)[3], 255) << x;
    }
    EXPECT_EQ(at(canvas, 2, 8)[3], 127);   // left end of the middle row, distance 5
    EXPECT_EQ(at(canvas, 31, 8)[3], 127);  // right end
    EXPECT_EQ(at(canvas, 2, 3)[3], 0);     // corner: distance 7.07 > 5.5
    EXPECT_EQ(at(canvas, 1, 8)[3], 0);     // outside
    EXPECT_EQ(at(canvas, 32, 8)[3], 0);
}

TEST(Canvas, RoundedRectWithoutRoomForARadiusIsHalfCovered) {
    struct Case {
        lumen::ui::Rect rect;
        std::int32_t radius;
    };
    // With one dimension of 1, or a radius of 0, no pixel is further than 0 from the centre line
    // or area, so the coverage is 0.5 throughout, inside as well as at the edge.
    for (const auto& c : {Case{{1, 1, 1, 5}, 5}, Case{{1, 1, 5, 1}, 5}, Case{{1, 1, 4, 4}, 0}}) {
        Canvas canvas(8, 8);
        canvas.fillRoundedRect(c.rect, c.radius, 0xFF00FF00);
        for (std::int32_t y = c.rect.y; y < c.rect.y + c.rect.height; ++y)
            for (std::int32_t x = c.rect.x; x < c.rect.x + c.rect.width; ++x)
                EXPECT_EQ(at(canvas, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), (Pixel{0, 255, 0, 127}));
    }
}

TEST(Canvas, LineSquaresFollowThePath) {
    Canvas canvas(6, 3);
    // Four squares, k = 0 .. 3, at y = k / 3 truncated: the line stays in row 0 for three columns
    // and steps down only at its end.
    canvas.drawLine(0, 0, 3, 1, 0xFFFFFFFF, 1);
    const bool expected[3][6] = {{1, 1, 1, 0, 0, 0}, {0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(at(canvas, x, y)[3], expected[y][x] ? 255 : 0) << x << "," << y;
}

TEST(Canvas, TranslucentLineDarkensWhereSquaresOverlap) {
    Canvas canvas(4, 4);
    canvas.drawLine(0, 0, 1, 0, 0x80FFFFFF, 2);  // squares at x 0 and 1 overlap in column 1
    EXPECT_EQ(at(canvas, 0, 0)[3], 128);
    // The second square meets alpha 128: k = 127 * 128 / 255 = 63, so the result is 191.
    EXPECT_EQ(at(canvas, 1, 0)[3], 128 + 127 * 128 / 255);
    EXPECT_EQ(at(canvas, 2, 0)[3], 128);
}

// Every shape clipped at each edge of the canvas must touch only the part that lies on it,
// including rectangles at the ends of the 32-bit range, whose sums would overflow in 32 bits.
TEST(Canvas, ClipsAtEveryEdge) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* name;
        lumen::ui::Rect rect;
        std::uint32_t covered;  // pixels of the 8 x 6 canvas inside the rect
    };
    // In "huge" the right edge is kMin + kMax = -1, still left of the canvas. In "far right" kMax
    // + kMax would wrap to -2 in 32 bits.
    const Case cases[] = {
        {"left", {-3, 1, 5, 2}, 4},       {"top", {1, -4, 2, 6}, 4},
        {"right", {6, 0, 10, 1}, 2},      {"bottom", {0, 5, 1, 9}, 1},
        {"whole", {-100, -100, 1000, 1000}, 48},
        {"negative width", {2, 2, -3, 3}, 0},
        {"wholly outside", {8, 0, 3, 3}, 0},
        {"huge", {kMin, kMin, kMax, kMax}, 0},
        {"huge from zero", {0, 0, kMax, kMax}, 48},
        {"far right", {kMax, 0, kMax, 3}, 0},
    };
    for (const auto& c : cases) {
        Canvas rect(8, 6), gradient(8, 6), rounded(8, 6);
        rect.fillRect(c.rect, 0xFFFFFFFF);
        gradient.fillVerticalGradient(c.rect, 0xFFFFFFFF, 0xFFFFFFFF);
        rounded.fillRoundedRect(c.rect, 0, 0xFFFFFFFF);
        std::uint32_t countRect = 0, countGradient = 0, countRounded = 0;
        // Starts at the first alpha byte. Any nonzero alpha counts, because a rounded rectangle of
        // radius 0 leaves 127 where the other two leave 255.
        for (std::size_t i = 3; i < rect.pixels().size(); i += 4) {
            countRect += rect.pixels()[i] != 0;
            countGradient += gradient.pixels()[i] != 0;
            countRounded += rounded.pixels()[i] != 0;
        }
        EXPECT_EQ(countRect, c.covered) << c.name;
        EXPECT_EQ(countGradient, c.covered) << c.name;
        EXPECT_EQ(countRounded, c.covered) << c.name;
    }
    // One canvas takes all the calls that must draw nothing, so a single stray byte from any of
    // them fails the check. Column 8 and row 6 are the first ones outside.
    Canvas canvas(8, 6);
    canvas.blendPixel(-1, 0, 0xFFFFFFFF);
    canvas.blendPixel(0, 6, 0xFFFFFFFF);
    canvas.blendPixel(8, 0, 0xFFFFFFFF);
    canvas.drawLine(kMin, kMin, kMin + 3, kMin + 3, 0xFFFFFFFF, 1000);
    canvas.drawLine(kMax, 0, kMax - 5, 3, 0xFFFFFFFF, kMax);
    for (auto byte : canvas.pixels()) ASSERT_EQ(byte, 0);
}

}  // namespace
