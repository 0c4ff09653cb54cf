#include "text_layout.hpp"

#include <algorithm>
#include <cstddef>

// Section index
//   1. the terms of a paragraph and the running width of a line
//   2. fitting one line

namespace lumen::ui::detail {

// ---------------------------------------------------------------------------------------------
// 1. Paragraph terms and running widths
// ---------------------------------------------------------------------------------------------

void Paragraph::load(const Font& font, const char32_t* text, std::uint64_t from, std::uint64_t to,
                     std::uint64_t lineBreak, float scale, float letterSpacing) {
    begin = from;
    end = to;
    breakAt = lineBreak;
    const auto length = static_cast<std::size_t>(to - from);
    glyphs.resize(length);
    advances.resize(length);
    gaps.resize(length);
    for (std::size_t i = 0; i < length; ++i) {
        glyphs[i] = font.glyphIndex(text[from + i]);
        advances[i] = static_cast<float>(font.advance(glyphs[i])) * scale;
        if (i > 0) {
            gaps[i - 1] = static_cast<float>(font.kerning(glyphs[i - 1], glyphs[i])) * scale +
                          letterSpacing;
        }
    }
}

namespace {

// Running width of the first code points of a line, the same bits measureText gives for each
// prefix: measureText adds the gap after glyph i before the advance of glyph i+1, so
//   width(1) = advance(0) + 0,   width(m + 1) = advance(m) + (width(m) + gap(m - 1)).
// Carrying width(m) forward makes fitting linear instead of re-measuring every prefix.
class RunningWidth {
public:
    RunningWidth(const Paragraph& paragraph, std::uint64_t lineStart)
        : paragraph_(paragraph), offset_(static_cast<std::size_t>(lineStart - paragraph.begin)) {}

    // Extends the prefix by one code point and returns its width.
    float next() noexcept {
        const std::size_t i = offset_ + count_;
        width_ = count_ == 0 ? paragraph_.advances[i] + 0.0f
                             : paragraph_.advances[i] + (width_ + paragraph_.gaps[i - 1]);
        ++count_;
        return width_;
    }
    float width() const noexcept { return width_; }

private:
    const Paragraph& paragraph_;
    std::size_t offset_;
    std::size_t count_ = 0;
    float width_ = 0.0f;
};

// measureText of the first `count` code points of the line.
float prefixWidth(const Paragraph& paragraph, std::uint64_t lineStart, std::uint64_t count) {
    RunningWidth running(paragraph, lineStart);
    for (std::uint64_t m = 0; m < count; ++m) running.next();
    return running.width();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. Fitting
// ---------------------------------------------------------------------------------------------

// Worked example, wrap on, 'one two three': if the prefixes fit up to 'one two ' (f = 8), the
// backward search from index 7 finds the space at 7 and the line is 'one two'; if they fit only
// up to 'one two' (f = 7), the search starts at index 6, finds the space at 3 and the line is
// 'one'. The whole line is tried first: it may fit even where a shorter prefix did not, because
// kerning and letter spacing can be negative.
Line fitLine(const Paragraph& paragraph, const char32_t* text, std::uint64_t lineStart,
             std::uint64_t n, float boxWidth, bool wrap) {
    // One pass gives both the whole line's width and f, the longest prefix all of whose
    // prefixes fit (the first prefix that does not fit stops the count).
    RunningWidth running(paragraph, lineStart);
    std::uint64_t fitting = n;
    bool missed = false;
    for (std::uint64_t m = 1; m <= n; ++m) {
        if (!(running.next() <= boxWidth) && !missed) {
            fitting = m - 1;
            missed = true;
        }
    }
    const float whole = n == 0 ? 0.0f : running.width();
    if (whole <= boxWidth) return {n, whole};
    if (!missed) fitting = 0;  // n == 0 in a box of negative width: nothing fits

    std::uint64_t end = fitting;
    if (wrap) {
        std::uint64_t breakAt = fitting;  // no space found: break inside the word
        for (std::uint64_t p = fitting; p > 0; --p) {
            if (text[lineStart + p - 1] == kSpace) {
                breakAt = p - 1;
                break;
            }
        }
        end = std::max<std::uint64_t>(breakAt, 1);
    }
    return {end, end == 0 ? 0.0f : prefixWidth(paragraph, lineStart, end)};
}

}  // namespace lumen::ui::detail
