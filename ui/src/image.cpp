#include <lumen/ui/image.hpp>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <optional>
#include <utility>
#include <memory>
#include <stdexcept>

#include <stb/stb_image.h>

#include "clip.hpp"
#include "compositing.hpp"
#include "decoder_guard.hpp"
#include "resource_file.hpp"

// Section index
//   1. decoding (loadImage)
//   2. sampling: the interpolation that never passes its end point
//   3. drawing (drawImage)

namespace lumen::ui {

namespace {

constexpr std::uint32_t kMaxImageSide = 16384;

[[noreturn]] void refuse() { throw std::runtime_error("Invalid UI image"); }

bool acceptedSize(int width, int height) noexcept {
    return width >= 1 && height >= 1 && static_cast<std::uint32_t>(width) <= kMaxImageSide &&
           static_cast<std::uint32_t>(height) <= kMaxImageSide;
}

struct DecodedFree {
    void operator()(stbi_uc* pixels) const noexcept { stbi_image_free(pixels); }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// 1. Decoding
// ---------------------------------------------------------------------------------------------

Image loadImage(const std::filesystem::path& path) {
    // The decoder takes the byte count as an int, so a file of 2 GiB or more cannot be handed to
    // it; such a file is refused before a byte of it is read.
    std::optional<std::vector<std::uint8_t>> read = detail::ResourceFile(path).readAll(INT_MAX);
    if (!read) refuse();  // too large, or grew past the limit after it was opened
    std::vector<std::uint8_t> bytes = std::move(*read);
    // Faults of the decoder are kept away before it reads a byte (its size query below parses the
    // same headers): oversized JPEG Huffman tables, PNG chunks longer than the file, and empty PNG
    // data chunks ahead of the first with data.
    // An empty file is no image, and its buffer may be null: stb would compute null + 0.
    if (bytes.empty() || !detail::jpegHuffmanCountsFit(bytes.data(), bytes.size()) ||
        !detail::pngChunksFit(bytes.data(), bytes.size())) {
        refuse();
    }
    detail::dropEmptyLeadingPngData(bytes);  // decodes the same, without a null + 0 in stb
    const int length = static_cast<int>(bytes.size());

    // The header is checked first so that a hostile size cannot make the decoder allocate more
    // than the largest image accepted anyway (16384 x 16384 x 4 bytes = 1 GiB). The decoded size
    // is checked again below; both checks refuse the same files.
    int width = 0;
    int height = 0;
    int channels = 0;
    if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) == 0 ||
        !acceptedSize(width, height)) {
        refuse();
    }

    // Four channels requested: whatever the file holds comes out as 8-bit R, G, B, A, rows top
    // first; the file's own channel count is not used.
    const std::unique_ptr<stbi_uc, DecodedFree> decoded(
        stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4));
    if (!decoded || !acceptedSize(width, height)) {
        refuse();
    }
    Image image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    const std::size_t size = std::size_t{image.width} * image.height * 4;
    image.pixels.assign(decoded.get(), decoded.get() + size);
    return image;
}

// ---------------------------------------------------------------------------------------------
// 2. Sampling
// ---------------------------------------------------------------------------------------------

namespace {

// Interpolates from a (t = 0) to b (t = 1) in 32-bit floats without ever passing b.
// The plain a + t * (b - a) misses b at t = 1 (a = 152.268967, b = 47.5972328 gives 47.597229),
// and rounding gives it no guarantee of staying on a's side of b; so t = 1 yields b itself and
// every other result is held at b: min(x, b) when b > a and max(x, b) when b < a (for t in
// [0, 1)). When a and b straddle zero (for bytes: either is 0) the two-product form is exact at
// both ends and is used as is. L(a, b, 0) and L(a, a, t) are exactly a.
float interpolate(float a, float b, float t) noexcept {
    if ((a <= 0.0f && b >= 0.0f) || (a >= 0.0f && b <= 0.0f)) {
        return t * b + (1.0f - t) * a;
    }
    if (t == 1.0f) {
        return b;
    }
    const float x = a + t * (b - a);
    return ((t > 1.0f) == (b > a)) ? std::max(x, b) : std::min(x, b);
}

// One channel of the bilinear sample: rows top and bottom, columns left and right are byte
// offsets of the four neighbours; the value is truncated toward zero into a byte.
std::uint8_t sampleChannel(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t left,
                           std::size_t right, float tx, float ty) noexcept {
    const float upper = interpolate(static_cast<float>(top[left]), static_cast<float>(top[right]), tx);
    const float lower = interpolate(static_cast<float>(bottom[left]), static_cast<float>(bottom[right]), tx);
    return static_cast<std::uint8_t>(interpolate(upper, lower, ty));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 3. Drawing
// ---------------------------------------------------------------------------------------------

// Worked example: a 100 x 50 image into the box 0, 0, 200, 200 with cover off has sx = 2, sy = 4,
// scale 2, ox = (200 - 200) / 2 = 0 and oy = (200 - 100) / 2 = 50: rows 50 .. 149 map to image
// rows 0 .. 49.5 and the rows above and below fall outside the image and keep their bytes. With
// cover on, scale 4 and ox = (200 - 400) / 2 = -100: column 0 samples u = 25, column 199 u = 74.75.
void drawImage(Canvas& canvas, const Image& image, Rect destination, bool cover, std::uint8_t opacity) {
    const std::uint32_t imageWidth = image.width;
    const std::uint32_t imageHeight = image.height;
    if (imageWidth == 0 || imageHeight == 0 || destination.width <= 0 || destination.height <= 0) {
        return;
    }
    // An Image is a plain value that anyone can fill; one whose vector is too short for its size
    // would be read past its end, so it draws nothing.
    if (image.pixels.size() / 4 < std::uint64_t{imageWidth} * imageHeight) {
        return;
    }

    // Clip once to the box and the canvas; the margins inside the box are decided per pixel below.
    const detail::Clip clip = detail::clipToCanvas(destination, canvas.width(), canvas.height());
    if (clip.empty()) {
        return;
    }

    const float boxWidth = static_cast<float>(destination.width);
    const float boxHeight = static_cast<float>(destination.height);
    const float fImageWidth = static_cast<float>(imageWidth);
    const float fImageHeight = static_cast<float>(imageHeight);
    const float sx = boxWidth / fImageWidth;
    const float sy = boxHeight / fImageHeight;
    const float scale = cover ? (sy > sx ? sy : sx) : (sx > sy ? sy : sx);
    const float ox = (boxWidth - fImageWidth * scale) * 0.5f + static_cast<float>(destination.x);
    const float oy = (boxHeight - fImageHeight * scale) * 0.5f + static_cast<float>(destination.y);

    const std::size_t stride = std::size_t{imageWidth} * 4;
    const std::uint8_t* source = image.pixels.data();
    std::uint8_t* target = canvas.pixels().data();
    const std::size_t canvasStride = std::size_t{canvas.width()} * 4;

    for (std::int64_t j = clip.rows.begin; j < clip.rows.end; ++j) {
        // Pixel coordinates map without a half-pixel offset, by a true division by the scale.
        const float v = (static_cast<float>(j) - oy) / scale;
        if (v < 0.0f || v >= fImageHeight) {
            continue;  // a margin that fitting leaves
        }
        const auto y0 = static_cast<std::uint32_t>(v);
        const std::uint32_t y1 = std::min(y0 + 1, imageHeight - 1);
        const float ty = v - static_cast<float>(y0);
        const std::uint8_t* top = source + y0 * stride;
        const std::uint8_t* bottom = source + y1 * stride;
        std::uint8_t* pixel = target + static_cast<std::size_t>(j) * canvasStride +
                              static_cast<std::size_t>(clip.columns.begin) * 4;
        for (std::int64_t i = clip.columns.begin; i < clip.columns.end; ++i, pixel += 4) {
            const float u = (static_cast<float>(i) - ox) / scale;
            if (u < 0.0f || u >= fImageWidth) {
                continue;
            }
            const auto x0 = static_cast<std::uint32_t>(u);
            const std::uint32_t x1 = std::min(x0 + 1, imageWidth - 1);
            const float tx = u - static_cast<float>(x0);
            const std::size_t left = std::size_t{x0} * 4;
            const std::size_t right = std::size_t{x1} * 4;
            const std::uint8_t r = sampleChannel(top, bottom, left, right, tx, ty);
            const std::uint8_t g = sampleChannel(top, bottom, left + 1, right + 1, tx, ty);
            const std::uint8_t b = sampleChannel(top, bottom, left + 2, right + 2, tx, ty);
            const std::uint8_t a = sampleChannel(top, bottom, left + 3, right + 3, tx, ty);
            const auto alpha = static_cast<std::uint8_t>(std::uint32_t{a} * opacity / 255u);
            detail::composite(pixel, r, g, b, alpha);
        }
    }
}

}  // namespace lumen::ui
