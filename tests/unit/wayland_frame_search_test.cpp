// findFrame (tests/support/wayland_frame_search.hpp), the comparison behind the Wayland window
// tests, on screens made here: it must accept the frame wherever it lies, copied or reduced by a
// linear or box filter, and refuse a wrong picture reduced the same way (the 1x frame enlarged,
// another record, the right frame read one pixel off), or the HiDPI tests would prove nothing.
#include "progress_records.hpp"
#include "wayland_frame_search.hpp"

#include <lumen/startup/frame.hpp>
#include <lumen/startup/screen_fonts.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using lumen::testing::findFrame;
using lumen::testing::ShownSize;
using lumen::ui::Image;

// The weights with which shown pixel i (of `shown`) reads frame pixels along one axis (of `source`).
struct Tap {
    int at;
    double weight;
};
using Taps = std::vector<std::vector<Tap>>;

// Linear: the two pixels around u = (i + 0.5) * source / shown - 0.5, as a GPU samples; `shift`
// moves u (a renderer that reads the wrong place).
Taps linearTaps(int source, int shown, double shift = 0) {
    Taps taps(static_cast<std::size_t>(shown));
    for (int i = 0; i < shown; ++i) {
        const double u = std::clamp((i + 0.5) * source / shown - 0.5 + shift, 0.0, source - 1.0);
        const int left = static_cast<int>(std::floor(u));
        const int right = std::min(left + 1, source - 1);
        taps[static_cast<std::size_t>(i)] = {{left, 1 - (u - left)}, {right, u - left}};
    }
    return taps;
}

// Box: every frame pixel in proportion to how much of shown pixel i it covers.
Taps boxTaps(int source, int shown) {
    Taps taps(static_cast<std::size_t>(shown));
    const double step = static_cast<double>(source) / shown;
    for (int i = 0; i < shown; ++i) {
        const double begin = i * step;
        const double end = begin + step;
        for (int p = static_cast<int>(begin); p < source && p < end; ++p) {
            const double covered = std::min(end, p + 1.0) - std::max(begin, static_cast<double>(p));
            if (covered > 0) taps[static_cast<std::size_t>(i)].push_back({p, covered / step});
        }
    }
    return taps;
}

enum class Filter { Copy, Linear, Box, LinearOnePixelOff };

// `frame` resampled by `filter` to `shown`, on a mid-grey 1400 x 500 screen at (37, 11).
Image screenWith(const Image& frame, ShownSize shown, Filter filter) {
    const int w = static_cast<int>(frame.width);
    const int h = static_cast<int>(frame.height);
    const Taps across = filter == Filter::Box ? boxTaps(w, shown.width)
                        : filter == Filter::LinearOnePixelOff ? linearTaps(w, shown.width, 1)
                                                              : linearTaps(w, shown.width);
    const Taps down = filter == Filter::Box ? boxTaps(h, shown.height) : linearTaps(h, shown.height);
    Image screen{1400, 500, std::vector<std::uint8_t>(1400u * 500u * 4, 128)};
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            std::uint8_t* out = screen.pixels.data() + ((y + 11) * 1400 + (x + 37)) * 4;
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                if (filter == Filter::Copy) {
                    sum = frame.pixels[static_cast<std::size_t>((y * w + x) * 4 + c)];
                } else {
                    for (const Tap& ty : down[static_cast<std::size_t>(y)]) {
                        for (const Tap& tx : across[static_cast<std::size_t>(x)]) {
                            sum += ty.weight * tx.weight * frame.pixels[static_cast<std::size_t>((ty.at * w + tx.at) * 4 + c)];
                        }
                    }
                }
                out[c] = static_cast<std::uint8_t>(std::lround(sum));
            }
        }
    }
    return screen;
}

constexpr const char* kText = "Almost there";

Image picture(std::uint64_t completed, const char* text, std::uint32_t scale) {
    static const auto fonts = lumen::startup::loadScreenFonts(LUMEN_RESOURCES_DIR);
    lumen::ui::Canvas canvas = lumen::startup::composeFrame(fonts.regular, fonts.bold,
                                                            lumen::testing::progressRecord(completed, 5, text), 0, scale);
    return {canvas.width(), canvas.height(), std::move(canvas.pixels())};
}

struct SearchCase {
    const char* name;
    std::uint32_t shownScale;  // the picture on the screen: this scale's frame ...
    std::uint64_t shownCompleted;
    const char* shownText;
    Filter filter;             // ... brought to `shown` this way
    ShownSize shown;
    bool accepted;             // as the 2x frame of 4 of 5, kText, at `shown` (tolerance 1)
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class FrameSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FrameSearch, AcceptsWhatAFilterMakesOfTheFrameAndNothingElse) {
    const SearchCase& c = GetParam();
    const Image expected = picture(4, kText, 2);
    const Image screen = screenWith(picture(c.shownCompleted, c.shownText, c.shownScale), c.shown, c.filter);
    const int tolerance = c.filter == Filter::Copy ? 0 : 1;
    const auto match = findFrame(screen, expected, c.shown, tolerance);
    if (c.accepted) {
        ASSERT_TRUE(match);
        EXPECT_EQ(match->x, 37);
        EXPECT_EQ(match->y, 11);
        EXPECT_EQ(match->differing, 0u) << "largest difference " << match->largestDifference;
    } else {
        EXPECT_TRUE(!match || match->differing > 0) << "a wrong picture passes";
    }
}

constexpr ShownSize kExact{1280, 380};
constexpr ShownSize kReduced{960, 285};

INSTANTIATE_TEST_SUITE_P(
    Screens, FrameSearch,
    ::testing::Values(SearchCase{"CopiedExactly", 2, 4, kText, Filter::Copy, kExact, true},
                      SearchCase{"ReducedLinearly", 2, 4, kText, Filter::Linear, kReduced, true},
                      SearchCase{"ReducedByBoxes", 2, 4, kText, Filter::Box, kReduced, true},
                      SearchCase{"OneXFrameEnlarged", 1, 4, kText, Filter::Linear, kExact, false},
                      SearchCase{"OneXFrameEnlargedToTheReducedSize", 1, 4, kText, Filter::Linear, kReduced, false},
                      SearchCase{"AnotherRecordCopied", 2, 2, kText, Filter::Copy, kExact, false},
                      SearchCase{"AnotherRecordReduced", 2, 2, kText, Filter::Linear, kReduced, false},
                      SearchCase{"AnotherLetterReduced", 2, 4, "Almost thera", Filter::Linear, kReduced, false},
                      SearchCase{"ReducedFromOnePixelOff", 2, 4, kText, Filter::LinearOnePixelOff, kReduced, false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
