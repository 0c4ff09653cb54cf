// drawLine against the plain loop it stands for: n + 1 squares, k = 0 .. n, each a fillRect at
// (x0 + k dx / n, y0 + k dy / n). The canvas draws only the run of squares that can touch it and,
// where squares pile up, composites each pixel once per covering square; both must give exactly
// the plain loop's bytes.
#include <lumen/ui/canvas.hpp>

#include <gtest/gtest.h>

#include "reference_line.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using lumen::ui::Canvas;
using lumen::ui::Color;

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A canvas whose every pixel differs, so that a square drawn once too often or once too few shows.
Canvas patterned(std::uint32_t width, std::uint32_t height) {
    Canvas canvas(width, height);
    for (std::size_t i = 0; i < canvas.pixels().size(); ++i) canvas.pixels()[i] = static_cast<std::uint8_t>(i * 29 + 7);
    return canvas;
}

struct LineCase {
    const char* name;
    std::int32_t x0, y0, x1, y1;
    Color color;
    std::int32_t thickness;
};

class LineMatchesThePlainLoop : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineMatchesThePlainLoop, ByteForByte) {
    const LineCase& c = GetParam();
    Canvas actual = patterned(23, 17);
    Canvas expected = patterned(23, 17);
    actual.drawLine(c.x0, c.y0, c.x1, c.y1, c.color, c.thickness);
    lumen::testing::referenceLine(expected, c.x0, c.y0, c.x1, c.y1, c.color, c.thickness);
    EXPECT_EQ(actual.pixels(), expected.pixels());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineMatchesThePlainLoop,
    ::testing::Values(
        LineCase{"Point", 4, 5, 4, 5, 0x80FF8040, 3},
        LineCase{"Short", 0, 0, 3, 1, 0xFFFFFFFF, 1},
        LineCase{"TranslucentOverlaps", 1, 1, 20, 9, 0x80FF8040, 4},
        LineCase{"Steep", 3, -40, 9, 60, 0x60204080, 2},
        LineCase{"Backwards", 30, 20, -12, -3, 0x90A0B0C0, 3},
        LineCase{"FromFarLeftThroughTheCanvas", -2000000, 3, 2000000, 9, 0x80FF8040, 2},
        LineCase{"FromFarBelowUpwards", 11, 3000000, 5, -3000000, 0x70123456, 3},
        LineCase{"PassingBeside", -1000000, -50, 1000000, -40, 0xFFFFFFFF, 5},
        LineCase{"ThickPileOfTranslucentSquares", -100000, -100000, 100000, 100000, 0x40FF8040, 5000},
        LineCase{"ThickShallowPile", -300000, 2, 300000, 12, 0x08FFFFFF, 40},
        LineCase{"ThickOpaque", -50000, 8, 50000, 8, 0xFF00FF00, 3000},
        LineCase{"ZeroThickness", -100000, 3, 100000, 9, 0xFFFFFFFF, 0},
        LineCase{"NegativeThickness", 0, 0, 20, 10, 0xFFFFFFFF, -4},
        LineCase{"TransparentColour", 0, 0, 20, 10, 0x00FFFFFF, 3}),
    [](const auto& param) { return std::string(param.param.name); });

// From one end of the 32-bit range to the other: 2^32 squares, one per column, of which only the
// 23 on the canvas can draw (the plain loop would take seconds to find them).
TEST(CanvasLine, EndsOfTheRangeDrawOneSquarePerColumnOnTheCanvas) {
    Canvas actual = patterned(23, 17);
    Canvas expected = patterned(23, 17);
    actual.drawLine(kMin, 5, kMax, 5, 0x80FF8040, 1);
    for (std::int32_t x = 0; x < 23; ++x) expected.blendPixel(x, 5, 0x80FF8040);
    EXPECT_EQ(actual.pixels(), expected.pixels());
}

// Corner to corner of the range with the largest thickness: every pixel lies under about 2^31
// squares of one translucent colour. Compositing the same colour again and again reaches a fixed
// point within a few hundred steps (alpha only rises, each colour only moves towards the source),
// so the plain loop's result is that fixed point.
TEST(CanvasLine, HugeThickTranslucentLineEndsAtTheCompositingFixedPoint) {
    Canvas actual = patterned(23, 17);
    Canvas expected = patterned(23, 17);
    actual.drawLine(kMin, kMin, kMax, kMax, 0x30FF8040, kMax);
    for (std::int32_t y = 0; y < 17; ++y) {
        for (std::int32_t x = 0; x < 23; ++x) {
            for (int i = 0; i < 2000; ++i) expected.blendPixel(x, y, 0x30FF8040);
        }
    }
    EXPECT_EQ(actual.pixels(), expected.pixels());
}

}  // namespace
