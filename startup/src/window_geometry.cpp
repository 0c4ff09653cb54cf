#include <lumen/startup/window_geometry.hpp>

#include <lumen/startup/frame.hpp>

#include <algorithm>
#include <cmath>

namespace lumen::startup {

namespace {

// The scale as a double from 1 to kMaxFrameScale; anything else (below 1, NaN) is 1.
double usableScale(float scale) noexcept {
    const double s = static_cast<double>(scale);
    if (!(s > 1.0)) return 1.0;
    return std::fmin(s, static_cast<double>(kMaxFrameScale));
}

std::int32_t roundHalfUp(double value) noexcept { return static_cast<std::int32_t>(std::floor(value + 0.5)); }

}  // namespace

std::uint32_t frameScaleFor(float scale) noexcept { return static_cast<std::uint32_t>(std::ceil(usableScale(scale))); }

WindowSize windowSizeFor(float scale) noexcept {
    const double s = usableScale(scale);
    return {roundHalfUp(kFrameWidth * s), roundHalfUp(kFrameHeight * s)};
}

float fittedScale(double declared, std::int32_t usableWidth, std::int32_t usableHeight) noexcept {
    // Dividing by the frame's size is exact wherever the quotient is representable (1280 / 640),
    // so a screen that fits a whole scale exactly gets that scale, not one a rounding above it
    // whose frame would be drawn at the next whole scale.
    const double fits = std::min(static_cast<double>(usableWidth) / kFrameWidth,
                                 static_cast<double>(usableHeight) / kFrameHeight);
    return static_cast<float>(std::max(1.0, std::min(usableScale(static_cast<float>(declared)), fits)));
}

ScreenRect placeWithin(const ScreenRect& window, WindowSize size, const ScreenRect& area) noexcept {
    // In 64 bits: positions and sizes come from the display system and may be anything.
    auto place = [](std::int64_t start, std::int64_t length, std::int64_t wanted, std::int64_t areaStart,
                    std::int64_t areaLength) {
        const std::int64_t centre = start + length / 2;
        std::int64_t placed = centre - wanted / 2;
        placed = std::min(placed, areaStart + areaLength - wanted);
        placed = std::max(placed, areaStart);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(placed, INT32_MIN, INT32_MAX));
    };
    return {place(window.x, window.width, size.width, area.x, area.width),
            place(window.y, window.height, size.height, area.y, area.height), size.width, size.height};
}

}  // namespace lumen::startup
