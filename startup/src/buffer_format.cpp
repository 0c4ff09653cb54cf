#include <lumen/startup/buffer_format.hpp>

#include <cstring>

namespace lumen::startup {

void copyFrame(std::span<const std::uint8_t> frame, std::uint8_t* buffer, BufferFormat format) noexcept {
    if (format == BufferFormat::Abgr8888) {
        std::memcpy(buffer, frame.data(), frame.size());
        return;
    }
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
        buffer[i] = frame[i + 2];
        buffer[i + 1] = frame[i + 1];
        buffer[i + 2] = frame[i];
        buffer[i + 3] = frame[i + 3];
    }
}

}  // namespace lumen::startup
