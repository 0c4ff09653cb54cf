// Glyph drawing: one glyph of a Font composited onto a canvas in one colour, clipped once to a
// box, from the font's cache of rasterised bitmaps (rasterised with stb_truetype, and kept, when
// missing). Besides font.cpp, the only code that sees Font::Impl; the text layout never does.
//   const detail::GlyphPen pen(font, scale, color, canvas, clip); pen.draw(glyph, penX, baseline);
#pragma once

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>

#include "clip.hpp"

#include <cstdint>

namespace lumen::ui::detail {

// Glyph coordinates are 16-bit font units, so at this scale they stay near 2^28 pixels and stb's
// float-to-int conversions of the bitmap box cannot overflow. No legible text comes close.
constexpr float kMaxGlyphScale = 8192.0f;

class GlyphPen {
public:
    // A pen for `font` at `scale` pixels per font unit in `color` (its alpha scales the coverage),
    // drawing onto the pixels of `canvas` inside `clip`, which must lie on the canvas. Keeps
    // references to `font` and `canvas`. Call draw only with a scale above 0 and at most
    // kMaxGlyphScale: stb gives no bitmap at 0 and would flip the glyph below it.
    GlyphPen(const Font& font, float scale, Color color, Canvas& canvas, Clip clip) noexcept;

    // Draws `glyph` with its origin at pen x `penX` and `baseline`, compositing the part of its
    // bitmap that lies inside the clip. The bitmap comes from the font's cache when this glyph was
    // drawn before at the same scale and shift, and is rasterised (and kept) otherwise. A glyph
    // wholly outside the clip, wider or taller than 8192 pixels, or whose memory cannot be had
    // draws nothing.
    void draw(int glyph, float penX, std::int64_t baseline) const;

private:
    const Font::Impl& font_;
    float scale_;
    Color color_;
    Canvas& canvas_;
    Clip clip_;
};

}  // namespace lumen::ui::detail
