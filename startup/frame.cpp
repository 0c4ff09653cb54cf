/*
 * Composes a progress frame from backdrop, track and fill, sizing the fill from the record's
 * counts, or from the clock alone while the total is 0.
 */
#include "frame.hpp"

#include <algorithm>

namespace lumen::startup {

namespace {

using lumen::ui::Canvas;
using lumen::ui::Color;
using lumen::ui::Rect;

constexpr Rect kBackdrop{0, 0, 640, 190};
constexpr Color kBackdropTop = 0xFF4C2A07;
constexpr Color kBackdropBottom = 0xFF68490D;

constexpr Rect kTrack{24, 112, 592, 11};
constexpr std::int32_t kBarRadius = 5;
constexpr Color kTrackColor = 0xFF60481F;
constexpr Color kFillColor = 0xFF3AC6FF;

// kSlidePositions holds this plus the track's width as a literal, so changing either means
// changing it too.
constexpr std::uint64_t kSegmentLength = 90;
constexpr std::uint64_t kMillisecondsPerPixel = 8;
// The segment enters at the left end and has fully left at the right: 592 + 90 positions.
constexpr std::uint64_t kSlidePositions = 682;

}  // namespace

Rect barFillRect(const ProgressMessage& message, std::uint64_t ticks) noexcept {
    const auto trackWidth = static_cast<std::uint64_t>(kTrack.width);
    if (message.total != 0) {
        // completed * 592 needs up to 74 bits, e.g. (2^64 - 1) * 592 / (2^64 - 1) = 592.
        __extension__ using Uint128 = unsigned __int128;
        // Capping at the total keeps the fill inside the track; 1 of 3 gives 592 / 3, cut to 197.
        const Uint128 done = std::min(message.completed, message.total);
        const auto width = static_cast<std::int32_t>(done * trackWidth / message.total);
        return {kTrack.x, kTrack.y, width, kTrack.height};
    }
    // The segment's right end before clipping: 800 ms gives m = 100, so the fill spans 10 to 100.
    const std::uint64_t m = (ticks / kMillisecondsPerPixel) % kSlidePositions;
    // Taking the maximum first keeps the unsigned subtraction from wrapping while m is below 90.
    const std::uint64_t left = std::max(m, kSegmentLength) - kSegmentLength;
    const std::uint64_t right = std::min(m, trackWidth);
    const std::uint64_t width = right > left ? right - left : 0;
    return {kTrack.x + static_cast<std::int32_t>(left), kTrack.y, static_cast<std::int32_t>(width),
            kTrack.height};
}

Canvas composeFrame(const ProgressMessage& message, std::uint64_t ticks) {
    Canvas canvas(kFrameWidth, kFrameHeight);
    canvas.fillVerticalGradient(kBackdrop, kBackdropTop, kBackdropBottom);
    canvas.fillRoundedRect(kTrack, kBarRadius, kTrackColor);
    // Drawn last, or the track would cover it.
    canvas.fillRoundedRect(barFillRect(message, ticks), kBarRadius, kFillColor);
    return canvas;
}

}  // namespace lumen::startup
