// The input language of lumen-progress, one line at a time, as the progress dialogs that shell
// scripts already drive speak it: a number sets the percentage ("50" and "50%"; above 100 fills the
// bar), a line starting with '#' sets the status text (Pango markup, read as those dialogs read it),
// and anything else is ignored. Also splits raw input into bounded lines.
//   ProgressScript s(false, ""); s.apply("# Loading <b>maps</b>"); s.apply("40");   // 40 of 100
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumen::progress {

// How a status text is read. Read: as Pango markup, the way the other dialogs read theirs (tags
// dropped, entities decoded; text that is not well-formed markup shown as it stands). Plain: as it
// stands, tags and entities included (--no-markup).
enum class Markup : bool { Read, Plain };

struct ScriptLine {
    enum class Kind { Percentage, Text, Ignored };
    Kind kind = Kind::Ignored;
    std::uint64_t percentage = 0;  // Percentage: 0-100, any fraction dropped ("42.9" gives 42)
    std::string text;              // Text: what the UTF-8 after '#' shows (statusText)
};

// "42", " 7 ", "42.5" and "50%" are percentages; "101" and "250.5" are 100 (a full bar);
// "-1", "1e2", "5.", "" are ignored. Blanks (space, tab, carriage return) around a number are
// allowed, and so is a byte-order mark (U+FEFF) at the very start of the line. "# Step 1\nof 3"
// (a backslash and an 'n', as shell scripts write a line break) shows "Step 1": the status line
// has one line.
ScriptLine parseScriptLine(std::string_view line, Markup markup = Markup::Read);

// The status text that a '#' line with `text` after the '#' shows: up to a literal "\n" (or a line
// feed, which in the input would have ended the line), without blanks at either end.
// "Line1\nLine2" gives "Line1", " Installing " gives "Installing". Markup is read over the whole
// text before it is cut, as the other dialogs turn each "\n" into a line feed before they read it:
// "<b>Step 1\nof 3</b>" gives "Step 1", and "<b>Step 1\nof 3" (not well formed) "<b>Step 1".
std::string statusText(std::string_view text, Markup markup = Markup::Read);

// The state the window shows, changed line by line.
class ProgressScript {
public:
    // pulsate: the total stays unknown (0) until the first percentage arrives.
    // initialText: the first status text, read as the text of a '#' line (statusText), so that
    // --text 'Step 1\nof 3' shows what the line '# Step 1\nof 3' shows.
    // initialPercentage: where the bar starts (0-100).
    // markup: how this text and those of the '#' lines are read.
    ProgressScript(bool pulsate, std::string_view initialText, std::uint64_t initialPercentage = 0,
                   Markup markup = Markup::Read);

    // Applies one input line; true when it changed what the window must show.
    bool apply(std::string_view line);

    std::uint64_t completed() const noexcept { return completed_; }
    std::uint64_t total() const noexcept { return total_; }   // 100, or 0 while pulsating
    const std::string& text() const noexcept { return text_; }
    bool complete() const noexcept { return total_ != 0 && completed_ >= total_; }

private:
    std::uint64_t completed_ = 0;
    std::uint64_t total_ = 100;
    std::string text_;
    Markup markup_;
};

// Cuts a byte stream into lines at '\n'. A line longer than the limit keeps its first
// `maxLineBytes` bytes and is marked truncated; the rest of it is dropped.
class LineBuffer {
public:
    struct Line {
        std::string text;  // without the line feed
        bool truncated = false;
    };

    explicit LineBuffer(std::size_t maxLineBytes = 4096) : maxLineBytes_(maxLineBytes) {}

    // The lines completed by `bytes`, in order.
    std::vector<Line> append(std::string_view bytes);
    // At the end of the input: the last line if it had no line feed.
    std::vector<Line> finish();

private:
    std::size_t maxLineBytes_;
    Line current_;
    bool started_ = false;  // `current_` holds at least one byte of a line
};

}  // namespace lumen::progress
