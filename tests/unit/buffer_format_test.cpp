// The frame's bytes as a Wayland compositor reads them from the window's shared-memory buffers:
// ARGB8888, the 32-bit value A:R:G:B, which a little-endian machine stores B, G, R, A.
#include <lumen/startup/buffer_format.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(BufferFormat, IsWlShmsArgb8888) { EXPECT_EQ(lumen::startup::kBufferFormat, 0U); }

TEST(BufferFormat, CopySwapsRedAndBlueOfEveryPixelAndNothingBeyond) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;   // R, G, B, A
        std::vector<std::uint8_t> buffer;  // B, G, R, A
    };
    const Case cases[] = {
        {"two pixels", {1, 2, 3, 255, 10, 20, 30, 40}, {3, 2, 1, 255, 30, 20, 10, 40}},
        {"pure red", {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"pure blue", {0, 0, 255, 255}, {255, 0, 0, 255}},
        {"grey stays grey", {128, 128, 128, 255}, {128, 128, 128, 255}},
        {"empty frame", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer(c.frame.size() + 4, 0xEE);  // a guard beyond the frame
        lumen::startup::copyFrame(c.frame, buffer.data());
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end() - 4), c.buffer) << c.name;
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.end() - 4, buffer.end()), std::vector<std::uint8_t>(4, 0xEE))
            << c.name << ": wrote past the frame";
        EXPECT_TRUE(lumen::startup::sameFrame(buffer.data(), c.frame)) << c.name;
    }
}

// An exposure commits the buffer already showing the frame only when it holds that very frame.
TEST(BufferFormat, SameFrameSeesAnyChangedByte) {
    const std::vector<std::uint8_t> frame{1, 2, 3, 255, 10, 20, 30, 40};
    std::vector<std::uint8_t> buffer(frame.size());
    lumen::startup::copyFrame(frame, buffer.data());
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        std::vector<std::uint8_t> changed = buffer;
        changed[i] ^= 1;
        EXPECT_FALSE(lumen::startup::sameFrame(changed.data(), frame)) << "byte " << i;
    }
    // The frame's own byte order is not the buffer's.
    EXPECT_FALSE(lumen::startup::sameFrame(frame.data(), frame));
}

}  // namespace
