#include <lumen/startup/frame.hpp>

#include "progress_records.hpp"

#include <gtest/gtest.h>

#include <lumen/ui/text.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace {

using lumen::startup::barFillRect;
using lumen::startup::ProgressMessage;

ProgressMessage counts(std::uint64_t completed, std::uint64_t total) {
    return lumen::testing::progressRecord(completed, total);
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

// At scale k the bar's box is k times the 1x one, but a known total's fill is the exact quotient
// at k times the track's pixels, not the 1x width times k; the sliding segment moves in steps of
// k pixels.
TEST(BarFill, AtAScale) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t completed, total, ticks;
        std::uint32_t scale;
        std::int32_t x, width;
    };
    const Case cases[] = {
        {1, 3, 0, 2, 48, 394},     // 1184 / 3 = 394.67; 197 x 2 happens to agree
        {2, 3, 0, 2, 48, 789},     // 2368 / 3 = 789.33, where 394 x 2 = 788
        {1, 3, 0, 3, 72, 592},     // 1776 / 3, where 197 x 3 = 591
        {1, 593, 0, 2, 48, 1},     // 1184 / 593 = 1.99, where 0 x 2 = 0
        {9, 3, 0, 3, 72, 1776},
        {kMax - 1, kMax, 0, 3, 72, 1775},
        {kMax, kMax, 0, 8, 192, 4736},
        {5, 0, 300 * 8, 2, 48 + 420, 180},      // m = 300: 1x offset 210, width 90
        {5, 0, 600 * 8, 3, 72 + 1530, 246},     // m = 600: 510 and 82
        {5, 0, 681 * 8 + 7, 2, 48 + 1182, 2},   // m = 681: 591 and 1
        {5, 0, 45 * 8, 3, 72, 135},             // entering: 0 and 45
    };
    for (const auto& c : cases) {
        const auto r = barFillRect(counts(c.completed, c.total), c.ticks, c.scale);
        const auto k = static_cast<std::int32_t>(c.scale);
        EXPECT_EQ(r.x, c.x) << c.completed << "/" << c.total << " at " << c.ticks << " ms, scale " << c.scale;
        EXPECT_EQ(r.width, c.width) << c.completed << "/" << c.total << " at " << c.ticks << " ms, scale " << c.scale;
        EXPECT_EQ(r.y, 112 * k);
        EXPECT_EQ(r.height, 11 * k);
    }
}

// The pixels are bit-identical down to the rounding of each float operation; a build that fuses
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

namespace {

using lumen::ui::Font;

struct Fonts {
    Font regular{std::string(LUMEN_RESOURCES_DIR) + "/NotoSans-Regular.ttf"};
    Font bold{std::string(LUMEN_RESOURCES_DIR) + "/NotoSans-Bold.ttf"};
};

ProgressMessage withText(const std::string& bytes, std::uint64_t completed = 1, std::uint64_t total = 3) {
    return lumen::testing::progressRecord(completed, total, bytes);
}

// Records whose status lines must look exactly alike: only the first line shows, and it shows as
// ISO 8859-1 characters.
TEST(ComposeFrame, StatusLineShowsTheFirstLineOnly) {
    const Fonts fonts;
    struct Case {
        const char* name;
        std::string text, sameAs;
    };
    const Case cases[] = {
        {"second line dropped", "Compiling shaders\nstep 2", "Compiling shaders"},
        {"leading line feed shows nothing", "\nstep 2", ""},
    };
    for (const auto& c : cases) {
        const auto a = lumen::startup::composeFrame(fonts.regular, fonts.bold, withText(c.text), 0);
        const auto b = lumen::startup::composeFrame(fonts.regular, fonts.bold, withText(c.sameAs), 0);
        EXPECT_EQ(a.pixels(), b.pixels()) << c.name;
    }
}

TEST(ComposeFrame, StatusBytesAreLatin1CodePoints) {
    const Fonts fonts;
    // The status layer is the only one drawn inside its box, so drawing é into the box of an
    // empty status line afterwards must give the same frame as the byte 0xE9.
    auto expected = lumen::startup::composeFrame(fonts.regular, fonts.bold, withText(""), 0);
    const char32_t eAcute[] = {U'\u00E9'};
    lumen::ui::drawText(expected, fonts.regular, eAcute, 1, {24, 66, 592, 30}, 21.0f, 0.0f, 0xFFE2CFB1,
                        lumen::ui::kOneLine, lumen::ui::kAlignLeft);
    const auto latin1 = lumen::startup::composeFrame(fonts.regular, fonts.bold, withText("\xE9"), 0);
    EXPECT_EQ(latin1.pixels(), expected.pixels());
    // The UTF-8 encoding of é is two characters here (Ã and ©), never decoded.
    const auto utf8 = lumen::startup::composeFrame(fonts.regular, fonts.bold, withText("\xC3\xA9"), 0);
    EXPECT_NE(utf8.pixels(), expected.pixels());
}

// The window copies each frame to the screen without blending (blending an opaque frame over
// the cleared target gives the same pixels, at a cost): that holds only while every pixel of
// every frame is opaque, whatever the record.
TEST(ComposeFrame, EveryPixelIsOpaque) {
    const Fonts fonts;
    const ProgressMessage records[] = {
        lumen::startup::initialProgressMessage(),
        lumen::testing::progressRecord(1, 3, "Loading textures"),
        lumen::testing::progressRecord(9, 3, std::string(256, '\xFF')),
        lumen::testing::progressRecord(0, 0, "Waiting \xAB\xBB"),
    };
    for (const ProgressMessage& record : records) {
        for (const std::uint64_t ticks : {0ull, 2728ull, 5000ull}) {
            const auto frame = lumen::startup::composeFrame(fonts.regular, fonts.bold, record, ticks);
            std::size_t translucent = 0;
            for (std::size_t i = 3; i < frame.pixels().size(); i += 4) translucent += frame.pixels()[i] != 255;
            EXPECT_EQ(translucent, 0u) << "record " << &record - records << ", ticks " << ticks;
        }
    }
}

// The composed frame at scale k: 640k x 190k, and the fill changes exactly the pixels of its
// scaled box: rows 112k .. 123k - 1, and in the bar's middle row the fill's columns (the rounded
// ends curve only within the radius of the top and bottom). The frame without the fill (nothing
// done yet, or the segment not yet entered) tells which pixels the fill changed. Scales out of
// range draw the nearest one.
TEST(ComposeFrame, AtAScaleTheFillCoversItsScaledBox) {
    const Fonts fonts;
    struct Case {
        std::uint64_t completed, total, ticks;
        std::uint32_t scale;
        std::uint32_t drawnScale;
        std::uint32_t fillLeft, fillRight;  // columns, right exclusive
    };
    const Case cases[] = {
        {1, 3, 0, 1, 1, 24, 24 + 197},     {2, 3, 0, 2, 2, 48, 48 + 789},
        {1, 3, 0, 3, 3, 72, 72 + 592},     {5, 0, 300 * 8, 2, 2, 468, 468 + 180},
        {5, 0, 600 * 8, 3, 3, 1602, 1602 + 246},
        {2, 3, 0, 0, 1, 24, 24 + 394},     {1, 2, 0, 100, 8, 192, 192 + 2368},
    };
    for (const auto& c : cases) {
        const auto compose = [&](std::uint64_t completed, std::uint64_t ticks) {
            return lumen::startup::composeFrame(fonts.regular, fonts.bold, counts(completed, c.total), ticks, c.scale);
        };
        const auto frame = compose(c.completed, c.ticks);
        const auto empty = compose(0, 0);
        const std::uint32_t k = c.drawnScale;
        ASSERT_EQ(frame.width(), 640 * k);
        ASSERT_EQ(frame.height(), 190 * k);
        const auto filled = [&](std::uint32_t x, std::uint32_t y) {
            const auto at = (std::ptrdiff_t{y} * frame.width() + x) * 4;
            return !std::equal(frame.pixels().begin() + at, frame.pixels().begin() + at + 4, empty.pixels().begin() + at);
        };
        std::uint32_t firstRow = frame.height(), lastRow = 0;
        for (std::uint32_t y = 0; y < frame.height(); ++y) {
            for (std::uint32_t x = 0; x < frame.width(); ++x) {
                if (!filled(x, y)) continue;
                firstRow = std::min(firstRow, y);
                lastRow = std::max(lastRow, y);
            }
        }
        EXPECT_EQ(firstRow, 112 * k) << "scale " << c.scale;
        EXPECT_EQ(lastRow, 123 * k - 1) << "scale " << c.scale;
        const std::uint32_t middle = 112 * k + 11 * k / 2;
        std::uint32_t left = frame.width(), right = 0;
        for (std::uint32_t x = 0; x < frame.width(); ++x) {
            if (!filled(x, middle)) continue;
            left = std::min(left, x);
            right = x + 1;
        }
        EXPECT_EQ(left, c.fillLeft) << c.completed << "/" << c.total << ", scale " << c.scale;
        EXPECT_EQ(right, c.fillRight) << c.completed << "/" << c.total << ", scale " << c.scale;
    }
}

TEST(ComposeFrame, LayersSitWhereTheyBelong) {
    const Fonts fonts;
    const auto initial = lumen::startup::composeFrame(fonts.regular, fonts.bold, lumen::startup::initialProgressMessage(), 300 * 8);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const auto* p = initial.pixels().data() + (y * 640 + x) * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(0, 0), (std::array<int, 4>{0x07, 0x2A, 0x4C, 255}));     // backdrop top
    EXPECT_EQ(at(639, 189), (std::array<int, 4>{0x0D, 0x49, 0x68, 255}));  // backdrop bottom
    EXPECT_EQ(at(100, 117), (std::array<int, 4>{0x1F, 0x48, 0x60, 255}));  // bare track
    EXPECT_EQ(at(250, 117), (std::array<int, 4>{0xFF, 0xC6, 0x3A, 255}));  // the segment at m = 300
    // Nothing is written in the empty status line's box: every pixel there is backdrop.
    bool statusEmpty = true;
    for (std::uint32_t y = 66; y < 96; ++y)
        for (std::uint32_t x = 0; x < 640; ++x) statusEmpty &= at(x, y)[0] == at(0, y)[0] && at(x, y)[2] == at(0, y)[2];
    EXPECT_TRUE(statusEmpty);
    // The title and the hint drew something light.
    int light = 0;
    for (std::uint32_t y = 20; y < 56; ++y)
        for (std::uint32_t x = 24; x < 616; ++x) light += at(x, y)[0] > 200;
    EXPECT_GT(light, 500);
}

}  // namespace
