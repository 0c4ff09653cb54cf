#include "markup_text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumen::progress {

namespace {

// Strict UTF-8, as GLib checks text before it reads markup: no overlong forms, no surrogates,
// nothing above U+10FFFF. A NUL counts as invalid too: the dialogs hold the text as a C string, so
// nothing after it would reach them.
bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        if (lead == 0) return false;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;  // the smallest code point that needs `length` bytes
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (s.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(s[i + k]);
            if ((byte & 0xC0) != 0x80) return false;
            c = (c << 6) | (byte & 0x3Fu);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t c) {
    const auto byte = [&](char32_t b) { out += static_cast<char>(b); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

// The characters a reference may name (those XML 1.1 permits, as GLib checks them).
bool permitted(char32_t c) {
    return (c > 0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

int digitValue(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reference at the start of `s` (which starts with '&'): its length in bytes, its character
// appended to `out` when there is one; 0 when it is not a reference GLib takes. "&#x26;" is 6
// bytes and '&'; "&#x;", "&#38", "&#X26;" and "&nbsp;" are 0.
std::size_t readReference(std::string_view s, std::string* out) {
    constexpr struct {
        std::string_view name;
        char character;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& entity : kEntities) {
        if (!s.starts_with(entity.name)) continue;
        if (out != nullptr) *out += entity.character;
        return entity.name.size();
    }
    if (!s.starts_with("&#")) return 0;
    std::size_t i = 2;
    int base = 10;
    if (i < s.size() && s[i] == 'x') {  // only lower case, as in GLib
        base = 16;
        ++i;
    }
    // GLib reads the number with C's strtoul, which takes blanks and a '+' before it, and a 0x
    // before hexadecimal digits: "&# 38;", "&#+38;" and "&#x0x26;" are all '&'. (A '-' makes any
    // number name no character, and it is refused below as no digit.)
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    if (base == 16 && (s.substr(i).starts_with("0x") || s.substr(i).starts_with("0X")) && i + 2 < s.size() &&
        digitValue(s[i + 2], 16) >= 0) {
        i += 2;
    }
    const std::size_t digits = i;
    char32_t value = 0;  // stops growing just past the last code point, however many digits follow
    for (int d = 0; i < s.size() && (d = digitValue(s[i], base)) >= 0; ++i) {
        value = std::min<char32_t>(value * static_cast<char32_t>(base) + static_cast<char32_t>(d), 0x110000);
    }
    if (i == digits || i == s.size() || s[i] != ';' || !permitted(value)) return 0;
    if (out != nullptr) appendUtf8(*out, value);
    return i + 1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where GLib ends an element's or an attribute's name.
bool endsName(char c) { return c == '=' || c == '/' || c == '>' || isSpace(c); }

// Which attributes an element takes.
enum class Attributes : std::uint8_t { None, Span, Link };

struct Element {
    std::string_view name;
    Attributes attributes;
};

// Pango's elements, and the link that a GTK label reads before it hands the rest to Pango.
constexpr Element kElements[] = {
    {"markup", Attributes::None}, {"span", Attributes::Span}, {"b", Attributes::None},
    {"big", Attributes::None},    {"i", Attributes::None},    {"s", Attributes::None},
    {"sub", Attributes::None},    {"sup", Attributes::None},  {"small", Attributes::None},
    {"tt", Attributes::None},     {"u", Attributes::None},    {"a", Attributes::Link},
};

// A span's attributes; names that share a slot are one attribute to Pango, given at most once.
struct SpanAttribute {
    std::string_view name;
    std::uint8_t slot;  // 0-31
};
constexpr SpanAttribute kSpanAttributes[] = {  // one attribute a line
    {"font", 0}, {"font_desc", 0},
    {"font_family", 1}, {"face", 1},
    {"size", 2}, {"font_size", 2},
    {"style", 3}, {"font_style", 3},
    {"weight", 4}, {"font_weight", 4},
    {"variant", 5}, {"font_variant", 5},
    {"stretch", 6}, {"font_stretch", 6},
    {"foreground", 7}, {"fgcolor", 7}, {"color", 7},
    {"background", 8}, {"bgcolor", 8},
    {"alpha", 9}, {"fgalpha", 9},
    {"background_alpha", 10}, {"bgalpha", 10},
    {"underline", 11},
    {"underline_color", 12},
    {"overline", 13},
    {"overline_color", 14},
    {"strikethrough", 15},
    {"strikethrough_color", 16},
    {"rise", 17},
    {"baseline_shift", 18},
    {"font_scale", 19},
    {"letter_spacing", 20},
    {"line_height", 21},
    {"lang", 22},
    {"fallback", 23},
    {"gravity", 24},
    {"gravity_hint", 25},
    {"font_features", 26},
    {"allow_breaks", 27},
    {"insert_hyphens", 28},
    {"show", 29},
    {"text_transform", 30},
    {"segment", 31},
};

// Pango compares a span's attribute names with '-' and '_' the same.
bool sameSpanAttribute(std::string_view given, std::string_view known) {
    if (given.size() != known.size()) return false;
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i] != known[i] && !(given[i] == '-' && known[i] == '_')) return false;
    }
    return true;
}

// Reads the markup once from start to end; every member that reads returns false at the first
// thing Pango would refuse.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) { text_.reserve(in.size()); }

    std::optional<std::string> read() {
        if (!validUtf8(in_)) return std::nullopt;
        while (pos_ < in_.size()) {
            const char c = in_[pos_];
            if (c == '<') {
                if (!tag()) return std::nullopt;
            } else if (c == '&') {
                const std::size_t length = readReference(in_.substr(pos_), &text_);
                if (length == 0) return std::nullopt;
                pos_ += length;
            } else if (c == '\r') {
                text_ += '\n';
                pos_ += in_.substr(pos_).starts_with("\r\n") ? 2u : 1u;
            } else {
                text_ += c;
                ++pos_;
            }
        }
        if (!open_.empty()) return std::nullopt;
        return std::move(text_);
    }

private:
    bool at(char c) const { return pos_ < in_.size() && in_[pos_] == c; }

    void skipSpaces() {
        while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
    }

    // Up to where GLib ends a name; empty where a name should start and cannot.
    std::string_view name() {
        const std::size_t start = pos_;
        while (pos_ < in_.size() && !endsName(in_[pos_])) ++pos_;
        return in_.substr(start, pos_ - start);
    }

    // At a '<'.
    bool tag() {
        if (pos_ + 1 >= in_.size()) return false;
        const char next = in_[pos_ + 1];
        if (next == '!' || next == '?') return passthrough();
        if (next == '/') return closeTag();
        return openTag();
    }

    // Comments, processing instructions, CDATA sections and a DOCTYPE, which GLib hands Pango
    // apart from the text and Pango drops: each ends at the first '>' that completes its form.
    // "<!-- a > b -->" is one comment; "<!x>" never ends, and the markup with it is refused.
    bool passthrough() {
        long depth = 0;  // of '<' and '>' pairs, for a DOCTYPE's inner declarations
        for (std::size_t i = pos_; i < in_.size(); ++i) {
            if (in_[i] == '<') ++depth;
            if (in_[i] != '>') continue;
            --depth;
            const std::string_view before = in_.substr(pos_, i - pos_);  // from '<' up to this '>'
            if ((before[1] == '?' && before.back() == '?') ||
                (before.starts_with("<!--") && before.ends_with("--")) ||
                (before.starts_with("<![CDATA[") && before.ends_with("]]")) ||
                (before.starts_with("<!DOCTYPE") && depth == 0)) {
                pos_ = i + 1;
                return true;
            }
        }
        return false;
    }

    bool closeTag() {
        pos_ += 2;
        const std::string_view closed = name();
        skipSpaces();
        if (!at('>')) return false;
        ++pos_;
        if (open_.empty() || kElements[open_.back()].name != closed) return false;
        open_.pop_back();
        return true;
    }

    bool openTag() {
        ++pos_;
        const std::string_view elementName = name();
        const auto* element = std::find_if(std::begin(kElements), std::end(kElements),
                                           [&](const Element& e) { return e.name == elementName; });
        if (element == std::end(kElements)) return false;
        std::uint32_t spanSeen = 0;  // slots of kSpanAttributes given so far
        bool href = false;
        for (;;) {
            skipSpaces();
            if (at('>') || at('/')) break;
            const std::string_view attribute = name();
            if (attribute.empty()) return false;  // '=' or the end where a name belongs
            skipSpaces();
            if (!at('=')) return false;
            ++pos_;
            skipSpaces();
            if (!at('"') && !at('\'')) return false;
            const std::size_t end = in_.find(in_[pos_], pos_ + 1);
            if (end == std::string_view::npos) return false;
            if (!validValue(in_.substr(pos_ + 1, end - pos_ - 1))) return false;
            pos_ = end + 1;
            if (!takes(element->attributes, attribute, spanSeen, href)) return false;
        }
        if (element->attributes == Attributes::Link && !href) return false;
        if (at('/')) {  // <b/>: opened and closed at once
            ++pos_;
            if (!at('>')) return false;
        } else {
            open_.push_back(static_cast<std::uint8_t>(element - std::begin(kElements)));
        }
        ++pos_;
        return true;
    }

    // An attribute's value: any characters but its quote, with its references well formed.
    static bool validValue(std::string_view value) {
        for (std::size_t i = value.find('&'); i != std::string_view::npos; i = value.find('&', i)) {
            const std::size_t length = readReference(value.substr(i), nullptr);
            if (length == 0) return false;
            i += length;
        }
        return true;
    }

    static bool takes(Attributes kind, std::string_view attribute, std::uint32_t& spanSeen, bool& href) {
        switch (kind) {
            case Attributes::None:
                return false;
            case Attributes::Span:
                for (const SpanAttribute& known : kSpanAttributes) {
                    if (!sameSpanAttribute(attribute, known.name)) continue;
                    const std::uint32_t bit = std::uint32_t{1} << known.slot;
                    if ((spanSeen & bit) != 0) return false;
                    spanSeen |= bit;
                    return true;
                }
                return false;
            case Attributes::Link:
                href = href || attribute == "href";
                return attribute == "href" || attribute == "title" || attribute == "class";
        }
        return false;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::string text_;
    std::vector<std::uint8_t> open_;  // indices into kElements of the open elements, innermost last
};

}  // namespace

std::optional<std::string> plainTextOfMarkup(std::string_view markup) { return Reader(markup).read(); }

}  // namespace lumen::progress
