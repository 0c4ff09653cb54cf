#include <lumen/startup/display_scale.hpp>

#include <lumen/startup/frame.hpp>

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

}  // namespace lumen::startup
