#include <lumen/startup/x_resources.hpp>

#include <compare>
#include <vector>

// Contents
//   1. Reading the text a line at a time, as Xlib's resource manager divides and unescapes it.
//   2. Matching a line's components with the resource's name: the precedence of Xlib's look-up.
//   3. resourceValue: the best match, the later of equal ones.

namespace lumen::startup {

namespace {

// --- 1. Reading the text -----------------------------------------------------------------------

// Xlib stops reading the text at a line naming more components, keeping the lines before it.
constexpr std::size_t kMostComponents = 100;

struct Component {
    std::string name;
    bool loose = false;  // bound by '*' (any number of levels before it), not '.' (the next level)
};

// One resource line: "Xft*dpi: 96" is {{"Xft", tight}, {"dpi", loose}} and "96".
struct Line {
    std::vector<Component> components;
    std::string value;
};

bool isBlank(char c) noexcept { return c == ' ' || c == '\t'; }
bool endsLine(char c) noexcept { return c == '\n' || c == '\0'; }
bool isOctalDigit(char c) noexcept { return c >= '0' && c <= '7'; }

// What ends a component's name: a binding, the colon, a blank, the end of the line or text.
bool endsName(char c) noexcept { return c == '.' || c == '*' || c == ':' || isBlank(c) || endsLine(c); }

// The text one character at a time, '\0' at its end.
class Reader {
public:
    explicit Reader(std::string_view text) noexcept : text_(text) {}

    char current() const noexcept { return at_ < text_.size() ? text_[at_] : '\0'; }
    char following() const noexcept { return at_ + 1 < text_.size() ? text_[at_ + 1] : '\0'; }
    char next() noexcept {
        if (at_ < text_.size()) ++at_;
        return current();
    }
    bool atEnd() const noexcept { return at_ >= text_.size(); }

    // To the start of the next line.
    void skipLine() noexcept {
        while (!endsLine(current())) ++at_;
        next();
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// The value after the colon, to the end of its line (consumed). Blanks before it are left out,
// and so are escaped line ends among them. In it, "\n" is a line feed, "\\" a backslash, three
// octal digits the byte they give ("\101" is 'A'), fewer digits themselves; a backslash before a
// line end joins the next line (blanks at its start kept), and before anything else is dropped.
std::string readValue(Reader& r) {
    char c = r.next();
    while (isBlank(c) || (c == '\\' && r.following() == '\n')) {
        if (c == '\\') r.next();
        c = r.next();
    }
    std::string value;
    while (!endsLine(c)) {
        if (c != '\\') {
            value += c;
            c = r.next();
            continue;
        }
        c = r.next();
        if (c == '\0') break;
        if (c == '\n' || c == 'n' || c == '\\') {
            if (c != '\n') value += c == 'n' ? '\n' : '\\';
            c = r.next();
            continue;
        }
        std::string digits;
        while (digits.size() < 3 && isOctalDigit(c)) {
            digits += c;
            c = r.next();
        }
        if (digits.size() == 3) {
            const int byte = (digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0');
            value += static_cast<char>(static_cast<unsigned char>(byte & 0xff));
        } else {
            value += digits;  // and `c`, whatever it is, is read as if no backslash came before
        }
    }
    r.next();
    return value;
}

enum class Read {
    line,     // a resource line, in `line`
    nothing,  // a blank line, a comment, a directive, a line without a colon
    stop,     // the end of the text, or a line Xlib stops at
};

// The next line of the text. Blanks before a line are left out; '!' starts a comment, '#' a
// directive (both to the end of the line, never joined with the next). The components are
// separated by '.' and '*', several of them together binding as '*' if any is one. Blanks before
// the colon end the last component; blanks elsewhere are part of the component they are in (Xlib
// takes "Xft dpi" as one name).
Read readLine(Reader& r, Line& line) {
    char c = r.current();
    while (isBlank(c)) c = r.next();
    if (c == '\0') return Read::stop;
    if (c == '\n' || c == '!' || c == '#') {
        r.skipLine();
        return Read::nothing;
    }
    line.components.clear();
    std::string name;
    bool loose = false;
    for (;;) {
        if (c == '.' || c == '*') {
            loose = loose || c == '*';
            c = r.next();
            continue;
        }
        while (!endsName(c)) {
            name += c;
            c = r.next();
        }
        line.components.push_back({name, loose});
        if (line.components.size() > kMostComponents) return Read::stop;
        if (isBlank(c)) {
            while (isBlank(c)) {
                name += c;
                c = r.next();
            }
            if (c != ':' && !endsLine(c)) {
                line.components.pop_back();  // not the last: the blanks belong to the name
                continue;
            }
        }
        if (c == ':' || endsLine(c)) break;
        loose = c == '*';  // the binding of the next component
        name.clear();
        c = r.next();
    }
    if (c != ':') {
        r.skipLine();
        return Read::nothing;
    }
    line.value = readValue(r);
    return Read::line;
}

// --- 2. Matching ----------------------------------------------------------------------------------

// How one level of the resource's name is matched, worst first: left out (passed by a loose
// binding), by "?", by the class's component, by the name's own.
enum class Matched : unsigned char { leftOut, any, byClass, byName };

struct LevelMatch {
    Matched matched = Matched::leftOut;
    bool tight = false;
    auto operator<=>(const LevelMatch&) const = default;
};

// A line's match with the whole name, one entry a level; compared level by level from the left,
// the first level that differs deciding.
using Match = std::vector<LevelMatch>;

std::vector<std::string_view> components(std::string_view dotted) {
    std::vector<std::string_view> parts;
    while (!dotted.empty()) {
        const std::size_t dot = dotted.find('.');
        const std::string_view part = dotted.substr(0, dot);
        if (!part.empty()) parts.push_back(part);
        dotted = dot == std::string_view::npos ? std::string_view{} : dotted.substr(dot + 1);
    }
    return parts;
}

struct Query {
    std::vector<std::string_view> names;
    std::vector<std::string_view> classes;  // may be fewer: the levels after have no class
};

// "?" matches any level but the last: Xlib never takes it for the resource itself.
Matched matchLevel(const Component& component, const Query& q, std::size_t level) {
    if (component.name == q.names[level]) return Matched::byName;
    if (level < q.classes.size() && component.name == q.classes[level]) return Matched::byClass;
    if (component.name == "?" && level + 1 < q.names.size()) return Matched::any;
    return Matched::leftOut;  // no match
}

// The best match of the components from `next` on with the levels from `level` on, written into
// `match`; false when there is none. A tight component takes the next level, a loose one any
// later level, and the last component must take the last level.
bool bestMatch(const std::vector<Component>& line, std::size_t next, const Query& q, std::size_t level, Match& match) {
    const std::size_t levels = q.names.size();
    if (next == line.size()) return level == levels;
    const Component& component = line[next];
    const std::size_t last = component.loose ? levels : level + 1;
    bool found = false;
    Match best;
    for (std::size_t at = level; at < last && at < levels; ++at) {
        const Matched matched = matchLevel(component, q, at);
        if (matched == Matched::leftOut) continue;
        Match candidate = match;
        candidate[at] = {matched, !component.loose};
        if (!bestMatch(line, next + 1, q, at + 1, candidate)) continue;
        if (!found || candidate > best) best = std::move(candidate);
        found = true;
    }
    if (found) match = std::move(best);
    return found;
}

}  // namespace

// --- 3. The value ---------------------------------------------------------------------------------

std::optional<std::string> resourceValue(std::string_view text, std::string_view name, std::string_view className) {
    if (text.size() > kLongestResourceText) return std::nullopt;
    text = text.substr(0, text.find('\0'));
    const Query query{components(name), components(className)};
    if (query.names.empty()) return std::nullopt;
    std::optional<std::string> value;
    Match best;
    Reader reader(text);
    Line line;
    for (;;) {
        const Read read = readLine(reader, line);
        if (read == Read::stop) break;
        // A line with more components than the name has levels cannot match it.
        if (read != Read::line || line.components.size() > query.names.size()) continue;
        Match match(query.names.size());
        if (!bestMatch(line.components, 0, query, 0, match)) continue;
        if (!value || match >= best) {  // an equal match is the same line again, which replaces it
            best = std::move(match);
            value = line.value.substr(0, line.value.find('\0'));
        }
    }
    return value;
}

}  // namespace lumen::startup
