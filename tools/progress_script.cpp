#include "progress_script.hpp"

#include "markup_text.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace lumen::progress {

namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, optionally followed by '.' and digits, optionally followed by '%'; nothing more. The
// value is the whole part, and anything above 100 is 100.
bool parsePercentage(std::string_view s, std::uint64_t& value) {
    std::size_t i = 0;
    std::uint64_t whole = 0;
    while (i < s.size() && isDigit(s[i])) {
        whole = std::min<std::uint64_t>(whole * 10 + static_cast<std::uint64_t>(s[i] - '0'), 101);
        ++i;
    }
    if (i == 0) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t fractionStart = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        if (i == fractionStart) return false;  // "5." is not a number we take
    }
    if (i < s.size() && s[i] == '%') ++i;
    if (i != s.size()) return false;
    value = std::min<std::uint64_t>(whole, 100);
    return true;
}

}  // namespace

std::string statusText(std::string_view text, Markup markup) {
    if (markup == Markup::Read) {
        // The other dialogs make each "\n" a line feed and then read the markup: the markup is read
        // whole, and the cut falls inside it. A "\n" spelled with a reference (&#92;n) is decoded
        // after that and stays a backslash and an n.
        std::string lineFeeds;
        lineFeeds.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.substr(i).starts_with("\\n")) {
                lineFeeds += '\n';
                ++i;
            } else {
                lineFeeds += text[i];
            }
        }
        if (const std::optional<std::string> plain = plainTextOfMarkup(lineFeeds)) {
            return std::string(trim(std::string_view(*plain).substr(0, plain->find('\n'))));
        }
    }
    // In the input a line feed ends the line; --text can hold one, and it ends the text the same.
    const std::size_t end = std::min(text.find("\\n"), text.find('\n'));
    return std::string(trim(text.substr(0, end)));
}

ScriptLine parseScriptLine(std::string_view line, Markup markup) {
    ScriptLine result;
    // A script's input file saved with a byte-order mark starts its first line with one, and
    // "cat" of such files starts a line with each: the line is read as if it were not there.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    const std::string_view trimmed = trim(line);
    if (!trimmed.empty() && trimmed.front() == '#') {
        result.kind = ScriptLine::Kind::Text;
        result.text = statusText(trimmed.substr(1), markup);
        return result;
    }
    if (parsePercentage(trimmed, result.percentage)) result.kind = ScriptLine::Kind::Percentage;
    return result;
}

ProgressScript::ProgressScript(bool pulsate, std::string_view initialText, std::uint64_t initialPercentage,
                               Markup markup)
    : completed_(std::min<std::uint64_t>(initialPercentage, 100)), total_(pulsate ? 0 : 100),
      text_(statusText(initialText, markup)), markup_(markup) {}

bool ProgressScript::apply(std::string_view line) {
    ScriptLine parsed = parseScriptLine(line, markup_);
    switch (parsed.kind) {
        case ScriptLine::Kind::Percentage:
            completed_ = parsed.percentage;
            total_ = 100;
            return true;
        case ScriptLine::Kind::Text:
            text_ = std::move(parsed.text);
            return true;
        case ScriptLine::Kind::Ignored:
            break;
    }
    return false;
}

std::vector<LineBuffer::Line> LineBuffer::append(std::string_view bytes) {
    std::vector<Line> lines;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        const std::size_t room = maxLineBytes_ - std::min(maxLineBytes_, current_.text.size());
        current_.text.append(piece.substr(0, room));
        current_.truncated = current_.truncated || piece.size() > room;
        started_ = true;
        if (end == std::string_view::npos) break;
        lines.push_back(std::exchange(current_, Line{}));
        started_ = false;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<LineBuffer::Line> LineBuffer::finish() {
    std::vector<Line> lines;
    if (started_) lines.push_back(std::exchange(current_, Line{}));
    started_ = false;
    return lines;
}

}  // namespace lumen::progress
