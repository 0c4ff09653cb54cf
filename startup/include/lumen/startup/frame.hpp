// What the startup window shows: a pure function of the fonts, the current record and the time.
// No SDL, no sockets: the same call gives the same pixels in the window, the preview tool and tests.
//   Canvas frame = composeFrame(fonts.regular, fonts.bold, message, SDL_GetTicks());
//   Canvas sharp = composeFrame(fonts.regular, fonts.bold, message, SDL_GetTicks(), 2);  // 1280 x 380
#pragma once

#include <lumen/startup/progress_message.hpp>

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>

#include <cstdint>

namespace lumen::startup {

inline constexpr std::uint32_t kFrameWidth = 640;
inline constexpr std::uint32_t kFrameHeight = 190;
// The frame is drawn for screens of 1 to kMaxFrameScale physical pixels per logical pixel; a
// scale outside that range is taken as the nearest end.
inline constexpr std::uint32_t kMaxFrameScale = 8;

// The bar's filled part at `scale` k. With a known total: 24k, 112k,
// min(completed, total) * 592k / total, 11k, exact for any 64-bit counts (so a scaled bar is as
// precise as its pixels, not the 1x width doubled). With total 0: a 90-pixel segment sliding 1
// pixel every 8 ms over the track, starting over every 5456 ms; at scale k its 1x offset and
// width times k, so that it moves in the same steps at every scale. A width of 0 draws nothing.
lumen::ui::Rect barFillRect(const ProgressMessage& message, std::uint64_t ticks, std::uint32_t scale = 1) noexcept;

// A new 640k x 190k canvas for `scale` k with the frame's six layers: backdrop, title (bold),
// status line (the record's text, each byte one ISO 8859-1 character, first line only, cut to
// the box), bar track, bar fill, hint (regular). Every box, radius and font size is k times the
// 1x one, and text is laid out at that size (sharp, not an enlarged picture). `ticks`
// (milliseconds) only matters while the total is 0.
lumen::ui::Canvas composeFrame(const lumen::ui::Font& regular, const lumen::ui::Font& bold,
                               const ProgressMessage& message, std::uint64_t ticks, std::uint32_t scale = 1);

}  // namespace lumen::startup
