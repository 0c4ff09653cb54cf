// Images: PNG and JPEG files decoded into RGBA8 images, and images drawn scaled, centred,
// bilinearly sampled and faded onto a canvas. Decodes only PNG and JPEG up to 16384 x 16384 pixels;
// drawing clips silently and never throws. Saving a canvas as PNG is capture.hpp, included here.
//   auto logo = lumen::ui::loadImage(dir / "logo.png"); drawImage(canvas, logo, {8, 8, 64, 64}, false, 255);
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/capture.hpp>

namespace lumen::ui {

// A decoded picture, laid out like a Canvas: RGBA8, straight alpha, rows top first with no gap;
// pixel (c, r) starts at byte (r * width + c) * 4, so pixels holds width * height * 4 bytes.
struct Image {
    std::uint32_t width = 0;   // pixels per row
    std::uint32_t height = 0;  // rows
    std::vector<std::uint8_t> pixels;
};

// Reads a whole PNG or JPEG file and decodes it to 8-bit RGBA (a file without alpha gets 255),
// rows in file order. The result measures 1 to 16384 pixels in each direction.
// Throws std::runtime_error: "Cannot open UI resource: <path>" when the file cannot be opened or
// is a FIFO, a device or a socket (never opened, as reading one may block or never end);
// "Invalid UI image" for anything else that is refused (another format, a damaged file, a size
// outside 1 .. 16384, a file of 2 GiB or more).
Image loadImage(const std::filesystem::path& path);

// Draws `image` scaled by one factor for both axes and centred in `destination` (canvas pixels):
// with cover off the whole image fits inside the box, with cover on it covers the whole box and
// the overhang is cut off. The box is also the clip rectangle; the margins that fitting leaves
// keep their bytes. Samples are bilinear over straight-alpha bytes; each sampled alpha is
// multiplied by opacity / 255 (0 changes nothing) before compositing with compositePixel.
// Draws nothing for an image with a zero size or too few pixel bytes, for a box with a width or
// height of 0 or less, and for a box off the canvas.
void drawImage(Canvas& canvas, const Image& image, Rect destination, bool cover, std::uint8_t opacity);

}  // namespace lumen::ui
