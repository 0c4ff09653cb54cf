// A font file of any bytes: either "Invalid UI font" or a font whose every metric, kerning pair
// and glyph can be asked for and drawn without a read outside the file's bytes.
#include "fuzz_support.hpp"

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>
#include <lumen/ui/text.hpp>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void exercise(const lumen::ui::Font& font, const std::uint8_t* data, std::size_t size) {
    // Code points a window draws, the ends of each plane, beyond Unicode, and a few taken from the
    // file itself (so that the fuzzer can steer them into the character map's ranges).
    std::vector<char32_t> text = {U'A', U' ', U'\n', U'W', 0x00E9, 0x0000, 0xFFFF, 0x10000, 0x10FFFF, 0x110000,
                                  0xFFFFFFFF};
    for (std::size_t i = 0; i + 4 <= size && text.size() < 24; i += size / 8 + 4) {
        text.push_back(static_cast<char32_t>(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16)));
    }
    std::vector<int> glyphs;
    for (const char32_t c : text) {
        const int glyph = font.glyphIndex(c);
        check(glyph >= 0);
        glyphs.push_back(glyph);
    }
    for (const int extra : {-1, 0, 1, 2, 3, 0xFFFE, 0xFFFF, 0x10000}) glyphs.push_back(extra);
    for (const int glyph : glyphs) {
        (void)font.advance(glyph);
        for (const int next : glyphs) (void)font.kerning(glyph, next);
    }
    (void)font.scaleForPixelHeight(21.0f);
    (void)lumen::ui::measureText(font, text.data(), text.size(), 21.0f, 1.0f);

    // Rasterise every glyph at a few sizes, through the same call the window makes.
    lumen::ui::Canvas canvas(96, 48);
    for (const float height : {5.0f, 21.0f, 60.0f}) {
        for (const char32_t c : text) {
            (void)lumen::ui::drawText(canvas, font, &c, 1, {0, 0, 96, 48}, height, 0.0f, 0xFFFFFFFF,
                                      lumen::ui::kOneLine, lumen::ui::kAlignLeft);
        }
        (void)lumen::ui::drawText(canvas, font, text.data(), text.size(), {-3, 2, 90, 46}, height, -0.5f,
                                  0x80FF8040, lumen::ui::kWrapLines, lumen::ui::kCentreLines);
    }
    // At a size not drawn yet, once rasterised and once from the font's cache: the same pixels.
    lumen::ui::Canvas first(96, 48);
    lumen::ui::Canvas again(96, 48);
    for (lumen::ui::Canvas* target : {&first, &again}) {
        (void)lumen::ui::drawText(*target, font, text.data(), text.size(), {0, 0, 96, 48}, 13.5f, 0.25f,
                                  0xFFFFFFFF, lumen::ui::kWrapLines, lumen::ui::kAlignLeft);
    }
    check(first.pixels() == again.pixels());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static lumen::fuzz::MemoryFile file;
    file.assign(data, size);
    try {
        const lumen::ui::Font font(file.path());
        exercise(font, data, size);
    } catch (const std::runtime_error& error) {
        check(std::string(error.what()) == "Invalid UI font");
    }
    return 0;
}
