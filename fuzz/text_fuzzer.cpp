// drawText with any code points, box, pixel height (0, negative, huge, NaN, infinite), letter
// spacing, colour, wrap and centre, on a small canvas of any size. Checked: count 0 returns 0,
// and no pixel outside the box changes.
#include "fuzz_support.hpp"

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>
#include <lumen/ui/text.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// The box is half-open: x 70 with width 20 covers 70 to 89. The sums are made in 64 bits, so an
// edge past the 32-bit range does not wrap, and a zero or negative width or height contains no
// pixel.
bool inside(const lumen::ui::Rect& box, std::int64_t x, std::int64_t y) {
    return x >= box.x && x < std::int64_t{box.x} + box.width && y >= box.y && y < std::int64_t{box.y} + box.height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so each font is built on the first input and reused by the later ones.
    static const lumen::ui::Font regular(LUMEN_FUZZ_FONT_REGULAR);
    static const lumen::ui::Font kerned(LUMEN_FUZZ_FONT_KERNED);
    FuzzedDataProvider in(data, size);

    // The order of these reads decides which input bytes feed which parameter; changing it gives
    // saved inputs another meaning.
    const lumen::ui::Font& font = in.ConsumeBool() ? regular : kerned;
    const auto width = in.ConsumeIntegralInRange<std::uint32_t>(0, 80);
    const auto height = in.ConsumeIntegralInRange<std::uint32_t>(0, 48);
    const lumen::ui::Rect box{lumen::fuzz::pickCoordinate(in), lumen::fuzz::pickCoordinate(in),
                              lumen::fuzz::pickCoordinate(in), lumen::fuzz::pickCoordinate(in)};
    const float pixelHeight = lumen::fuzz::pickFloat(in);
    const float spacing = lumen::fuzz::pickFloat(in);
    const auto color = in.ConsumeIntegral<std::uint32_t>();
    const bool wrap = in.ConsumeBool();
    const bool center = in.ConsumeBool();

    std::vector<char32_t> text;
    // An input used up by now leaves the text empty, which is how the count 0 case below is
    // reached.
    while (in.remaining_bytes() > 0 && text.size() < 400) {
        text.push_back(lumen::fuzz::pick<char32_t>(in, {U' ', U' ', U'\n', U'a', U'W', U'i', U'.', 0x00E9, 0x0000,
                                                        0x4E00, 0x10FFFF, 0x110000}));
    }

    lumen::ui::Canvas canvas(width, height);
    // 37 is odd, so the bytes run through all 256 values before repeating: 0, 37, 74, 111, then
    // 148, 185, 222, 3 for the second pixel. A stray write of one flat colour therefore shows up.
    for (std::size_t i = 0; i < canvas.pixels().size(); ++i) canvas.pixels()[i] = static_cast<std::uint8_t>(i * 37);
    const std::vector<std::uint8_t> before = canvas.pixels();
    const std::int32_t used =
        lumen::ui::drawText(canvas, font, text.data(), text.size(), box, pixelHeight, spacing, color, wrap, center);
    if (text.empty()) check(used == 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            if (inside(box, x, y)) continue;
            // Four bytes per pixel, rows without padding: at width 80, pixel (5, 2) starts at byte
            // 660.
            const std::size_t at = (std::size_t{y} * width + x) * 4;
            check(std::equal(before.begin() + static_cast<std::ptrdiff_t>(at),
                             before.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             canvas.pixels().begin() + static_cast<std::ptrdiff_t>(at)));
        }
    }
    return 0;
}
