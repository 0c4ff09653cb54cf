// Text drawing: lays a run of code points out in a box (line feeds, optional wrapping at spaces,
// optional centring) and draws it anti-aliased in one colour, every pixel clipped to the box.
// No shaping, no bidirectional text. Each glyph is rasterised once per font, size and subpixel
// position and then drawn from the font's bounded cache (Font), with the same pixels.
//   lumen::ui::drawText(canvas, font, text, n, {24, 66, 592, 30}, 21.0f, 0.0f, 0xFFE2CFB1, kOneLine, kAlignLeft);
#pragma once

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>

#include <cstdint>

namespace lumen::ui {

// drawText's last two arguments by name, so that a call reads as what it draws:
// drawText(..., kOneLine, kAlignLeft) rather than drawText(..., false, false).
inline constexpr bool kOneLine = false;   // `wrap` off: the first line only, cut to the box
inline constexpr bool kWrapLines = true;  // `wrap` on: lines broken at spaces to fit the box
inline constexpr bool kAlignLeft = false;   // `center` off: each line starts at box.x
inline constexpr bool kCentreLines = true;  // `center` on: each line centred in the box

// Draws text[0 .. count-1] into `box` (pixels, origin top left) at `pixelHeight` pixels with
// `letterSpacing` extra pixels between neighbouring glyphs, composited in `color` (its alpha scales
// the glyph coverage). Lines are ceil(1.35 * pixelHeight) pixels apart; the first baseline sits the
// scaled ascender below box.y.
//   - Without `wrap` only the first line (up to the first line feed) is drawn, cut after the last
//     code point that fits the box width.
//   - With `wrap` a line too wide for the box breaks at the last space inside the fitting part (or
//     inside the word when there is none; at least one code point per line), spaces and line
//     feeds after a break are skipped, and lines go on while the next one's top plus pixelHeight
//     stays within the box.
//   - With `center` each line is centred on its measured width (the offset may be negative).
// Returns the height the lines took (lines handled x line height), 0 when count is 0 or the box is
// lower than pixelHeight. Never fails: every glyph pixel outside the box or the canvas is dropped;
// a height that gives no positive finite scale draws nothing, and a glyph whose bitmap would be
// wider or taller than 8192 pixels is skipped. Sums of coordinates are taken in 64 bits; a result
// beyond 32 bits is clamped.
std::int32_t drawText(Canvas& canvas, const Font& font, const char32_t* text, std::uint64_t count,
                      Rect box, float pixelHeight, float letterSpacing, Color color, bool wrap,
                      bool center);

}  // namespace lumen::ui
