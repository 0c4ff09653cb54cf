#include <lumen/startup/buffer_format.hpp>

#include <bit>
#include <cstring>

namespace lumen::startup {

namespace {

// wl_shm's formats are little-endian words; so is the machine this swap is written for.
static_assert(std::endian::native == std::endian::little, "the byte swap assumes a little-endian machine");

// One pixel's R, G, B, A bytes, read as a little-endian word (A:B:G:R), with red and blue
// exchanged: A:R:G:B. Whole words keep the loops simple enough for the compiler to vectorise.
constexpr std::uint32_t swapRedBlue(std::uint32_t abgr) noexcept {
    return (abgr & 0xFF00FF00U) | ((abgr & 0x000000FFU) << 16) | ((abgr >> 16) & 0x000000FFU);
}

std::uint32_t wordAt(const std::uint8_t* bytes) noexcept {
    std::uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

}  // namespace

void copyFrame(std::span<const std::uint8_t> frame, std::uint8_t* buffer) noexcept {
    const std::size_t pixels = frame.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint32_t word = swapRedBlue(wordAt(frame.data() + i * 4));
        std::memcpy(buffer + i * 4, &word, 4);
    }
}

bool sameFrame(const std::uint8_t* buffer, std::span<const std::uint8_t> frame) noexcept {
    // In blocks, so that a frame that differs is usually told soon after its first difference.
    constexpr std::size_t kBlock = 256;
    const std::size_t pixels = frame.size() / 4;
    for (std::size_t start = 0; start < pixels; start += kBlock) {
        const std::size_t end = start + kBlock < pixels ? start + kBlock : pixels;
        std::uint32_t differs = 0;
        for (std::size_t i = start; i < end; ++i) {
            differs |= swapRedBlue(wordAt(frame.data() + i * 4)) ^ wordAt(buffer + i * 4);
        }
        if (differs != 0) return false;
    }
    return true;
}

}  // namespace lumen::startup
