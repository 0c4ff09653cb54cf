// The private inside of a Font, shared by the metrics (font.cpp) and the glyph drawing
// (glyph_drawing.cpp): the file's bytes, stb_truetype's record pointing into them and the cache of
// rasterised glyphs. Kept out of the public headers so that no user of the library sees stb's types.
#pragma once

#include <lumen/ui/font.hpp>

#include "glyph_cache.hpp"

#include <stb/stb_truetype.h>

#include <cstdint>
#include <vector>

namespace lumen::ui {

struct Font::Impl {
    Impl() = default;
    // `info` points into `bytes`: the pair never moves once built.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::vector<std::uint8_t> bytes;  // the whole file, never resized after `info` is set up
    stbtt_fontinfo info{};            // stb's view of `bytes`; owns nothing
    int ascender = 0;                 // hhea, font units
    int descender = 0;
    int numGlyphs = 0;                // glyph count as the rasteriser sees it (maxp)
    bool hasKerning = false;          // a `kern` or `GPOS` table is present
    // Bitmaps glyph_drawing.cpp rasterised with this font. Mutable: every Font, copies and const
    // ones alike, draws through it, and what it holds never changes a result, only how fast it comes.
    mutable detail::GlyphCache glyphs;
};

// The Impl behind a Font; valid as long as `font` (or a copy) lives.
const Font::Impl& fontImpl(const Font& font) noexcept;

}  // namespace lumen::ui
