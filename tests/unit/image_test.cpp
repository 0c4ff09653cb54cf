/*
 * Exercises loadImage and drawImage with images built in memory, plus a few fixture files. PNG
 * files come from a small encoder: solidPng lays out filtered rows, DeflateWriter packs them into
 * bits, and putChunk frames the result with its checksum, so any size up to and past the loader's
 * limits can be written to a temporary directory and loaded back. Drawing tests start from a
 * canvas of known contents, draw once or more, and compare pixels with values worked out by hand
 * or by a plain formula.
 */
#include <lumen/ui/image.hpp>

#include "temp_dir.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumen::ui::Canvas;
using lumen::ui::drawImage;
using lumen::ui::Image;
using lumen::ui::loadImage;
using lumen::ui::Rect;

using Pixel = std::array<std::uint8_t, 4>;
using Bytes = std::vector<std::uint8_t>;

using lumen::testing::errorMessage;
using lumen::testing::readFile;
using lumen::testing::writeFile;
using lumen::testing::TempDir;

const fs::path kFixtures = fs::path(LUMEN_FIXTURES_DIR) / "images";

// ---------------------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------------------

Pixel pixelAt(const std::vector<std::uint8_t>& pixels, std::uint32_t width, std::uint32_t x,
              std::uint32_t y) {
    // Nothing is checked against the buffer's size, so a test has to assert the width and height
    // before it reads a pixel. The index is computed as std::size_t.
    const auto* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}
Pixel pixelAt(const Image& image, std::uint32_t x, std::uint32_t y) {
    return pixelAt(image.pixels, image.width, x, y);
}
Pixel pixelAt(const Canvas& canvas, std::uint32_t x, std::uint32_t y) {
    return pixelAt(canvas.pixels(), canvas.width(), x, y);
}

// Big-endian 32-bit value, as PNG stores its numbers.
void put32(Bytes& out, std::uint32_t v) {
    // Shifts of 24, 16, 8 and 0 in turn; the cast keeps the low byte of each, so 0x12345678 goes
    // out as 12 34 56 78.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Bitwise CRC-32 in the reflected form PNG uses: the register starts as all ones and is inverted
// at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// `tag` must have at least four characters, since exactly four are copied.
void putChunk(Bytes& png, const char* tag, const Bytes& data) {
    // The length counts the data alone, not the tag or the checksum.
    put32(png, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because the checksum covers the tag and data but not the
    // length.
    const std::size_t start = png.size();
    png.insert(png.end(), tag, tag + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(png.data() + start, png.size() - start));
}

// Deflate bits with the fixed Huffman codes: values go in least significant bit first, codes
// most significant bit first.
class DeflateWriter {
public:
    // Keeps a reference to the caller's buffer and appends to it, so the buffer must outlive the
    // writer. Up to seven bits may be waiting in acc_, so nothing else may append to the buffer
    // before end().
    explicit DeflateWriter(Bytes& out) : out_(out) {}
    // Fills acc_ from its lowest bit upwards and hands over each full byte. From an empty writer,
    // bits(1, 1) then bits(1, 2) leaves acc_ at binary 011 with used_ at 3.
    void bits(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            acc_ = static_cast<std::uint8_t>(acc_ | (((value >> i) & 1u) << used_));
            if (++used_ == 8) flush();
        }
    }
    // Huffman codes go in with their top bit first, the reverse of bits(), so the bits are passed
    // one at a time from the top. code(0x31, 8) writes 0, 0, 1, 1, 0, 0, 0, 1.
    void code(std::uint32_t value, int length) {
        for (int i = length - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
    }
    // The fixed code gives bytes 0 to 143 eight bits and 144 to 255 nine. For example 10 becomes
    // 0x3A in eight bits, and 200 becomes 0x190 + 56 = 0x1C8 in nine.
    void literal(std::uint8_t v) {
        if (v <= 143) {
            code(0x30u + v, 8);
        } else {
            code(0x190u + (v - 144u), 9);
        }
    }
    // A back-reference of `length` (3 .. 258) bytes at distance 1: a run of the previous byte.
    void repeat(std::uint32_t length) {
        // Entry i holds the shortest run that length symbol 257 + i stands for; kExtra[i] says how
        // many further bits pick the exact length. The two tables must stay in step. A run of 258
        // has a symbol of its own with no extra bits.
        static constexpr std::uint32_t kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        // Searches down from the longest base. A length of at least 3 ends the search at index 0
        // at the latest; a smaller one would run off the table. Length 100 stops at base 99, index
        // 22: symbol 279, seven-bit code 23, then four extra bits holding 1.
        std::uint32_t index = 28;
        while (kBase[index] > length) --index;
        const std::uint32_t symbol = 257 + index;
        // Symbols up to 279 have seven-bit codes and 280 to 285 have eight-bit codes starting at
        // 0xC0. Length 258 is symbol 285, so code 0xC5.
        if (symbol <= 279) {
            code(symbol - 256, 7);
        } else {
            code(0xC0u + (symbol - 280), 8);
        }
        // Extra bits are a plain number, not a Huffman code, hence bits() with the lowest bit
        // first.
        bits(length - kBase[index], kExtra[index]);
        code(0, 5);  // distance code 0: distance 1
    }
    // Must be called once after the last symbol: it closes the block and pads the last byte with
    // zero bits. Without it the bits still in acc_ would never reach the buffer.
    void end() {
        code(0, 7);  // end of block
        if (used_ != 0) flush();
    }

private:
    // Resets both fields, because bits() only ORs into acc_ and old bits would otherwise leak into
    // the next byte.
    void flush() {
        out_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
    }
    Bytes& out_;
    std::uint8_t acc_ = 0;
    int used_ = 0;
};

// A valid 8-bit RGBA PNG of width x height pixels of one colour, built in well under a second at
// any size: each row is filtered with Sub, so after its first pixel it is all zero bytes, which
// the deflate stream spells as back-references (13 bits per 258 bytes).
Bytes solidPng(std::uint32_t width, std::uint32_t height, Pixel colour) {
    // The two-byte zlib header: deflate with a 32 KiB window. Read as one big-endian number it
    // must divide by 31, and 0x7801 = 30721 = 31 * 991.
    Bytes zlib{0x78, 0x01};
    // Appends straight after the header, so the compressed data follows it with no copying.
    DeflateWriter deflate(zlib);
    deflate.bits(1, 1);  // final block
    deflate.bits(1, 2);  // fixed Huffman codes
    std::uint64_t s1 = 1, s2 = 0;  // Adler-32 of the filtered rows
    // Adler-32 is taken over the uncompressed bytes, so each literal written below needs a
    // matching add().
    auto add = [&](std::uint8_t byte) {
        s1 = (s1 + byte) % 65521;
        s2 = (s2 + s1) % 65521;
    };
    // A zero byte leaves s1 alone and adds s1 to s2, so a whole run is one multiplication.
    // Reducing count first keeps the product below 65521 squared, well within 64 bits.
    auto addZeros = [&](std::uint64_t count) { s2 = (s2 + count % 65521 * s1) % 65521; };
    for (std::uint32_t row = 0; row < height; ++row) {
        deflate.literal(1);  // Sub filter
        add(1);
        // A row without pixels is just its filter byte. Going on would also make width - 1 wrap to
        // a huge count.
        if (width == 0) continue;
        // Sub stores each byte minus the one four bytes to its left. The first pixel has no left
        // neighbour, so its colour is stored as it is.
        for (std::uint8_t byte : colour) {
            deflate.literal(byte);
            add(byte);
        }
        std::uint64_t zeros = std::uint64_t{width - 1} * 4;
        if (zeros == 0) continue;
        // repeat() copies the byte just before it, which here is still the colour's alpha. One
        // literal zero has to go first to give the run something to copy.
        deflate.literal(0);
        addZeros(zeros);
        --zeros;
        while (zeros >= 3) {
            std::uint32_t length = zeros > 258 ? 258u : static_cast<std::uint32_t>(zeros);
            // A back-reference is at least 3 bytes long, so a remainder of 1 or 2 is avoided by
            // shortening this one. With 259 zeros left, 258 would leave 1, so 255 are taken and 4
            // remain. At width 300 there are 1195 zeros after the literal: four runs of 258 and
            // one of 163.
            if (zeros - length > 0 && zeros - length < 3) length -= 3;
            deflate.repeat(length);
            zeros -= length;
        }
        for (; zeros > 0; --zeros) deflate.literal(0);
    }
    deflate.end();
    // Comes after end(), since the checksum must follow the padded last byte. Both sums are below
    // 65521, so they fit the two 16-bit halves.
    put32(zlib, static_cast<std::uint32_t>(s2 << 16 | s1));

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put32(header, width);
    put32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive, progressive
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    return png;
}

// Pixels are given row by row from the top. The count is not checked against width * height, so
// the caller has to supply exactly that many.
Image makeImage(std::uint32_t width, std::uint32_t height, const std::vector<Pixel>& pixels) {
    Image image{width, height, {}};
    for (const Pixel& p : pixels) image.pixels.insert(image.pixels.end(), p.begin(), p.end());
    return image;
}

// The C++ standard fixes mt19937's sequence for a given seed, so the same seed gives the same
// image on every run and platform. A zero width or height gives an image without bytes.
Image randomImage(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Image image{width, height, Bytes(std::size_t{width} * height * 4)};
    for (auto& byte : image.pixels) byte = static_cast<std::uint8_t>(random());
    return image;
}

// A canvas filled with one colour, so that untouched pixels are told from drawn ones.
Canvas filledCanvas(std::uint32_t width, std::uint32_t height, Pixel fill) {
    Canvas canvas(width, height);
    for (std::size_t i = 0; i < canvas.pixels().size(); i += 4) {
        std::copy(fill.begin(), fill.end(), canvas.pixels().begin() + static_cast<std::ptrdiff_t>(i));
    }
    return canvas;
}

// An opaque sample leaves alpha 255, so it can never be mistaken for this colour with its alpha of
// 4.
constexpr Pixel kMarker = {1, 2, 3, 4};

// ---------------------------------------------------------------------------------------------
// loadImage
// ---------------------------------------------------------------------------------------------

TEST(LoadImage, SolidPngHelperDecodesToItsColour) {
    TempDir dir;
    // The width needs runs of 258 and a shorter remainder, and the colour's 200 needs a nine-bit
    // literal while its other bytes need eight, so both kinds of code are decoded.
    ASSERT_TRUE(writeFile(dir / "a.png", solidPng(300, 2, {10, 200, 30, 77})));
    const Image image = loadImage(dir / "a.png");
    ASSERT_EQ(image.width, 300u);
    ASSERT_EQ(image.height, 2u);
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 300; ++x) ASSERT_EQ(pixelAt(image, x, y), (Pixel{10, 200, 30, 77}));
    }
}

// `pixels` lists width * height expected pixels, row by row from the top.
struct FixtureCase {
    const char* file;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<Pixel> pixels;
};

// Whatever the file's channels and depth, the result is 8-bit RGBA, rows top first; files without
// alpha get 255.
TEST(LoadImage, PngFixturesDecodeToRgba8) {
    // Grey values are repeated in R, G and B. Pixels with alpha 0 still list their colour, such as
    // {70, 80, 90, 0}, so a loader that cleared or premultiplied colours would fail here.
    const FixtureCase cases[] = {
        {"rgb8.png", 3, 2, {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
                            {0, 0, 0, 255}, {255, 255, 255, 255}, {12, 34, 56, 255}}},
        {"gray8.png", 2, 2, {{0, 0, 0, 255}, {77, 77, 77, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}}},
        {"gray_alpha8.png", 2, 1, {{200, 200, 200, 0}, {50, 50, 50, 128}}},
        {"rgba16.png", 2, 1, {{255, 128, 0, 255}, {18, 171, 0, 127}}},
        {"palette_trns.png", 2, 2, {{10, 20, 30, 255}, {40, 50, 60, 64}, {70, 80, 90, 0}, {10, 20, 30, 255}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Image image = loadImage(kFixtures / c.file);
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        // Comparing whole vectors also catches a wrong number of bytes.
        EXPECT_EQ(image.pixels, makeImage(c.width, c.height, c.pixels).pixels);
    }
}

TEST(LoadImage, JpegLoadsOpaqueWithItsColours) {
    const Image image = loadImage(kFixtures / "photo.jpg");
    ASSERT_EQ(image.width, 16u);
    ASSERT_EQ(image.height, 8u);
    ASSERT_EQ(image.pixels.size(), 16u * 8u * 4u);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const Pixel p = pixelAt(image, x, y);
            const Pixel expected = x < 8 ? Pixel{200, 100, 50, 255} : Pixel{30, 60, 220, 255};
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            EXPECT_EQ(p[3], 255);
            // JPEG is lossy, so colours may be off by up to 3. Alpha is not stored in the file and
            // has to be exactly 255.
            for (std::size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], expected[ch], 3);
        }
    }
}

struct SizeCase {
    std::uint32_t width;
    std::uint32_t height;
};

TEST(LoadImage, LargestSizeLoadsInEachDirection) {
    // The last case decodes to 16384 * 16384 * 4 = 2^30 bytes, so this test needs more than 1 GiB
    // of memory.
    const SizeCase cases[] = {{16384, 1}, {1, 16384}, {16384, 16384}};
    // Four different bytes, so channels in the wrong order would show.
    const Pixel colour{0x12, 0x34, 0x56, 0x78};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TempDir dir;
        ASSERT_TRUE(writeFile(dir / "big.png", solidPng(c.width, c.height, colour)));
        const Image image = loadImage(dir / "big.png");
        ASSERT_EQ(image.width, c.width);
        ASSERT_EQ(image.height, c.height);
        ASSERT_EQ(image.pixels.size(), std::size_t{c.width} * c.height * 4);
        EXPECT_EQ(pixelAt(image, 0, 0), colour);
        EXPECT_EQ(pixelAt(image, c.width - 1, c.height - 1), colour);
        EXPECT_EQ(pixelAt(image, c.width / 2, c.height / 2), colour);
    }
}

// Exactly one of `contents` and `fixture` is set in each case. An empty std::function throws when
// called, so `fixture` has to be tested first.
struct RefusalCase {
    const char* name;
    std::function<Bytes()> contents;  // the file's bytes; a fixture's when `fixture` is set
    const char* fixture;
};

TEST(LoadImage, RefusesWhatIsNotAPngOrJpegWithinTheLimits) {
    // Lambdas below capture this by reference, so it must outlive the case table. Each file is
    // built only when its case runs, which keeps the large ones from being in memory together.
    const Bytes png = readFile(kFixtures / "rgb8.png");
    const RefusalCase cases[] = {
        {"16385 wide", [] { return solidPng(16385, 1, {1, 2, 3, 255}); }, nullptr},
        {"16385 high", [] { return solidPng(1, 16385, {1, 2, 3, 255}); }, nullptr},
        {"16385 x 16384", [] { return solidPng(16385, 16384, {1, 2, 3, 255}); }, nullptr},
        {"16384 x 16385", [] { return solidPng(16384, 16385, {1, 2, 3, 255}); }, nullptr},
        {"GIF", nullptr, "red.gif"},
        {"BMP", nullptr, "colours.bmp"},
        {"text", [] { return Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', '\n'}; }, nullptr},
        {"empty file", [] { return Bytes{}; }, nullptr},
        {"PNG cut in half", [&png] { return Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2)); }, nullptr},
        {"PNG signature only", [&png] { return Bytes(png.begin(), png.begin() + 8); }, nullptr},
        {"zero width", [] { return solidPng(0, 5, {1, 2, 3, 255}); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path path = dir / "file";
        if (c.fixture != nullptr) {
            path = kFixtures / c.fixture;
        } else {
            ASSERT_TRUE(writeFile(path, c.contents()));
        }
        // All these refusals share one message, whatever the reason; the case name in the trace
        // tells them apart.
        EXPECT_EQ(errorMessage([&] { loadImage(path); }), "Invalid UI image");
    }
}

TEST(LoadImage, RefusesADirectoryAsNoImage) {
    TempDir dir;
    // A directory exists, so the expected message is the one for bad contents, not the one for a
    // path that cannot be opened.
    EXPECT_EQ(errorMessage([&] { loadImage(dir.path()); }), "Invalid UI image");
}

// The decoder counts bytes in an int; a file of 2 GiB is refused without being read (the file is
// sparse, so it costs no disk space).
TEST(LoadImage, RefusesAFileOfTwoGibibytes) {
    TempDir dir;
    const fs::path path = dir / "huge.png";
    // The file starts as a valid PNG, so its size is the only thing changed from one that loads.
    ASSERT_TRUE(writeFile(path, readFile(kFixtures / "rgb8.png")));
    // 2^31 is one more than the largest 32-bit int, 2147483647. The shift is done in 64 bits
    // because the result does not fit an int.
    fs::resize_file(path, std::uint64_t{1} << 31);
    EXPECT_EQ(errorMessage([&] { loadImage(path); }), "Invalid UI image");
}

TEST(LoadImage, FileThatCannotBeOpenedNamesThePath) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir / "plain", {1, 2, 3}));
    const fs::path paths[] = {
        dir / "missing.png",
        dir / "no-such-dir" / "image.png",
        dir / "plain" / "image.png",  // a regular file used as a directory
    };
    for (const auto& path : paths) {
        // native() gives the path's plain text; streaming a path would put quotes round it.
        EXPECT_EQ(errorMessage([&] { loadImage(path); }), "Cannot open UI resource: " + path.native());
    }
}

// ---------------------------------------------------------------------------------------------
// drawImage
// ---------------------------------------------------------------------------------------------

TEST(DrawImage, ScaleOneReproducesEveryPixelWithAlpha) {
    const Image image = randomImage(37, 23, 7);
    // At (5, 3) the image ends at column 42 and row 26 of a 50 x 30 canvas, leaving a margin on
    // every side where stray pixels would show.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{5, 3}}) {
        Canvas canvas(50, 30);
        drawImage(canvas, image, {x, y, 37, 23}, false, 255);
        for (std::uint32_t j = 0; j < 30; ++j) {
            for (std::uint32_t i = 0; i < 50; ++i) {
                const bool inside = i >= static_cast<std::uint32_t>(x) && i < static_cast<std::uint32_t>(x) + 37 &&
                                    j >= static_cast<std::uint32_t>(y) && j < static_cast<std::uint32_t>(y) + 23;
                Pixel expected{0, 0, 0, 0};
                if (inside) {
                    const Pixel source = pixelAt(image, i - static_cast<std::uint32_t>(x), j - static_cast<std::uint32_t>(y));
                    // A source pixel with alpha 0 leaves the canvas at transparent black, even
                    // though its random colour bytes are rarely zero.
                    if (source[3] != 0) expected = source;
                }
                ASSERT_EQ(pixelAt(canvas, i, j), expected) << "pixel " << i << ", " << j;
            }
        }
    }
}

// R follows the column (2 per column), G the row (5 per row); opaque.
Image gradientImage(std::uint32_t width, std::uint32_t height) {
    // Values stay within a byte only up to 128 columns and 52 rows; the 100 x 50 image used below
    // peaks at 198 and 245.
    Image image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            image.pixels.insert(image.pixels.end(),
                                {static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(5 * y), 7, 255});
        }
    }
    return image;
}

// scale 2, ox = 0, oy = 50: rows 50 .. 149 drawn over the full width, the rest untouched.
TEST(DrawImage, WideImageFitsIntoSquare) {
    const Image image = gradientImage(100, 50);
    Canvas canvas = filledCanvas(200, 200, kMarker);
    drawImage(canvas, image, {0, 0, 200, 200}, false, 255);
    for (std::uint32_t j = 0; j < 200; ++j) {
        for (std::uint32_t i = 0; i < 200; ++i) {
            const Pixel p = pixelAt(canvas, i, j);
            // Fit takes the smaller of 200 / 100 and 200 / 50, which is 2. The picture is then 100
            // rows high and the 100 spare rows are split evenly, 50 above and 50 below.
            if (j < 50 || j >= 150) {
                ASSERT_EQ(p, kMarker) << "pixel " << i << ", " << j;
            } else {
                ASSERT_EQ(p[3], 255) << "pixel " << i << ", " << j;
            }
        }
    }
    // (1, 51): u = v = 0.5; R halfway between 0 and 2, G between the rows' 0 and 5.
    EXPECT_EQ(pixelAt(canvas, 1, 51), (Pixel{1, 2, 7, 255}));
    EXPECT_EQ(pixelAt(canvas, 0, 50), (Pixel{0, 0, 7, 255}));
    // (199, 149): u = 99.5, v = 49.5; the last column and row pair with themselves.
    EXPECT_EQ(pixelAt(canvas, 199, 149), (Pixel{198, 245, 7, 255}));
    // (60, 100): u = 30, v = 25 exactly.
    EXPECT_EQ(pixelAt(canvas, 60, 100), (Pixel{60, 125, 7, 255}));
}

// scale 4, ox = -100, oy = 0: every pixel drawn; u runs from 25 to 74.75.
TEST(DrawImage, WideImageCoversSquare) {
    const Image image = gradientImage(100, 50);
    Canvas canvas = filledCanvas(200, 200, kMarker);
    // Cover takes the larger ratio, 200 / 50 = 4. The picture is 400 wide, so 100 columns hang
    // over each side, and canvas column i samples u = (i + 100) / 4.
    drawImage(canvas, image, {0, 0, 200, 200}, true, 255);
    for (std::uint32_t j = 0; j < 200; ++j) {
        for (std::uint32_t i = 0; i < 200; ++i) ASSERT_EQ(pixelAt(canvas, i, j)[3], 255) << i << ", " << j;
    }
    EXPECT_EQ(pixelAt(canvas, 0, 0), (Pixel{50, 0, 7, 255}));        // u = 25, v = 0
    EXPECT_EQ(pixelAt(canvas, 199, 0), (Pixel{149, 0, 7, 255}));     // u = 74.75: 148 + 0.75 * 2
    EXPECT_EQ(pixelAt(canvas, 2, 2), (Pixel{51, 2, 7, 255}));        // u = 25.5, v = 0.5
    EXPECT_EQ(pixelAt(canvas, 0, 199), (Pixel{50, 245, 7, 255}));    // v = 49.75, last row
}

// scale 1, ox = 0.5: column 0 untouched, columns 1 and 2 halfway mixes, column 3 = image column 2.
TEST(DrawImage, ThreeByThreeIntoFourByThree) {
    std::vector<Pixel> pixels;
    for (int row = 0; row < 3; ++row) {
        pixels.push_back({0, 10, 100, 255});
        pixels.push_back({255, 20, 100, 255});
        pixels.push_back({20, 30, 100, 255});
    }
    const Image image = makeImage(3, 3, pixels);
    Canvas canvas = filledCanvas(4, 3, kMarker);
    drawImage(canvas, image, {0, 0, 4, 3}, false, 255);
    for (std::uint32_t j = 0; j < 3; ++j) {
        // Column 0 lies at u = -0.5, before the image's left edge, so it is left alone and not
        // blended with the first column.
        EXPECT_EQ(pixelAt(canvas, 0, j), kMarker);
        // u = 0.5 gives 127.5 and 15; the fraction is dropped.
        EXPECT_EQ(pixelAt(canvas, 1, j), (Pixel{127, 15, 100, 255}));
        EXPECT_EQ(pixelAt(canvas, 2, j), (Pixel{137, 25, 100, 255}));  // 255 - 0.5 * 235 = 137.5
        // u = 2.5 is past the last column's position but still inside the image, so that column
        // pairs with itself.
        EXPECT_EQ(pixelAt(canvas, 3, j), (Pixel{20, 30, 100, 255}));
    }
}

struct HalfwayCase {
    std::uint8_t from;
    std::uint8_t to;
    std::uint8_t expected;
};

// A 2 x 2 image drawn at scale 2: pixel (1, 0) lies halfway between columns, (0, 1) halfway
// between rows, (1, 1) halfway in both.
TEST(DrawImage, HalfwaySamplesTruncate) {
    // Pairs appear in both directions because truncation must apply to the blended value: 255 to 0
    // gives 127.5 and so 127. Truncating the step of 127.5 first and subtracting it would give
    // 128.
    const HalfwayCase cases[] = {{0, 255, 127}, {255, 0, 127}, {10, 20, 15}, {20, 10, 15}, {7, 7, 7}, {0, 1, 0}, {254, 255, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.from} << " to " << int{c.to});
        const std::uint8_t a = c.from, b = c.to;
        // Every channel, alpha included, runs from `from` to `to` across the columns; alpha
        // across the rows instead is checked with its own image below.
        const Image across = makeImage(2, 2, {{a, a, a, 255}, {b, b, b, 255}, {a, a, a, 255}, {b, b, b, 255}});
        Canvas canvas(4, 4);
        drawImage(canvas, across, {0, 0, 4, 4}, false, 255);
        EXPECT_EQ(pixelAt(canvas, 1, 0), (Pixel{c.expected, c.expected, c.expected, 255}));
        EXPECT_EQ(pixelAt(canvas, 1, 1), (Pixel{c.expected, c.expected, c.expected, 255}));

        const Image down = makeImage(2, 2, {{a, 0, 0, 255}, {a, 0, 0, 255}, {b, 0, 0, 255}, {b, 0, 0, 255}});
        Canvas downCanvas(4, 4);
        drawImage(downCanvas, down, {0, 0, 4, 4}, false, 255);
        EXPECT_EQ(pixelAt(downCanvas, 0, 1)[0], c.expected);

        // Alpha is interpolated like the colours; over transparent black it lands as is.
        const Image alpha = makeImage(2, 1, {{9, 9, 9, a}, {9, 9, 9, b}});
        // A new canvas is transparent black, so the stored alpha is the interpolated one with
        // nothing mixed in.
        Canvas alphaCanvas(4, 2);
        drawImage(alphaCanvas, alpha, {0, 0, 4, 2}, false, 255);
        EXPECT_EQ(pixelAt(alphaCanvas, 1, 0)[3], c.expected);
    }
}

// Fit leaves the centred square whose side is the box's smaller side; cover fills the box.
TEST(DrawImage, OnePixelImageFitAndCover) {
    const Image dot = makeImage(1, 1, {{200, 100, 50, 255}});
    const Pixel colour{200, 100, 50, 255};
    Canvas fit = filledCanvas(4, 2, kMarker);
    drawImage(fit, dot, {0, 0, 4, 2}, false, 255);
    Canvas cover = filledCanvas(4, 2, kMarker);
    drawImage(cover, dot, {0, 0, 4, 2}, true, 255);
    for (std::uint32_t j = 0; j < 2; ++j) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            // Fit scales the dot to 2 x 2 and centres it in the four columns, at (4 - 2) / 2 = 1,
            // so columns 1 and 2 are covered.
            EXPECT_EQ(pixelAt(fit, i, j), (i == 1 || i == 2) ? colour : kMarker) << i << ", " << j;
            EXPECT_EQ(pixelAt(cover, i, j), colour) << i << ", " << j;
        }
    }
    // A box hanging over every edge of the canvas: cover fills what lies on the canvas.
    Canvas overhang = filledCanvas(4, 2, kMarker);
    drawImage(overhang, dot, {-3, -2, 10, 7}, true, 255);
    for (std::uint32_t j = 0; j < 2; ++j) {
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pixelAt(overhang, i, j), colour) << i << ", " << j;
    }
}

TEST(DrawImage, OpacityZeroChangesNothing) {
    const Image image = randomImage(16, 9, 3);
    Canvas canvas(20, 20);
    const Image background = randomImage(20, 20, 4);
    canvas.pixels() = background.pixels;
    for (bool cover : {false, true}) {
        // The box also hangs over the canvas's left edge, so clipping runs too. The canvas is not
        // reset between passes, as each must leave it unchanged.
        drawImage(canvas, image, {-3, 2, 19, 15}, cover, 0);
        EXPECT_EQ(canvas.pixels(), background.pixels);
    }
}

// Over transparent black the canvas alpha becomes the source alpha itself, so one 256 x 1 image
// whose alpha is its column shows (alpha * opacity) / 255 for every pair.
TEST(DrawImage, OpacityScalesAlphaExactly) {
    Image ramp{256, 1, {}};
    for (std::uint32_t x = 0; x < 256; ++x) ramp.pixels.insert(ramp.pixels.end(), {50, 60, 70, static_cast<std::uint8_t>(x)});
    for (std::uint32_t opacity = 0; opacity < 256; ++opacity) {
        Canvas canvas(256, 1);
        drawImage(canvas, ramp, {0, 0, 256, 1}, false, static_cast<std::uint8_t>(opacity));
        for (std::uint32_t x = 0; x < 256; ++x) {
            // The product is at most 255 * 255 = 65025 and integer division drops the fraction.
            // The loops cover all 65536 pairs.
            ASSERT_EQ(pixelAt(canvas, x, 0)[3], x * opacity / 255) << "alpha " << x << ", opacity " << opacity;
        }
    }
    // 255 * 128 / 255 = 128, 128 * 128 / 255 = 64.25, 254 * 128 / 255 = 127.5
    Canvas canvas(3, 1);
    drawImage(canvas, makeImage(3, 1, {{9, 9, 9, 255}, {9, 9, 9, 128}, {9, 9, 9, 254}}), {0, 0, 3, 1}, false, 128);
    EXPECT_EQ(pixelAt(canvas, 0, 0)[3], 128);
    EXPECT_EQ(pixelAt(canvas, 1, 0)[3], 64);
    EXPECT_EQ(pixelAt(canvas, 2, 0)[3], 127);
}

// Samples composite through the library's one rule, like every other drawing.
TEST(DrawImage, TranslucentImageCompositesOverTheCanvas) {
    const Image image = randomImage(8, 8, 11);
    const Image background = randomImage(8, 8, 12);
    Canvas canvas(8, 8);
    canvas.pixels() = background.pixels;
    drawImage(canvas, image, {0, 0, 8, 8}, false, 200);
    for (std::uint32_t j = 0; j < 8; ++j) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            Pixel expected = pixelAt(background, i, j);
            const Pixel s = pixelAt(image, i, j);
            // Uses the library's own compositing function, so this test pins the sampling and the
            // alpha scaling, not the compositing rule itself. An alpha of 100 becomes 20000 / 255
            // = 78.
            lumen::ui::compositePixel(expected.data(), s[0], s[1], s[2], static_cast<std::uint8_t>(s[3] * 200u / 255u));
            ASSERT_EQ(pixelAt(canvas, i, j), expected) << i << ", " << j;
        }
    }
}

struct NothingCase {
    const char* name;
    std::uint32_t imageWidth;
    std::uint32_t imageHeight;
    Rect box;
};

TEST(DrawImage, DrawsNothing) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Several boxes have ends that do not fit in 32 bits. Starting at kMax - 1 with width kMax
    // ends at 2^32 - 3, which would wrap to -3 in 32-bit arithmetic.
    const NothingCase cases[] = {
        {"image zero wide", 0, 5, {0, 0, 10, 10}},
        {"image zero high", 5, 0, {0, 0, 10, 10}},
        {"box zero wide", 4, 4, {0, 0, 0, 10}},
        {"box zero high", 4, 4, {0, 0, 10, 0}},
        {"box negative wide", 4, 4, {5, 5, -3, 4}},
        {"box negative high", 4, 4, {5, 5, 4, -3}},
        {"box left of the canvas", 4, 4, {-10, 0, 10, 10}},
        {"box right of the canvas", 4, 4, {10, 0, 10, 10}},
        {"box above the canvas", 4, 4, {0, -10, 10, 10}},
        {"box below the canvas", 4, 4, {0, 10, 10, 10}},
        {"box ends at -1 from the lowest corner", 4, 4, {kMin, kMin, kMax, kMax}},
        {"box starts at the highest corner", 4, 4, {kMax, kMax, kMax, kMax}},
        {"box from the highest column", 4, 4, {kMax - 1, 0, kMax, 10}},
        {"box widest negative", 4, 4, {0, 0, kMin, kMin}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = randomImage(c.imageWidth, c.imageHeight, 5);
        for (auto& byte : image.pixels) byte |= 1;  // nothing transparent
        for (bool cover : {false, true}) {
            // A fresh canvas for each draw, so a failure belongs to one case and one mode.
            Canvas canvas = filledCanvas(10, 10, kMarker);
            drawImage(canvas, image, c.box, cover, 255);
            EXPECT_EQ(canvas.pixels(), filledCanvas(10, 10, kMarker).pixels());
        }
    }
}

// An Image whose vector is shorter than its size says would be read past its end.
TEST(DrawImage, ImageWithTooFewBytesDrawsNothing) {
    Image image = randomImage(4, 4, 9);
    // 63 bytes where 64 are needed: a single missing byte is enough for the image to be refused.
    // The box fills the canvas, so a draw would be noticed.
    image.pixels.resize(4 * 4 * 4 - 1);
    Canvas canvas = filledCanvas(8, 8, kMarker);
    drawImage(canvas, image, {0, 0, 8, 8}, true, 255);
    EXPECT_EQ(canvas.pixels(), filledCanvas(8, 8, kMarker).pixels());
}

// Boxes reaching past the 32-bit range: the sums are taken in 64 bits and the canvas part drawn.
TEST(DrawImage, BoxesAtTheEndsOfTheIntegerRange) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const Pixel colour{90, 80, 70, 255};
    const Image dot = makeImage(1, 1, {colour});
    // The first box runs from -2^30 to 2^30 - 1 in both directions, so the canvas at the origin
    // lies well inside it.
    const Rect boxes[] = {
        {-(1 << 30), -(1 << 30), kMax, kMax},  // centred far away, still covering the canvas
        {0, 0, kMax, kMax},
        {-5, -5, kMax, 20},
    };
    for (const Rect& box : boxes) {
        SCOPED_TRACE(testing::Message() << box.x << ", " << box.y << ", " << box.width << ", " << box.height);
        Canvas canvas = filledCanvas(6, 4, kMarker);
        drawImage(canvas, dot, box, true, 255);
        for (std::uint32_t j = 0; j < 4; ++j) {
            for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(pixelAt(canvas, i, j), colour) << i << ", " << j;
        }
    }
    // Fitted into {0, 0, kMax, kMax}, a 2 x 2 image is scaled about 2^30 times: the canvas sees
    // a sliver of its first pixel.
    const Image four = makeImage(2, 2, {{10, 20, 30, 255}, {200, 200, 200, 255}, {200, 200, 200, 255}, {200, 200, 200, 255}});
    Canvas canvas = filledCanvas(6, 4, kMarker);
    // Even column 5 is only about 5 / 2^30 of the way into the image. Blending from 10 towards 200
    // adds less than a millionth, which truncation removes, so the first pixel's colour comes out
    // exactly.
    drawImage(canvas, four, {0, 0, kMax, kMax}, false, 255);
    for (std::uint32_t j = 0; j < 4; ++j) {
        for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(pixelAt(canvas, i, j), (Pixel{10, 20, 30, 255})) << i << ", " << j;
    }
}

}  // namespace
