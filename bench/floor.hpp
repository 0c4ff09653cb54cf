// What both start-up floors (sdl_floor.cpp, xlib_floor.cpp) share: a window of the real window's
// size filled with its backdrop, so that the probe's --expect points for our window (2,0: 0x072a4c,
// 637,189: 0x0d4968) hold for the floors too, and the verbose marks of their start-up steps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace lumen::bench {

inline constexpr int kFloorWidth = 640;
inline constexpr int kFloorHeight = 190;

// The backdrop's colour on row y (0 to kFloorHeight - 1) as 0xRRGGBB: the vertical gradient from
// the top colour to the bottom one, each channel cut to an integer, as the window draws it.
inline std::uint32_t backdropRow(int y) {
    constexpr std::uint32_t top = 0x072A4C;
    constexpr std::uint32_t bottom = 0x0D4968;
    const float t = static_cast<float>(y) / static_cast<float>(kFloorHeight - 1);
    std::uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const auto from = static_cast<float>((top >> shift) & 0xFFu);
        const auto to = static_cast<float>((bottom >> shift) & 0xFFu);
        rgb |= static_cast<std::uint32_t>(static_cast<int>(from + (to - from) * t)) << shift;
    }
    return rgb;
}

// With LUMEN_BENCH_VERBOSE set, writes to standard error when a start-up step ended: milliseconds
// of the monotonic clock (to set beside the probe's figures) and of the process's CPU so far.
inline void mark(const char* step) {
    if (std::getenv("LUMEN_BENCH_VERBOSE") == nullptr) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "%-18s monotonic %.1f ms, process CPU %.1f ms\n", step,
                 static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6,
                 static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6);
}

}  // namespace lumen::bench
