/*
 * Turns a progress record and a box in frame coordinates into values for assistive technology:
 * UTF-8 status text, a percentage, and extents scaled to the window's size.
 */
#include <lumen/startup/accessible_view.hpp>

#include <lumen/startup/frame.hpp>

#include <algorithm>
#include <cmath>

namespace lumen::startup {

std::string accessibleStatusText(const ProgressMessage& message) {
    const std::uint32_t length = std::min(message.textLength, kMaxTextLength);
    std::string text;
    // Each input byte yields at most two output bytes, so the string never regrows.
    text.reserve(length * 2);
    for (std::uint32_t i = 0; i < length; ++i) {
        const unsigned char byte = message.text[i];
        if (byte == '\n') break;
        if (byte == 0) continue;
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            // Bytes from 0x80 up are read as Latin-1 and become two UTF-8 bytes: 0xE9 gives 0xC3
            // 0xA9.
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

double progressPercent(const ProgressMessage& message) noexcept {
    if (message.total == 0) return 0.0;
    // Capped so that a count past the total still gives 100.
    const std::uint64_t done = std::min(message.completed, message.total);
    return 100.0 * static_cast<double>(done) / static_cast<double>(message.total);
}

lumen::ui::Rect windowExtents(const lumen::ui::Rect& box, int width, int height) noexcept {
    const double sx = static_cast<double>(width) / kFrameWidth;
    const double sy = static_cast<double>(height) / kFrameHeight;
    const auto edge = [](std::int32_t value, double scale) {
        return static_cast<std::int32_t>(std::lround(value * scale));
    };
    const std::int32_t left = edge(box.x, sx);
    const std::int32_t top = edge(box.y, sy);
    // Sizes are differences of rounded edges, so adjoining boxes still meet: at scale 1.5, x 1 and
    // width 1 give edges 2 and 3, width 1.
    return {left, top, edge(box.x + box.width, sx) - left, edge(box.y + box.height, sy) - top};
}

}  // namespace lumen::startup
