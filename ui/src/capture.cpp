#include <lumen/ui/capture.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

// stb_image_write's header declares its in-memory PNG encoder only inside the implementation
// section, which lives in lumen_stb; this is its signature there (C linkage).
extern "C" unsigned char* stbi_write_png_to_mem(const unsigned char* pixels, int stride_bytes, int x,
                                                int y, int n, int* out_len);

namespace lumen::ui {

namespace {

// The encoder's buffer is allocated with malloc (stb_image_write's default allocator).
struct FreeDeleter {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
};

// The encoder counts bytes in int. It filters the rows into one buffer of (width * 4 + 1) * height
// bytes and deflates that with fixed Huffman codes, where a literal takes up to 9 bits, into a
// buffer whose capacity grows as 2, 5, 11, ... 3 * 2^k - 1. The last capacity that int can hold is
// 3 * 2^29 - 1 (about 1.5 GiB), so the worst case, 9/8 of the filtered size plus a few bytes, has
// to stay below it; beyond that its int arithmetic would overflow. Worked example: 16384 x 16384
// filters to 1,073,758,208 bytes, at worst about 1,207,978,100 deflated: accepted; 20000 x 17900
// filters to 1,432,017,900 bytes, at worst about 1,611,020,200, above 1,610,612,735: refused.
bool encoderTakes(std::uint32_t width, std::uint32_t height) noexcept {
    constexpr std::uint64_t kLargestBuffer = 3 * (std::uint64_t{1} << 29) - 1;
    constexpr std::uint64_t kOverhead = 64;  // zlib header, final code, padding, checksum
    const std::uint64_t filtered = (std::uint64_t{width} * 4 + 1) * height;  // < 2^51
    return filtered / 8 * 9 + 9 + kOverhead < kLargestBuffer;
}

}  // namespace

namespace {

struct EncodedPng {
    std::unique_ptr<unsigned char, FreeDeleter> bytes;
    std::size_t length = 0;
};

EncodedPng encodePng(const Canvas& canvas) {
    // A zero-sized canvas has no pixel buffer to hand over together with its row count; it is
    // refused like any picture the encoder cannot make.
    const std::uint32_t width = canvas.width();
    const std::uint32_t height = canvas.height();
    if (width == 0 || height == 0 || !encoderTakes(width, height)) {
        throw std::runtime_error("Cannot encode UI capture");
    }
    int length = 0;
    EncodedPng png{std::unique_ptr<unsigned char, FreeDeleter>(stbi_write_png_to_mem(
                       canvas.pixels().data(), static_cast<int>(width * 4), static_cast<int>(width),
                       static_cast<int>(height), 4, &length)),
                   0};
    if (!png.bytes || length <= 0) {
        throw std::runtime_error("Cannot encode UI capture");
    }
    png.length = static_cast<std::size_t>(length);
    return png;
}

}  // namespace

std::vector<std::uint8_t> encodeCapture(const Canvas& canvas) {
    const EncodedPng png = encodePng(canvas);
    return {png.bytes.get(), png.bytes.get() + png.length};
}

void writeCapture(const Canvas& canvas, const std::filesystem::path& path) {
    // Opened (and emptied) before encoding: a picture that cannot be encoded leaves the file empty.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw std::runtime_error("Cannot write UI capture");
    }
    EncodedPng png = encodePng(canvas);
    out.write(reinterpret_cast<const char*>(png.bytes.get()), static_cast<std::streamsize>(png.length));
    png.bytes.reset();
    // Closing flushes what the stream still buffers; a small capture meets a full disk only
    // here, and a file cut short must not pass for a finished capture.
    out.close();
    if (!out) {
        throw std::runtime_error("Cannot encode UI capture");
    }
}

}  // namespace lumen::ui
