#include "frame.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using lumen::startup::barFillRect;
using lumen::startup::ProgressMessage;

ProgressMessage counts(std::uint64_t completed, std::uint64_t total) {
    ProgressMessage m = lumen::startup::initialProgressMessage();
    m.completed = completed;
    m.total = total;
    return m;
}

TEST(BarFill, ProportionalWidth) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t completed, total;
        std::int32_t width;
    };
    const Case cases[] = {
        {1, 3, 197},  {5, 3, 592},  {3, 3, 592}, {0, 7, 0}, {1, 592, 1}, {1, 593, 0},
        // The product needs up to 74 bits: (2^64 - 2) * 592 / (2^64 - 1) = 591.99... -> 591.
        {kMax - 1, kMax, 591}, {kMax, kMax, 592}, {kMax, 1, 592}, {kMax / 2 + 1, kMax, 296},
        {1, kMax, 0},
    };
    for (const auto& c : cases) {
        const auto r = barFillRect(counts(c.completed, c.total), 12345);
        EXPECT_EQ(r.width, c.width) << c.completed << "/" << c.total;
        EXPECT_EQ(r.x, 24);
        EXPECT_EQ(r.y, 112);
        EXPECT_EQ(r.height, 11);
    }
}

TEST(BarFill, SlidingSegment) {
    struct Case {
        std::uint64_t ticks;
        std::int32_t x, width;
    };
    const Case cases[] = {
        {0, 24, 0},          {45 * 8, 24, 45},     {300 * 8, 234, 90},  {600 * 8, 534, 82},
        {681 * 8 + 7, 615, 1}, {682 * 8, 24, 0},   {5456 + 45 * 8, 24, 45},
        {std::numeric_limits<std::uint64_t>::max(), 24, 1},  // m = (2^64 - 1) / 8 mod 682 = 1
    };
    for (const auto& c : cases) {
        const auto r = barFillRect(counts(5, 0), c.ticks);
        EXPECT_EQ(r.x, c.x) << c.ticks;
        EXPECT_EQ(r.width, c.width) << c.ticks;
        EXPECT_EQ(r.y, 112);
        EXPECT_EQ(r.height, 11);
    }
}

// The pixels are specified to the rounding of each float operation; a build that fuses
// multiply and add (or reorders) would change them. Inputs come through volatiles so the
// compiler cannot fold the expression at compile time.
TEST(FloatArithmetic, MultiplyAndAddAreRoundedSeparately) {
    // a * b = 1 + 2^-11 + 2^-24 exactly, which rounds to 1 + 2^-11 as a float, so the separate
    // operations give exactly 0 while a fused one keeps the 2^-24.
    volatile float a = 1.0f + 0x1p-12f, b = 1.0f + 0x1p-12f, c = -(1.0f + 0x1p-11f);
    const float separate = a * b + c;
    EXPECT_EQ(separate, 0.0f) << "a * b + c was fused into one operation (-ffp-contract)";
}

}  // namespace
