// The font's cache of glyph bitmaps (ui/src/glyph_cache.hpp): text drawn from it has the pixels of
// text rasterised afresh, the cache never holds more than its budget however many glyphs pass
// through it, and threads drawing with one font at once get the pixels each would get alone.
#include "font_impl.hpp"
#include "glyph_cache.hpp"

#include <lumen/ui/text.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumen::ui::Canvas;
using lumen::ui::Font;
using lumen::ui::Rect;
using lumen::ui::detail::GlyphCache;

const fs::path kRegular = fs::path(LUMEN_RESOURCES_DIR) / "NotoSans-Regular.ttf";
const fs::path kTiny = fs::path(LUMEN_FIXTURES_DIR) / "fonts" / "tiny.ttf";

std::size_t charge(const Font& font) { return lumen::ui::fontImpl(font).glyphs.charge(); }

struct Case {
    const char* name;
    std::u32string text;
    Rect box;
    float height;
    float spacing;
    bool wrap;
    bool center;
};

// Sizes, pens at many fractions of a pixel (centring, odd spacings), boxes that cut glyphs and
// boxes partly off the canvas, wrapped lines.
const Case kCases[] = {
    {"status", U"Compiling shaders: terrain/cliff_rock_detail_normal.frag 37%", {24, 66, 592, 30}, 21.0f, 0.0f, false, false},
    {"title centred", U"LUMEN WAYFARERS: REMASTERED", {24, 20, 592, 36}, 27.0f, 0.0f, false, true},
    {"fractional size and spacing", U"Please wait... \u00e9\u00c5\u00df", {3, 5, 400, 40}, 17.3f, 0.37f, false, true},
    {"box cutting glyphs", U"Agy|Wq", {40, 30, 61, 11}, 33.0f, -0.6f, false, false},
    {"box partly off the canvas", U"Verifying game files", {-17, -9, 300, 40}, 24.5f, 0.0f, false, true},
    {"wrapped and centred", U"The first start after an update rebuilds the shader cache for your graphics card.",
     {10, 90, 250, 110}, 13.75f, 0.1f, true, true},
};

// Random bytes: drawing composites onto what is there, so every compositing branch shows.
Canvas background() {
    Canvas canvas(480, 320);
    std::mt19937 random(20241217);
    for (auto& byte : canvas.pixels()) byte = static_cast<std::uint8_t>(random());
    return canvas;
}

Canvas drawn(const Font& font, const Case& c, const Canvas& onto) {
    Canvas canvas = onto;
    lumen::ui::drawText(canvas, font, c.text.data(), c.text.size(), c.box, c.height, c.spacing, 0xE0F0C0A0,
                        c.wrap, c.center);
    return canvas;
}

TEST(GlyphCache, TextDrawnFromTheCacheHasThePixelsOfAFreshFont) {
    const Font shared(kRegular);
    const Canvas backdrop = background();
    for (const Case& c : kCases) {
        const Canvas first = drawn(shared, c, backdrop);
        const std::size_t kept = charge(shared);
        const Canvas second = drawn(shared, c, backdrop);
        // Every glyph of the second draw came from the cache: nothing was added.
        EXPECT_GT(kept, 0u) << c.name;
        EXPECT_EQ(charge(shared), kept) << c.name;
        const Canvas fresh = drawn(Font(kRegular), c, backdrop);
        EXPECT_EQ(first.pixels(), fresh.pixels()) << c.name;
        EXPECT_EQ(second.pixels(), fresh.pixels()) << c.name;
    }
}

TEST(GlyphCache, KeepsNoBitmapLargerThanItsLimit) {
    // tiny.ttf's 'A' is a square of half the pixel height: 512 pixels give 256 x 256, exactly the
    // largest bitmap kept; 514 pixels give 257 x 257, one row and column too many.
    struct Size {
        float height;
        std::size_t added;
    };
    static_assert(GlyphCache::kLargestBitmap == 256 * 256);
    for (const Size s : {Size{512.0f, 256 * 256 + GlyphCache::kEntryOverhead}, Size{514.0f, 0}}) {
        const Font tiny(kTiny);
        Canvas canvas(400, 700);
        const std::u32string text = U"A";
        for (int time = 0; time < 2; ++time) {
            lumen::ui::drawText(canvas, tiny, text.data(), text.size(), {0, 0, 400, 700}, s.height, 0.0f,
                                0xFFFFFFFF, lumen::ui::kOneLine, lumen::ui::kAlignLeft);
            EXPECT_EQ(charge(tiny), s.added) << s.height;
        }
        EXPECT_EQ(canvas.pixels()[(300 * 400 + 100) * 4 + 3], 255) << s.height;  // drawn all the same
    }
}

TEST(GlyphCache, ALongRunOfDistinctSizesStaysWithinTheBudget) {
    const Font font(kRegular);
    std::u32string text;
    for (char32_t c = U'!'; c <= U'~'; ++c) text += c;
    Canvas canvas(640, 480);
    std::size_t largest = 0;
    bool emptied = false;
    // About 2.5 MiB of bitmaps pass through: the budget is reached and the cache emptied twice.
    for (float height = 20.0f; height < 80.0f; height += 1.25f) {
        const std::size_t before = charge(font);
        lumen::ui::drawText(canvas, font, text.data(), text.size(), {0, 0, 640, 480}, height, 0.0f, 0xFFFFFFFF,
                            lumen::ui::kWrapLines, lumen::ui::kAlignLeft);
        const std::size_t after = charge(font);
        ASSERT_LE(after, GlyphCache::kBudget) << height;
        emptied = emptied || after < before;
        largest = std::max(largest, after);
    }
    EXPECT_TRUE(emptied);
    EXPECT_GT(largest, GlyphCache::kBudget / 2);
}

TEST(GlyphCache, ThreadsDrawingWithOneFontGetThePixelsTheyGetAlone) {
    // The cases, and printable ASCII at sizes that together overflow the budget (about 2 MiB of
    // bitmaps). Each thread draws them in its own order, so that one thread's insertions empty
    // the cache while another composites bitmaps from it.
    std::vector<Case> jobs(std::begin(kCases), std::end(kCases));
    std::u32string ascii;
    for (char32_t c = U'!'; c <= U'~'; ++c) ascii += c;
    for (float height = 20.0f; height < 64.0f; height += 1.0f) {
        jobs.push_back({"ascii", ascii, {0, 0, 480, 320}, height, 0.0f, true, false});
    }
    const Canvas backdrop = background();
    const auto draw = [&backdrop](const Font& font, const Case& c) { return drawn(font, c, backdrop); };
    // What each job draws alone (TextDrawnFromTheCacheHasThePixelsOfAFreshFont holds that equal
    // to a fresh font's pixels).
    std::vector<Canvas> expected;
    const Font alone(kRegular);
    for (const Case& job : jobs) expected.push_back(draw(alone, job));

    const Font shared(kRegular);
    constexpr std::size_t kThreads = 4;
    constexpr int kRounds = 2;
    std::vector<std::vector<std::size_t>> mismatches(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < jobs.size(); ++i) {
                    // Forwards or backwards, from a different start in each thread.
                    const std::size_t k = (i + t * 9) % jobs.size();
                    const std::size_t j = t % 2 == 0 ? k : jobs.size() - 1 - k;
                    if (draw(shared, jobs[j]).pixels() != expected[j].pixels()) mismatches[t].push_back(j);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < kThreads; ++t) EXPECT_TRUE(mismatches[t].empty()) << "thread " << t;
    EXPECT_LE(charge(shared), GlyphCache::kBudget);
}

}  // namespace
