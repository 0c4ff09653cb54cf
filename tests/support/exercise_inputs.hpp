// Drives a loaded font or image through everything the window can do with it, so that a damaged
// file reaches every reader of the library: shared by the fuzz regression tests and the decoder
// run under valgrind (tests/memcheck/decode_driver.cpp).
//   lumen::testing::exerciseFont(lumen::ui::Font(path));
#pragma once

#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>
#include <lumen/ui/image.hpp>
#include <lumen/ui/text.hpp>

#include <vector>

namespace lumen::testing {

// Every metric and every glyph the font can be asked for, drawn through the window's own call.
inline void exerciseFont(const lumen::ui::Font& font) {
    std::vector<char32_t> text;
    for (char32_t c = 0; c < 0x180; ++c) text.push_back(c);
    for (int glyph = 0; glyph < 64; ++glyph) {
        for (int next = 0; next < 64; ++next) (void)font.kerning(glyph, next);
        for (const int high : {0x7FFF, 0x8000, 0xFFFF}) {
            (void)font.kerning(glyph, high);
            (void)font.kerning(high, glyph);
        }
    }
    lumen::ui::Canvas canvas(200, 80);
    (void)lumen::ui::drawText(canvas, font, text.data(), text.size(), {0, 0, 200, 80}, 21.0f, 0.0f, 0xFFFFFFFF,
                              true, false);
}

// The image drawn stretched, covering, and partly outside the canvas.
inline void exerciseImage(const lumen::ui::Image& image) {
    lumen::ui::Canvas canvas(40, 30);
    lumen::ui::drawImage(canvas, image, {-3, 2, 45, 20}, false, 200);
    lumen::ui::drawImage(canvas, image, {5, -7, 17, 40}, true, 255);
}

}  // namespace lumen::testing
