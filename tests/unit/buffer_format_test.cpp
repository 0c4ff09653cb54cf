// The frame's bytes as a Wayland compositor reads them from the window's shared-memory buffers.
#include <lumen/startup/buffer_format.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using lumen::startup::BufferFormat;

TEST(BufferFormat, TheFramesOwnOrderWhereOfferedElseTheOneEveryCompositorTakes) {
    EXPECT_EQ(lumen::startup::chooseBufferFormat(true), BufferFormat::Abgr8888);
    EXPECT_EQ(lumen::startup::chooseBufferFormat(false), BufferFormat::Argb8888);
    // wl_shm's codes: ARGB8888 is 0, ABGR8888 the fourcc 'AB24'.
    EXPECT_EQ(static_cast<std::uint32_t>(BufferFormat::Argb8888), 0U);
    EXPECT_EQ(static_cast<std::uint32_t>(BufferFormat::Abgr8888), 0x34324241U);
}

// A pixel is R, G, B, A in the frame. ABGR8888 is those bytes as they are; ARGB8888 is the 32-bit
// value A:R:G:B, which a little-endian machine stores B, G, R, A.
TEST(BufferFormat, CopyPutsEachPixelsBytesInTheBuffersOrder) {
    struct Case {
        const char* name;
        BufferFormat format;
        std::vector<std::uint8_t> frame;
        std::vector<std::uint8_t> buffer;
    };
    const Case cases[] = {
        {"abgr: unchanged", BufferFormat::Abgr8888, {1, 2, 3, 255, 10, 20, 30, 40}, {1, 2, 3, 255, 10, 20, 30, 40}},
        {"argb: red and blue swapped", BufferFormat::Argb8888, {1, 2, 3, 255, 10, 20, 30, 40},
         {3, 2, 1, 255, 30, 20, 10, 40}},
        {"argb: pure red", BufferFormat::Argb8888, {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"argb: grey stays grey", BufferFormat::Argb8888, {128, 128, 128, 255}, {128, 128, 128, 255}},
        {"empty frame", BufferFormat::Argb8888, {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer(c.frame.size() + 4, 0xEE);  // a guard beyond the frame
        lumen::startup::copyFrame(c.frame, buffer.data(), c.format);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end() - 4), c.buffer) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.end() - 4, buffer.end()), std::vector<std::uint8_t>(4, 0xEE))
            << c.name << ": wrote past the frame";
    }
}

}  // namespace
