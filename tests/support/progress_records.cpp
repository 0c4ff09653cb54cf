#include "progress_records.hpp"

#include <lumen/startup/frame.hpp>
#include <lumen/startup/screen_fonts.hpp>

#include <string>

namespace lumen::testing {

std::vector<std::uint8_t> expectedFrame(const startup::ProgressMessage& message, std::uint64_t ticks,
                                        std::uint32_t scale) {
    static const startup::ScreenFonts fonts = startup::loadScreenFonts(std::string(LUMEN_BIN_DIR) + "/resources");
    return startup::composeFrame(fonts.regular, fonts.bold, message, ticks, scale).pixels();
}

}  // namespace lumen::testing
