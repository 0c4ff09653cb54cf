// Sequences of canvas shapes and drawImage with any rectangles, radii, thicknesses, colours and
// opacities, values at the ends of the 32-bit range included (overflowing clipping arithmetic is
// undefined behaviour and ends the run). Checked: no shape changes a pixel outside its rectangle,
// and drawLine paints what the plain n + 1 square loop paints wherever that loop is short enough
// to run here.
#include "fuzz_support.hpp"
#include "reference_line.hpp"

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/image.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using lumen::ui::Canvas;
using lumen::ui::Rect;

// Bounds the larger of |dx| and |dy|, so the reference loop paints at most 4097 squares for one
// line; longer lines are still drawn, but their pixels are not compared.
constexpr std::int64_t kReferenceLimit = 4096;

void check(bool condition) {
    // Abort rather than assert: it still ends the run when NDEBUG is defined.
    if (!condition) std::abort();
}

// The sums are made in 64 bits, so x = 2147483647 with width 1 ends at 2147483648 instead of
// overflowing. A zero or negative width or height contains no pixel, which means a shape given
// such a rectangle may change nothing at all.
bool inside(const Rect& r, std::int64_t x, std::int64_t y) {
    return x >= r.x && x < std::int64_t{r.x} + r.width && y >= r.y && y < std::int64_t{r.y} + r.height;
}

// No pixel outside `r` differs between `before` and `canvas`.
void unchangedOutside(const Canvas& canvas, const std::vector<std::uint8_t>& before, const Rect& r) {
    for (std::uint32_t y = 0; y < canvas.height(); ++y) {
        for (std::uint32_t x = 0; x < canvas.width(); ++x) {
            if (inside(r, x, y)) continue;
            // Pixels lie row by row, four bytes each: x = 3, y = 2 on a canvas 48 wide starts at
            // (2 * 48 + 3) * 4 = 396.
            const std::size_t at = (std::size_t{y} * canvas.width() + x) * 4;
            check(std::equal(before.begin() + static_cast<std::ptrdiff_t>(at),
                             before.begin() + static_cast<std::ptrdiff_t>(at + 4),
                             canvas.pixels().begin() + static_cast<std::ptrdiff_t>(at)));
        }
    }
}

Rect pickRect(FuzzedDataProvider& in) {
    // Braced initialisers are evaluated left to right, so the four values are taken from the input
    // in a fixed order.
    return {lumen::fuzz::pickCoordinate(in), lumen::fuzz::pickCoordinate(in), lumen::fuzz::pickCoordinate(in),
            lumen::fuzz::pickCoordinate(in)};
}

lumen::ui::Color pickColor(FuzzedDataProvider& in) {
    return lumen::fuzz::pick<std::uint32_t>(in, {0x00000000u, 0xFFFFFFFFu, 0x80FF8040u, 0x01020304u, 0xFE000000u});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Canvas canvas(in.ConsumeIntegralInRange<std::uint32_t>(0, 48), in.ConsumeIntegralInRange<std::uint32_t>(0, 48));
    // A patterned background makes stray writes visible. As 29 is odd, the bytes run through all
    // 256 values before repeating, so any 64 consecutive pixels differ from one another.
    for (std::size_t i = 0; i < canvas.pixels().size(); ++i) canvas.pixels()[i] = static_cast<std::uint8_t>(i * 29);

    for (int op = 0; op < 32 && in.remaining_bytes() > 0; ++op) {
        // Copied anew for each operation, since shapes pile up on the same canvas and each is
        // judged only against what the previous one left.
        const std::vector<std::uint8_t> before = canvas.pixels();
        switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0: {
            const std::int32_t x = lumen::fuzz::pickCoordinate(in);
            const std::int32_t y = lumen::fuzz::pickCoordinate(in);
            canvas.blendPixel(x, y, pickColor(in));
            unchangedOutside(canvas, before, {x, y, 1, 1});
            break;
        }
        case 1: {
            const Rect r = pickRect(in);
            canvas.fillRect(r, pickColor(in));
            unchangedOutside(canvas, before, r);
            break;
        }
        case 2: {
            const Rect r = pickRect(in);
            // Picked in its own statement because the order in which two picks inside one argument
            // list run is unspecified.
            const lumen::ui::Color top = pickColor(in);
            canvas.fillVerticalGradient(r, top, pickColor(in));
            unchangedOutside(canvas, before, r);
            break;
        }
        case 3: {
            const Rect r = pickRect(in);
            const std::int32_t radius = lumen::fuzz::pickCoordinate(in);
            canvas.fillRoundedRect(r, radius, pickColor(in));
            unchangedOutside(canvas, before, r);
            break;
        }
        case 4: {
            const std::int32_t x0 = lumen::fuzz::pickCoordinate(in);
            const std::int32_t y0 = lumen::fuzz::pickCoordinate(in);
            const std::int32_t x1 = lumen::fuzz::pickCoordinate(in);
            const std::int32_t y1 = lumen::fuzz::pickCoordinate(in);
            const lumen::ui::Color color = pickColor(in);
            const std::int32_t thickness = lumen::fuzz::pickCoordinate(in);
            canvas.drawLine(x0, y0, x1, y1, color, thickness);
            // Widened before subtracting: from one end of the 32-bit range to the other the
            // difference is 4294967295, which does not fit in 32 bits.
            const std::int64_t dx = std::int64_t{x1} - x0;
            const std::int64_t dy = std::int64_t{y1} - y0;
            if (std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy) <= kReferenceLimit) {
                Canvas reference(canvas.width(), canvas.height());
                // The reference must start from the same pixels, not a blank canvas, because a
                // translucent colour gives a result that depends on what lies beneath.
                reference.pixels() = before;
                lumen::testing::referenceLine(reference, x0, y0, x1, y1, color, thickness);
                check(reference.pixels() == canvas.pixels());
            }
            break;
        }
        default: {
            lumen::ui::Image image;
            image.width = in.ConsumeIntegralInRange<std::uint32_t>(0, 6);
            image.height = in.ConsumeIntegralInRange<std::uint32_t>(0, 6);
            // Sometimes fewer bytes than the size says: such an image must draw nothing.
            const std::size_t bytes = std::size_t{image.width} * image.height * 4 - (in.ConsumeBool() ? 1 : 0);
            // With a zero side and the flag set, 0 - 1 wraps to SIZE_MAX, which is turned back
            // into 0 bytes. A 6 x 6 image asks for 144 bytes, or 143 with the flag.
            image.pixels = in.ConsumeBytes<std::uint8_t>(bytes == SIZE_MAX ? 0 : bytes);
            const Rect r = pickRect(in);
            const bool cover = in.ConsumeBool();
            const auto opacity = in.ConsumeIntegral<std::uint8_t>();
            lumen::ui::drawImage(canvas, image, r, cover, opacity);
            unchangedOutside(canvas, before, r);
            // Tests the bytes actually received, not the flag: ConsumeBytes returns fewer when the
            // input runs out, so an image can be short either way.
            if (opacity == 0 || image.pixels.size() < std::size_t{image.width} * image.height * 4) {
                check(canvas.pixels() == before);
            }
            break;
        }
        }
    }
    return 0;
}
