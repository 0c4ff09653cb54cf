// The compositing rule, inline, for the library's pixel loops (shapes, glyphs, images); the public
// compositePixel is this function. Keeping it in a header lets each loop inline it, so a pixel
// that the rule leaves alone (source alpha 0) or simply overwrites (source alpha 255) costs a
// compare and not a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace lumen::ui::detail {

// One byte of a Color (0xAABBGGRR): shift 0 gives red, 8 green, 16 blue, 24 alpha; the rule's
// arguments are these bytes.
constexpr std::uint8_t channel(std::uint32_t color, int shift) noexcept {
    return static_cast<std::uint8_t>((color >> shift) & 0xFFu);
}

// Exact x / 255 for every x in 0 .. 255 * 255 (checked exhaustively by the tests), without a
// divide instruction.
constexpr std::uint32_t div255(std::uint32_t x) noexcept { return (x + 1 + (x >> 8)) >> 8; }

//   k = (255 - s) * A / 255;  o = s + k;  C = (c * s + C * k) / o for each colour channel (o != 0);
//   A = o.  All divisions truncate. With o == 0 the colour bytes stay and A becomes 0.
inline void composite(std::uint8_t* pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                      std::uint8_t s) noexcept {
    const std::uint32_t a = pixel[3];
    if (a == 255) {
        // An opaque destination (every pixel of a frame after its backdrop): k = 255 - s exactly
        // and o = 255, so each division is by 255 and needs no divide instruction; the sums stay
        // within 255 * 255 (c * s + C * (255 - s) <= 255 * 255). The same arithmetic is exact
        // for s == 0 (C * 255 / 255 = C) and s == 255 (c * 255 / 255 = c), so glyph edges, where
        // coverage jumps between 0, 255 and everything between, take no unpredictable branch.
        const std::uint32_t k = 255u - s;
        pixel[0] = static_cast<std::uint8_t>(div255(r * std::uint32_t{s} + pixel[0] * k));
        pixel[1] = static_cast<std::uint8_t>(div255(g * std::uint32_t{s} + pixel[1] * k));
        pixel[2] = static_cast<std::uint8_t>(div255(b * std::uint32_t{s} + pixel[2] * k));
        return;
    }
    // Both ends of the alpha range reduce to exact copies of the general rule:
    // s == 255 gives k = 0, o = 255 and C = c * 255 / 255 = c; s == 0 gives o = A and C = C * A / A.
    if (s == 255) {
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
        pixel[3] = 255;
        return;
    }
    if (s == 0) {
        return;
    }
    const std::uint32_t k = div255((255u - s) * a);
    const std::uint32_t o = s + k;  // at most 255, and not 0 since s > 0
    pixel[0] = static_cast<std::uint8_t>((r * std::uint32_t{s} + pixel[0] * k) / o);
    pixel[1] = static_cast<std::uint8_t>((g * std::uint32_t{s} + pixel[1] * k) / o);
    pixel[2] = static_cast<std::uint8_t>((b * std::uint32_t{s} + pixel[2] * k) / o);
    pixel[3] = static_cast<std::uint8_t>(o);
}

// Writes the opaque pixel (r, g, b, 255) into `count` pixels from `pixel` on: the rule with s = 255
// for a whole run. The four bytes go out as one word per pixel, which the compiler vectorises.
inline void fillOpaque(std::uint8_t* pixel, std::size_t count, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b) noexcept {
    const std::uint8_t bytes[4] = {r, g, b, 255};
    std::uint32_t word = 0;
    std::memcpy(&word, bytes, 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(pixel + i * 4, &word, 4);
    }
}

}  // namespace lumen::ui::detail
