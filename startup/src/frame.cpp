/*
 * Draws the whole start-up window into a new canvas from one progress record, a tick count and a
 * scale. Layout constants are in 1x pixels and are multiplied by the scale just before drawing, so
 * the proportions are the same at each scale. The layers go down in order: backdrop, title,
 * status, track, fill, hint. The fill's rectangle is computed apart from the drawing, and nothing
 * is kept between calls.
 */
#include <lumen/startup/frame.hpp>
#include <lumen/startup/frame_layout.hpp>

#include <lumen/ui/text.hpp>

#include <algorithm>
#include <array>

namespace lumen::startup {

namespace {

using lumen::ui::Canvas;
using lumen::ui::Color;
using lumen::ui::Rect;

constexpr Rect kBackdrop{0, 0, 640, 190};
constexpr Color kBackdropTop = 0xFF4C2A07;
constexpr Color kBackdropBottom = 0xFF68490D;

struct TextLayer {
    Rect box;
    float pixelHeight;
    Color color;
};
constexpr TextLayer kTitle{kTitleBox, 27.0f, 0xFFFFFAF5};
constexpr TextLayer kStatus{kStatusBox, 21.0f, 0xFFE2CFB1};
constexpr TextLayer kHint{kHintBox, 17.0f, 0xFFE2CFB1};
constexpr char32_t kTitleText[] = U"LUMEN WAYFARERS: REMASTERED";
constexpr char32_t kHintCodePoints[] = U"Please wait...";
// Compares lengths only, terminator included: a rewording of equal length passes, so both texts
// have to be changed together.
static_assert(sizeof kHintCodePoints / sizeof kHintCodePoints[0] == sizeof kHintText, "one hint");

constexpr Rect kTrack = kTrackBox;
constexpr std::int32_t kBarRadius = 5;
constexpr Color kTrackColor = 0xFF60481F;
constexpr Color kFillColor = 0xFF3AC6FF;

constexpr std::uint64_t kSegmentLength = 90;
constexpr std::uint64_t kMillisecondsPerPixel = 8;
// The segment enters at the left end and has fully left at the right: 592 + 90 positions.
constexpr std::uint64_t kSlidePositions = 682;

std::int32_t scaled(std::int32_t value, std::uint32_t scale) noexcept {
    return value * static_cast<std::int32_t>(scale);
}

Rect scaled(const Rect& r, std::uint32_t scale) noexcept {
    return {scaled(r.x, scale), scaled(r.y, scale), scaled(r.width, scale), scaled(r.height, scale)};
}

// A scale of 0 becomes 1, so no rectangle or canvas collapses to nothing; clamping twice changes
// nothing.
std::uint32_t clampScale(std::uint32_t scale) noexcept { return std::clamp<std::uint32_t>(scale, 1, kMaxFrameScale); }

template <std::size_t N>
constexpr std::uint64_t length(const char32_t (&)[N]) noexcept {
    return N - 1;  // without the terminator
}

void drawLayer(Canvas& canvas, const lumen::ui::Font& font, const TextLayer& layer, std::uint32_t scale,
               const char32_t* text, std::uint64_t count) {
    // Whole heights times a small whole scale are exact in a float: 27 at 1x stays 27.
    const float pixelHeight = layer.pixelHeight * static_cast<float>(scale);
    lumen::ui::drawText(canvas, font, text, count, scaled(layer.box, scale), pixelHeight, 0.0f, layer.color,
                        lumen::ui::kOneLine, lumen::ui::kAlignLeft);
}

}  // namespace

Rect barFillRect(const ProgressMessage& message, std::uint64_t ticks, std::uint32_t scale) noexcept {
    scale = clampScale(scale);
    const Rect track = scaled(kTrack, scale);
    const auto trackWidth = static_cast<std::uint64_t>(kTrack.width);
    if (message.total != 0) {
        // completed * 592k needs up to 77 bits, e.g. (2^64 - 1) * 4736 / (2^64 - 1) = 4736.
        __extension__ using Uint128 = unsigned __int128;
        // A record that claims more than its total fills the track and never passes it. The
        // division rounds down: 1 of 3 at 1x gives 592 / 3 = 197 pixels.
        const Uint128 done = std::min(message.completed, message.total);
        const auto width = static_cast<std::int32_t>(done * static_cast<Uint128>(track.width) / message.total);
        return {track.x, track.y, width, track.height};
    }
    // With no total, m is the segment's leading edge, one step every 8 ms, starting over after 682
    // * 8 = 5456 ms. At 800 ms m is 100: left 10, right 100, width 90. At m = 40 the segment is
    // still entering, 0 to 40; at m = 650 it is leaving, 560 to 592.
    const std::uint64_t m = (ticks / kMillisecondsPerPixel) % kSlidePositions;
    // Taking the maximum first keeps the unsigned subtraction from wrapping while m is below 90.
    const std::uint64_t left = std::max(m, kSegmentLength) - kSegmentLength;
    const std::uint64_t right = std::min(m, trackWidth);
    const std::uint64_t width = right > left ? right - left : 0;
    // Scaled only now, so the segment is at the same relative place at every scale; at 2x it moves
    // two pixels a step.
    return {track.x + scaled(static_cast<std::int32_t>(left), scale), track.y,
            scaled(static_cast<std::int32_t>(width), scale), track.height};
}

Canvas composeFrame(const lumen::ui::Font& regular, const lumen::ui::Font& bold, const ProgressMessage& message,
                    std::uint64_t ticks, std::uint32_t scale) {
    scale = clampScale(scale);
    // Each byte is the code point of the same value (ISO 8859-1); nothing is decoded as UTF-8,
    // and a zero byte inside the length is a character like any other.
    std::array<char32_t, kMaxTextLength> status{};
    // The length comes from the record, so it is capped before the copy to stay inside the array.
    const std::uint32_t statusLength = std::min(message.textLength, kMaxTextLength);
    std::copy_n(message.text, statusLength, status.begin());

    Canvas canvas(kFrameWidth * scale, kFrameHeight * scale);
    canvas.fillVerticalGradient(scaled(kBackdrop, scale), kBackdropTop, kBackdropBottom);
    drawLayer(canvas, bold, kTitle, scale, kTitleText, length(kTitleText));
    drawLayer(canvas, regular, kStatus, scale, status.data(), statusLength);
    const std::int32_t radius = scaled(kBarRadius, scale);
    canvas.fillRoundedRect(scaled(kTrack, scale), radius, kTrackColor);
    canvas.fillRoundedRect(barFillRect(message, ticks, scale), radius, kFillColor);
    drawLayer(canvas, regular, kHint, scale, kHintCodePoints, length(kHintCodePoints));
    return canvas;
}

}  // namespace lumen::startup
