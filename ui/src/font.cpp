#include <lumen/ui/font.hpp>

#include "font_impl.hpp"
#include "font_tables.hpp"
#include "resource_file.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace lumen::ui {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr std::uint64_t kMaxFontBytes = std::uint64_t{64} << 20;

int readS16(const std::uint8_t* p) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((p[0] << 8) | p[1]));
}

// stb's `kern` lookup packs the pair as glyph1 << 16 in a signed int, which overflows for glyph
// indices from 32768 on, and reads each pair of the table the same way, which overflows for any
// pair whose left glyph is 32768 or more, whatever glyphs are asked for. This is the same binary
// search over the first (horizontal, format 0) subtable in unsigned arithmetic, used for every
// lookup that stb would answer from `kern` (it does so only when the font has no GPOS table).
int kernTablePair(const stbtt_fontinfo& info, int glyph, int nextGlyph) noexcept {
    const std::uint8_t* kern = info.data + info.kern;
    const auto u16 = [](const std::uint8_t* p) { return static_cast<std::uint32_t>((p[0] << 8) | p[1]); };
    if (u16(kern + 2) < 1 || u16(kern + 8) != 1) return 0;
    const std::uint32_t needle =
        (static_cast<std::uint32_t>(glyph) << 16) | static_cast<std::uint32_t>(nextGlyph);
    std::int64_t low = 0;
    std::int64_t high = std::int64_t{u16(kern + 10)} - 1;
    while (low <= high) {
        const std::int64_t middle = (low + high) >> 1;
        const std::uint8_t* pair = kern + 18 + middle * 6;
        const std::uint32_t straw = (u16(pair) << 16) | u16(pair + 2);
        if (needle < straw) {
            high = middle - 1;
        } else if (needle > straw) {
            low = middle + 1;
        } else {
            return readS16(pair + 4);
        }
    }
    return 0;
}

}  // namespace

const Font::Impl& fontImpl(const Font& font) noexcept { return *font.impl_; }

Font::Font(const std::filesystem::path& path) : impl_(std::make_shared<Impl>()) {
    Impl& impl = *impl_;
    // No real font comes near this size (the largest in common use, with thousands of CJK
    // glyphs, are about 20 MiB); anything larger is refused unread.
    std::optional<std::vector<std::uint8_t>> bytes = detail::ResourceFile(path).readAll(kMaxFontBytes);
    if (!bytes) throw std::runtime_error("Invalid UI font");
    impl.bytes = std::move(*bytes);
    const std::uint8_t* data = impl.bytes.data();
    const std::size_t size = impl.bytes.size();
    // stb reads up to 16 bytes to tell a font from a collection, and then trusts the directory:
    // both are checked first, by the guard (which takes no collection) before stb reads any of
    // it. Only a font at offset 0 is taken.
    if (size < 16 || !detail::fontTablesAreSound(data, size) || stbtt_GetFontOffsetForIndex(data, 0) != 0 ||
        stbtt_InitFont(&impl.info, data, 0) == 0) {
        throw std::runtime_error("Invalid UI font");
    }
    const std::uint8_t* hhea = data + impl.info.hhea;
    impl.ascender = readS16(hhea + 4);
    impl.descender = readS16(hhea + 6);
    impl.numGlyphs = impl.info.numGlyphs;
    impl.hasKerning = impl.info.kern != 0 || impl.info.gpos != 0;
}

float Font::scaleForPixelHeight(float pixelHeight) const {
    return pixelHeight / static_cast<float>(impl_->ascender - impl_->descender);
}

int Font::ascender() const { return impl_->ascender; }

int Font::descender() const { return impl_->descender; }

int Font::glyphIndex(char32_t codePoint) const {
    if (codePoint > kLastCodePoint) return 0;
    const int glyph = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(codePoint));
    // A damaged map can name glyphs the font does not have (or, through 32-bit arithmetic,
    // negative ones): draw the missing glyph instead.
    return glyph >= 0 && glyph < impl_->numGlyphs ? glyph : 0;
}

int Font::advance(int glyph) const {
    int width = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, glyph < 0 ? 0 : glyph, &width, nullptr);
    return width;
}

int Font::kerning(int glyph, int nextGlyph) const {
    if (!impl_->hasKerning) return 0;
    if (glyph < 0 || glyph >= impl_->numGlyphs || nextGlyph < 0 || nextGlyph >= impl_->numGlyphs) {
        return 0;
    }
    if (impl_->info.gpos == 0) return kernTablePair(impl_->info, glyph, nextGlyph);
    return stbtt_GetGlyphKernAdvance(&impl_->info, glyph, nextGlyph);
}

float measureText(const Font& font, const char32_t* text, std::uint64_t count, float pixelHeight,
                  float letterSpacing) {
    if (count == 0) return 0.0f;
    const float scale = font.scaleForPixelHeight(pixelHeight);
    // One addition per step, in this grouping, so that every caller (fitting, centring, the pen
    // of drawText) reproduces the same bits.
    float width = 0.0f;
    int glyph = font.glyphIndex(text[0]);
    for (std::uint64_t i = 0; i < count; ++i) {
        width = static_cast<float>(font.advance(glyph)) * scale + width;
        if (i + 1 < count) {
            const int next = font.glyphIndex(text[i + 1]);
            width = width + (static_cast<float>(font.kerning(glyph, next)) * scale + letterSpacing);
            glyph = next;
        }
    }
    return width;
}

}  // namespace lumen::ui
