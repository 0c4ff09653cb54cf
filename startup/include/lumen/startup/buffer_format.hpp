// The byte order of the shared-memory buffers the window hands a Wayland compositor: ARGB8888, the
// one format every compositor must take, which a little-endian machine stores B, G, R, A. The
// frame is R, G, B, A, so red and blue are swapped on the copy. The frame's own order (ABGR8888)
// would save that swap, but a compositor drawing with pixman (weston, sway without a GPU) has no
// fast path from it to its XRGB8888 output and converts every pixel of every frame: at scale 2
// that cost weston ten times what the swap costs the window.
//   copyFrame(frame.pixels(), mapped);  if (sameFrame(mapped, frame.pixels())) ...
#pragma once

#include <cstdint>
#include <span>

namespace lumen::startup {

inline constexpr std::uint32_t kBufferFormat = 0;  // wl_shm's ARGB8888

// `frame` (R, G, B, A bytes) into `buffer`, which has room for as many bytes, as B, G, R, A.
void copyFrame(std::span<const std::uint8_t> frame, std::uint8_t* buffer) noexcept;

// Whether `buffer` holds `frame` as copyFrame left it.
bool sameFrame(const std::uint8_t* buffer, std::span<const std::uint8_t> frame) noexcept;

}  // namespace lumen::startup
