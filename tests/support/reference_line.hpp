// drawLine as the plain loop does it, square by square: the reference that the canvas's bounded
// line drawing must match byte for byte. Only for lines short enough to loop over.
#pragma once

#include <lumen/ui/canvas.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace lumen::testing {

// n + 1 squares, k = 0 .. n, with n = max(|dx|, |dy|).
inline void referenceLine(lumen::ui::Canvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                          std::int32_t y1, lumen::ui::Color color, std::int32_t thickness) {
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const std::int64_t n = std::max(std::llabs(dx), std::llabs(dy));
    if (n == 0) {
        canvas.fillRect({x0, y0, thickness, thickness}, color);
        return;
    }
    for (std::int64_t k = 0; k <= n; ++k) {
        canvas.fillRect({static_cast<std::int32_t>(x0 + k * dx / n), static_cast<std::int32_t>(y0 + k * dy / n),
                         thickness, thickness},
                        color);
    }
}

}  // namespace lumen::testing
