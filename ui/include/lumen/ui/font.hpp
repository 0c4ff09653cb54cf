// Font: a TrueType font file loaded whole, and the metrics text layout needs (pixel scale,
// advances, pair kerning, run widths). Only plain TrueType outlines (a `glyf` table) are taken, and
// only after every table the metrics and the rasteriser read has been checked against the file.
//   lumen::ui::Font font("resources/NotoSans-Regular.ttf"); float w = measureText(font, t, n, 21.0f, 0.0f);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include <lumen/ui/resource_file.hpp>

namespace lumen::ui {

// Shared, immutable handle to one loaded font; copies share the file's bytes and the cache of the
// glyph bitmaps drawText rasterised with it (at most about 1 MiB per font, emptied whole when full;
// it never changes a pixel). Safe to use from several threads at once, drawing included.
class Font {
public:
    // Loads the file. Throws std::runtime_error "Cannot open UI resource: " + path when the file
    // cannot be opened (as readResourceFile), and "Invalid UI font" for anything that is not a
    // sound TrueType font: larger than 64 MiB (refused unread), empty, truncated, a font
    // collection, a table outside the file or too short for what is read from it, a glyph outline
    // that runs past its slot, composite glyphs that refer back to themselves, or CFF outlines.
    explicit Font(const std::filesystem::path& path);

    // Pixels per font unit for text `pixelHeight` pixels tall from ascender to descender:
    // pixelHeight / (ascender - descender). Zero, negative or NaN heights give 0, a negative value
    // or NaN; nothing is drawn at such a scale.
    float scaleForPixelHeight(float pixelHeight) const;
    // Font units above the baseline (positive) and below it (negative), from `hhea`.
    int ascender() const;
    int descender() const;
    // The glyph for a Unicode code point; 0 (the font's "missing" glyph) when the font lacks it,
    // for values above U+10FFFF and for a damaged character map entry naming no existing glyph.
    int glyphIndex(char32_t codePoint) const;
    // Advance width in font units. Glyphs at or past the last long horizontal metric share its
    // advance; a negative glyph index is taken as glyph 0.
    int advance(int glyph) const;
    // Pair adjustment in font units between `glyph` and the glyph that follows it; 0 when the
    // font has neither a `kern` nor a `GPOS` table, or when either index names no glyph of it.
    int kerning(int glyph, int nextGlyph) const;

    // The loaded bytes and the rasteriser's view of them; defined privately by the library.
    struct Impl;

private:
    friend const Impl& fontImpl(const Font& font) noexcept;
    std::shared_ptr<Impl> impl_;
};

// Width in pixels of code points text[0 .. count-1] at `pixelHeight`, with `letterSpacing` extra
// pixels between neighbouring glyphs (not after the last): the sum of advances and kerning, not
// the extent of drawn pixels. 0 for an empty run. Any float input is safe; non-finite or
// non-positive heights give a correspondingly meaningless (but harmless) number.
float measureText(const Font& font, const char32_t* text, std::uint64_t count, float pixelHeight,
                  float letterSpacing);

}  // namespace lumen::ui
