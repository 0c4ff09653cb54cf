// An image file of any bytes: either "Invalid UI image" or an Image of 1 .. 16384 pixels a side
// with exactly width x height x 4 bytes, which then draws. A header above 16384 must be refused
// before anything is decoded: the run's malloc limit (-malloc_limit_mb) catches a decoder that
// allocates for one. Images up to that size but above kMaxPixels are not handed over at all: they
// are valid and would only spend the run's memory and time decoding a large picture.
#include "fuzz_support.hpp"

#include "decoder_guard.hpp"

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/image.hpp>

#include <stb/stb_image.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMaxPixels = 1u << 22;  // 2048 x 2048: 16 MiB of RGBA
constexpr int kMaxSide = 16384;

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > INT_MAX) return 0;
    // The size query parses the same headers as the decoder: it gets only what loadImage would
    // hand on, prepared the same way.
    std::vector<std::uint8_t> prepared(data, data + size);
    const bool guarded = size > 0 && lumen::ui::detail::jpegHuffmanCountsFit(data, size) &&
                         lumen::ui::detail::pngChunksFit(data, size);
    if (guarded) lumen::ui::detail::dropEmptyLeadingPngData(prepared);
    int width = 0;
    int height = 0;
    int channels = 0;
    const bool known = guarded && stbi_info_from_memory(prepared.data(), static_cast<int>(prepared.size()), &width,
                                                        &height, &channels) != 0;
    const bool oversized = known && (width > kMaxSide || height > kMaxSide);
    if (known && !oversized && static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels) {
        return 0;
    }

    static lumen::fuzz::MemoryFile file;
    file.assign(data, size);
    try {
        const lumen::ui::Image image = lumen::ui::loadImage(file.path());
        check(!oversized);
        check(image.width >= 1 && image.width <= kMaxSide && image.height >= 1 && image.height <= kMaxSide);
        check(image.pixels.size() == std::size_t{image.width} * image.height * 4);
        lumen::ui::Canvas canvas(40, 30);
        lumen::ui::drawImage(canvas, image, {-3, 2, 45, 20}, false, 200);
        lumen::ui::drawImage(canvas, image, {5, -7, 17, 40}, true, 255);
    } catch (const std::runtime_error& error) {
        check(std::string(error.what()) == "Invalid UI image");
    }
    return 0;
}
