// The byte order of the shared-memory buffers the window hands a Wayland compositor. The frame is
// R, G, B, A in memory (wl_shm's ABGR8888), which weston and sway take as it is; ARGB8888 (B, G, R,
// A) is the one format every compositor must take, so where ABGR8888 is not offered the frame is
// copied with red and blue swapped.
//   const BufferFormat format = chooseBufferFormat(abgrOffered);
//   copyFrame(frame.pixels(), mapped, format);
#pragma once

#include <cstdint>
#include <span>

namespace lumen::startup {

// Values are wl_shm's format codes.
enum class BufferFormat : std::uint32_t {
    Argb8888 = 0,
    Abgr8888 = 0x34324241,  // 'AB24'
};

constexpr BufferFormat chooseBufferFormat(bool abgrOffered) noexcept {
    return abgrOffered ? BufferFormat::Abgr8888 : BufferFormat::Argb8888;
}

// `frame` (R, G, B, A bytes) into `buffer`, which has room for as many bytes, in `format`.
void copyFrame(std::span<const std::uint8_t> frame, std::uint8_t* buffer, BufferFormat format) noexcept;

}  // namespace lumen::startup
