/*
 * Converts between a frame and a buffer whose pixels hold bytes 0 and 2 the other way round: one
 * function copies, the other compares without writing.
 */
#include <lumen/startup/buffer_format.hpp>

namespace lumen::startup {

void copyFrame(std::span<const std::uint8_t> frame, std::uint8_t* buffer) noexcept {
    // Stops at the last whole four-byte pixel, so an empty frame writes nothing.
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
        buffer[i] = frame[i + 2];
        buffer[i + 1] = frame[i + 1];
        buffer[i + 2] = frame[i];
        buffer[i + 3] = frame[i + 3];
    }
}

bool sameFrame(const std::uint8_t* buffer, std::span<const std::uint8_t> frame) noexcept {
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
        if (buffer[i] != frame[i + 2] || buffer[i + 1] != frame[i + 1] || buffer[i + 2] != frame[i] ||
            buffer[i + 3] != frame[i + 3]) {
            return false;
        }
    }
    return true;
}

}  // namespace lumen::startup
