// Text layout: where the lines of a run of code points end in a box of a given width, measured
// exactly as measureText measures (the same additions in the same order, so the same bits). Uses
// only the Font's public metrics; drawing the glyphs is glyph_drawing.hpp's business.
//   paragraph.load(font, text, start, end, lineBreak, scale, spacing);
//   const detail::Line line = detail::fitLine(paragraph, text, start, n, boxWidth, wrap);
#pragma once

#include <lumen/ui/font.hpp>

#include <cstdint>
#include <vector>

namespace lumen::ui::detail {

constexpr char32_t kLineFeed = U'\n';
constexpr char32_t kSpace = U' ';

// The per-glyph terms of text[begin .. end-1], looked up once per call and shared by all wrapped
// lines of one paragraph. Neither term depends on where a line starts, only the running sums do.
// `breakAt` is the index of the line feed that ends the paragraph (or the run's count).
struct Paragraph {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t breakAt = 0;
    std::vector<int> glyphs;
    std::vector<float> advances;  // advance * scale
    std::vector<float> gaps;      // gaps[i] = kerning(glyph i, glyph i+1) * scale + letter spacing

    // Looks up the terms of text[from .. to-1] at `scale` pixels per font unit.
    void load(const Font& font, const char32_t* text, std::uint64_t from, std::uint64_t to,
              std::uint64_t lineBreak, float scale, float letterSpacing);
};

struct Line {
    std::uint64_t end;  // code points of the line, counted from its start
    float width;        // measureText of those code points
};

// Where a line of `n` code points starting at text[lineStart] (up to the line feed, all inside
// `paragraph`) ends in a box `boxWidth` pixels wide: the whole line when it fits; otherwise,
// without `wrap`, the longest prefix all of whose prefixes fit, and with `wrap` the part before
// the last space inside that prefix (or the prefix itself when it has none; at least one code
// point).
Line fitLine(const Paragraph& paragraph, const char32_t* text, std::uint64_t lineStart,
             std::uint64_t n, float boxWidth, bool wrap);

}  // namespace lumen::ui::detail
