// Canvas: an owned RGBA8 pixel surface and the shapes drawn onto it.
// Everything composites through one rule (straight alpha, exact integer arithmetic) and clips
// silently to the canvas; nothing here fails, throws or keeps a reference to its arguments.
//   lumen::ui::Canvas c(640, 190); c.fillRect({0, 0, 640, 190}, 0xFF000000);
#pragma once

#include <cstdint>
#include <vector>

namespace lumen::ui {

// 0xAABBGGRR: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31. Straight alpha.
// Stored in a pixel as the bytes R, G, B, A (SDL_PIXELFORMAT_ABGR8888 on little-endian hosts).
using Color = std::uint32_t;

// Pixels, origin top left; covers columns x .. x+width-1 and rows y .. y+height-1.
// A width or height of 0 or less covers nothing.
struct Rect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
};

// Composites colour (r, g, b) with source alpha s (0-255) into the RGBA pixel at `pixel`.
// This is the only compositing rule of the library; every operation that writes a pixel uses it.
//   k = (255 - s) * A / 255;  o = s + k;  C = (c * s + C * k) / o for each colour channel (o != 0);
//   A = o.  All divisions truncate. With o == 0 the colour bytes stay and A becomes 0.
void compositePixel(std::uint8_t* pixel, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t s) noexcept;

class Canvas {
public:
    // Allocates width * height * 4 zero bytes (transparent black); a zero size allocates nothing.
    Canvas(std::uint32_t width, std::uint32_t height);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    // RGBA8, rows top first with no gap; pixel (x, y) starts at byte (y * width + x) * 4.
    const std::vector<std::uint8_t>& pixels() const noexcept { return pixels_; }
    std::vector<std::uint8_t>& pixels() noexcept { return pixels_; }

    // Composites `color` at (x, y) with its own alpha; outside the canvas does nothing.
    void blendPixel(std::int32_t x, std::int32_t y, Color color);
    // Composites `color` into every pixel of `rect` that lies on the canvas.
    void fillRect(Rect rect, Color color);
    // One fillRect per row of `rect`, the colour interpolated per channel from `top` (first row)
    // to `bottom` (last row, when the height is 2 or more).
    void fillVerticalGradient(Rect rect, Color top, Color bottom);
    // Anti-aliased rectangle with circular corners of `radius` pixels, clamped to half the
    // width and height; a radius below 1 gives coverage 0.5 everywhere (alpha 255 becomes 127).
    void fillRoundedRect(Rect rect, std::int32_t radius, Color color);
    // n + 1 squares of thickness x thickness pixels stepped from (x0, y0) to (x1, y1), where
    // n = max(|dx|, |dy|); each square's top-left corner sits on the path. Overlaps composite
    // again, so a translucent line darkens where its squares overlap.
    void drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Color color,
                  std::int32_t thickness);

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> pixels_;
};

}  // namespace lumen::ui
