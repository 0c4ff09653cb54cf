#include <lumen/ui/image.hpp>

#include <gtest/gtest.h>

#include "missing_tool.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumen::ui::Canvas;
using lumen::ui::Image;
using lumen::ui::loadImage;
using lumen::ui::writeCapture;

using Bytes = std::vector<std::uint8_t>;
using lumen::testing::errorMessage;
using lumen::testing::readFile;
using lumen::testing::TempDir;

// Random bytes in every channel, so a quarter of the pixels or so have a low alpha and one in
// 256 is fully transparent with arbitrary colour bytes; every 7th pixel is made fully
// transparent on top of that.
Canvas randomCanvas(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Canvas canvas(width, height);
    std::mt19937 random(seed);
    auto& pixels = canvas.pixels();
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const auto value = static_cast<std::uint32_t>(random());
        for (std::size_t k = 0; k < 4; ++k) pixels[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
        if (i / 4 % 7 == 0) pixels[i + 3] = 0;
    }
    return canvas;
}

// Every channel follows its own pattern of column and row, and every 5th diagonal is fully
// transparent with colour bytes that differ from pixel to pixel. Compresses far better than
// noise, which keeps large captures quick to encode.
Canvas patternCanvas(std::uint32_t width, std::uint32_t height) {
    Canvas canvas(width, height);
    auto* p = canvas.pixels().data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x ^ y);
            p[3] = (x + y) % 5 == 0 ? 0 : static_cast<std::uint8_t>(x * 7 + y);
        }
    }
    return canvas;
}

struct RoundTripCase {
    std::uint32_t width;
    std::uint32_t height;
    bool pattern;  // patternCanvas rather than randomCanvas
};

void expectRoundTrip(const RoundTripCase& c, std::uint32_t seed) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    TempDir dir;
    const Canvas canvas = c.pattern ? patternCanvas(c.width, c.height) : randomCanvas(c.width, c.height, seed);
    writeCapture(canvas, dir / "capture.png");
    const Image image = loadImage(dir / "capture.png");
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    ASSERT_TRUE(image.pixels == canvas.pixels());
}

// What writeCapture saves, loadImage gives back byte for byte, the colour bytes of fully
// transparent pixels included.
TEST(WriteCapture, RoundTripsThroughLoadImage) {
    const RoundTripCase cases[] = {{1, 1, false},     {3, 7, false},    {7, 3, false},      {1, 300, false},
                                   {300, 1, false},   {640, 190, false}, {640, 190, true}, {2048, 2048, true}};
    std::uint32_t seed = 1;
    for (const auto& c : cases) expectRoundTrip(c, seed++);
}

// The largest capture size the round trip is meant for; about ten seconds, mostly the encoder's.
// Run with --gtest_also_run_disabled_tests --gtest_filter='*RoundTripsAtTheLargestSize'.
TEST(WriteCapture, DISABLED_RoundTripsAtTheLargestSize) {
    expectRoundTrip({8192, 8192, true}, 0);
}

// An 8-bit RGBA PNG: signature, then IHDR with the size, bit depth 8 and colour type 6.
TEST(WriteCapture, WritesAnRgba8Png) {
    TempDir dir;
    writeCapture(randomCanvas(300, 2, 9), dir / "capture.png");
    const Bytes png = readFile(dir / "capture.png");
    ASSERT_GE(png.size(), 33u);
    const Bytes start(png.begin(), png.begin() + 29);
    const Bytes expected = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                            0, 0, 0x01, 0x2C, 0, 0, 0, 2, 8, 6, 0, 0, 0};
    EXPECT_EQ(start, expected);
}

TEST(WriteCapture, ReplacesAnExistingFile) {
    TempDir dir;
    const fs::path path = dir / "capture.png";
    writeCapture(randomCanvas(200, 200, 1), path);
    const Canvas small = randomCanvas(2, 3, 2);
    writeCapture(small, path);
    writeCapture(small, dir / "fresh.png");
    EXPECT_EQ(readFile(path), readFile(dir / "fresh.png"));
    const Image image = loadImage(path);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.pixels, small.pixels());
}

TEST(WriteCapture, FileThatCannotBeOpenedIsRefused) {
    TempDir dir;
    const fs::path paths[] = {
        dir / "no-such-dir" / "capture.png",
        fs::path(dir.path()),  // a directory
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(errorMessage([&] { writeCapture(Canvas(2, 2), path); }), "Cannot write UI capture");
    }
    EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
}

struct EncodeRefusalCase {
    std::uint32_t width;
    std::uint32_t height;
};

// The encoder gets no zero-sized picture, nor one whose byte counts would overflow its int
// arithmetic (20000 x 17900: a worst-case deflate stream above 1.5 GiB); the file stays empty.
TEST(WriteCapture, CanvasTheEncoderCannotTakeIsRefused) {
    const EncodeRefusalCase cases[] = {{0, 0}, {0, 3}, {3, 0}, {20000, 17900}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TempDir dir;
        const fs::path path = dir / "capture.png";
        EXPECT_EQ(errorMessage([&] { writeCapture(Canvas(c.width, c.height), path); }), "Cannot encode UI capture");
        ASSERT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), 0u);
    }
}

// A full disk: a large capture fails in the write itself; a small one stays in the stream's
// buffer and fails only when the stream is flushed on closing, which must not pass for success.
TEST(WriteCapture, FullDiskIsReported) {
    if (!fs::exists("/dev/full")) {
        LUMEN_SKIP_OR_FAIL("no /dev/full");
    }
    for (const auto& canvas : {randomCanvas(640, 190, 3), randomCanvas(1, 1, 4)}) {
        SCOPED_TRACE(testing::Message() << canvas.width() << " x " << canvas.height());
        EXPECT_EQ(errorMessage([&] { writeCapture(canvas, "/dev/full"); }), "Cannot encode UI capture");
    }
}

}  // namespace

namespace {

// encodeCapture hands out exactly the file writeCapture writes, and refuses what it refuses.
TEST(EncodeCapture, GivesTheBytesWriteCaptureWrites) {
    TempDir dir;
    const Canvas canvas = randomCanvas(37, 23, 11);
    const fs::path path = dir / "capture.png";
    writeCapture(canvas, path);
    EXPECT_EQ(lumen::ui::encodeCapture(canvas), readFile(path));
    for (const auto& [width, height] : {std::pair{0u, 5u}, std::pair{5u, 0u}}) {
        EXPECT_EQ(errorMessage([&] { lumen::ui::encodeCapture(Canvas(width, height)); }), "Cannot encode UI capture");
    }
}

}  // namespace
