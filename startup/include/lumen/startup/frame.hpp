// What the startup window shows: a pure function of the fonts, the current record and the time.
// No SDL, no sockets: the same call gives the same pixels in the window, the preview tool and tests.
//   Canvas frame = composeFrame(fonts.regular, fonts.bold, message, SDL_GetTicks());
#pragma once

#include <lumen/startup/progress_message.hpp>

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>

#include <cstdint>

namespace lumen::startup {

inline constexpr std::uint32_t kFrameWidth = 640;
inline constexpr std::uint32_t kFrameHeight = 190;

// The bar's filled part. With a known total: 24, 112, min(completed, total) * 592 / total, 11,
// exact for any 64-bit counts. With total 0: a 90-pixel segment sliding 1 pixel every 8 ms over
// the track, starting over every 5456 ms. A width of 0 draws nothing.
lumen::ui::Rect barFillRect(const ProgressMessage& message, std::uint64_t ticks) noexcept;

// A new 640 x 190 canvas with the frame's six layers: backdrop, title (bold), status line (the
// record's text, each byte one ISO 8859-1 character, first line only, cut to the box), bar track,
// bar fill, hint (regular). `ticks` (milliseconds) only matters while the total is 0.
lumen::ui::Canvas composeFrame(const lumen::ui::Font& regular, const lumen::ui::Font& bold,
                               const ProgressMessage& message, std::uint64_t ticks);

}  // namespace lumen::startup
