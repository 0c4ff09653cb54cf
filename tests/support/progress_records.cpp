/*
 * Draws the picture a window is expected to show by calling composeFrame itself; the bytes-only
 * form takes its pixels from the picture form at scale 1.
 */
#include "progress_records.hpp"

#include <lumen/startup/frame.hpp>
#include <lumen/startup/screen_fonts.hpp>

#include <string>
#include <utility>

namespace lumen::testing {

std::vector<std::uint8_t> expectedFrame(const startup::ProgressMessage& message, std::uint64_t ticks) {
    return expectedPicture(message, 1, ticks).pixels;
}

lumen::ui::Image expectedPicture(const startup::ProgressMessage& message, std::uint32_t scale, std::uint64_t ticks) {
    // Loaded on the first call only; later calls share the fonts.
    static const startup::ScreenFonts fonts = startup::loadScreenFonts(std::string(LUMEN_BIN_DIR) + "/resources");
    lumen::ui::Canvas canvas = startup::composeFrame(fonts.regular, fonts.bold, message, ticks, scale);
    return {canvas.width(), canvas.height(), std::move(canvas.pixels())};
}

}  // namespace lumen::testing
