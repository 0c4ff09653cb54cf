#include <lumen/launcher/latin1.hpp>

#include "latin1_tables.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

// The conversion is one pass through three stages, each handing characters to the next:
//   clean   - drops escape sequences and control characters (a tab becomes a space, the line
//             feed stays);
//   compose - takes every character apart into its canonical decomposition and composes the
//             result again, as Unicode's canonical composition (NFC) does, so that a letter and
//             the combining marks after it become one character however they were written;
//   write   - drops the characters Unicode lets a renderer ignore (zero-width, bidi, the
//             byte-order mark), folds the others to their ISO 8859-1 text and stops at the first
//             that does not fit whole.
// A character is written only once the next one has shown it has no more marks to take, so the
// writer always holds one character back.

namespace lumen::launcher {

namespace {

constexpr std::uint32_t kInvalidByte = 0xFFFFFFFF;  // a byte that begins no UTF-8 sequence: '?'

// Length of the well-formed UTF-8 sequence at the start of `s` and its code point, or 0 when the
// first byte does not begin one. The ranges of the second byte are the ones that rule out
// overlong forms (E0 80..9F, F0 80..8F), surrogates (ED A0..BF) and values above U+10FFFF
// (F4 90..BF): "\xC0\xAF" is an overlong '/', so both of its bytes count as invalid.
std::size_t decodeOne(std::string_view s, std::uint32_t& codePoint) noexcept {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        codePoint = b0;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < length) return 0;
    const unsigned char b1 = byte(1);
    if (b1 < low || b1 > high) return 0;
    std::uint32_t value = static_cast<std::uint32_t>(b0) & (0x7Fu >> length);
    value = (value << 6) | (b1 & 0x3Fu);
    for (std::size_t i = 2; i < length; ++i) {
        const unsigned char b = byte(i);
        if (b < 0x80 || b > 0xBF) return 0;
        value = (value << 6) | (b & 0x3Fu);
    }
    codePoint = value;
    return length;
}

// The binary searches below need the generated tables in code point order.
constexpr bool tablesSorted() {
    const auto byFirst = [](const auto& a, const auto& b) { return a.first < b.first; };
    const auto byCodePoint = [](const auto& a, const auto& b) { return a.codePoint < b.codePoint; };
    const auto byPair = [](const detail::Composition& a, const detail::Composition& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    };
    return std::is_sorted(std::begin(detail::kIgnorables), std::end(detail::kIgnorables), byFirst) &&
           std::is_sorted(std::begin(detail::kCombiningMarks), std::end(detail::kCombiningMarks), byFirst) &&
           std::is_sorted(std::begin(detail::kDecompositions), std::end(detail::kDecompositions), byCodePoint) &&
           std::is_sorted(std::begin(detail::kCompositions), std::end(detail::kCompositions), byPair) &&
           std::is_sorted(std::begin(detail::kFolds), std::end(detail::kFolds), byCodePoint);
}
static_assert(tablesSorted());

// The entry of a table sorted by code point that is `codePoint`'s, or nullptr.
template <typename Entry, std::size_t N>
const Entry* findEntry(const Entry (&table)[N], std::uint32_t codePoint) noexcept {
    const Entry* const found = std::lower_bound(std::begin(table), std::end(table), codePoint,
                                                [](const Entry& e, std::uint32_t cp) { return e.codePoint < cp; });
    return found != std::end(table) && found->codePoint == codePoint ? found : nullptr;
}

// The entry of a range table that holds `codePoint`, or nullptr.
template <typename Range, std::size_t N>
const Range* findRange(const Range (&table)[N], std::uint32_t codePoint) noexcept {
    const Range* const found = std::upper_bound(
        std::begin(table), std::end(table), codePoint, [](std::uint32_t cp, const Range& r) { return cp < r.first; });
    if (found == std::begin(table) || std::prev(found)->last < codePoint) return nullptr;
    return std::prev(found);
}

bool isIgnorable(std::uint32_t codePoint) noexcept {
    return codePoint >= detail::kIgnorables[0].first && findRange(detail::kIgnorables, codePoint) != nullptr;
}

struct MarkInfo {
    bool isMark = false;
    std::uint8_t combiningClass = 0;
};

MarkInfo markInfo(std::uint32_t codePoint) noexcept {
    if (codePoint < detail::kCombiningMarks[0].first || codePoint == kInvalidByte) return {};
    const detail::MarkRange* const range = findRange(detail::kCombiningMarks, codePoint);
    if (range == nullptr) return {};
    return {true, range->combiningClass};
}

// Hangul syllables compose by formula: a leading consonant and a vowel make an LV syllable, which
// with a trailing consonant makes an LVT syllable. 0 when the pair is not one of those.
std::uint32_t composeHangul(std::uint32_t first, std::uint32_t second) noexcept {
    constexpr std::uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
    constexpr std::uint32_t kLCount = 19, kVCount = 21, kTCount = 28, kSCount = kLCount * kVCount * kTCount;
    if (first - kLBase < kLCount && second - kVBase < kVCount) {
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    }
    if (first - kSBase < kSCount && (first - kSBase) % kTCount == 0 && second - kTBase - 1 < kTCount - 1) {
        return first + (second - kTBase);
    }
    return 0;
}

// The canonical composite of a character and a combining mark, or 0.
std::uint32_t composeWithMark(std::uint32_t first, std::uint32_t mark) noexcept {
    const auto* const last = std::end(detail::kCompositions);
    const auto* const found = std::lower_bound(
        std::begin(detail::kCompositions), last, std::pair{first, mark},
        [](const detail::Composition& c, const std::pair<std::uint32_t, std::uint32_t>& key) {
            return c.first != key.first ? c.first < key.first : c.second < key.second;
        });
    return found != last && found->first == first && found->second == mark ? found->composite : 0;
}

// The ISO 8859-1 text that stands for a character above U+00FF: its fold (see latin1_tables.hpp:
// "L" for U+0141, "..." for the ellipsis, "fi" for the ligature), or "?". Never empty, at most
// kLongestFold bytes.
std::string_view foldAboveLatin1(std::uint32_t codePoint) noexcept {
    if (codePoint == kInvalidByte) return "?";
    const detail::Fold* const fold = findEntry(detail::kFolds, codePoint);
    return fold != nullptr ? fold->text : "?";
}

class Converter {
public:
    Converter(unsigned char* out, std::size_t capacity) noexcept : out_(out), capacity_(capacity) {}

    // Takes the next decoded character (or kInvalidByte); false once the output is full.
    bool clean(std::uint32_t c) noexcept;
    // Writes what is held back; the number of bytes written.
    std::size_t finish() noexcept;

private:
    // Escape sequences as terminals read them. ESC [ starts a control sequence (colours, cursor
    // moves): parameter and intermediate bytes 0x20-0x3F, then one final byte 0x40-0x7E. ESC ]
    // (operating system command: window titles, links), ESC P, ESC X, ESC ^ and ESC _ start a
    // string that runs to BEL or to ESC \ (the string terminator). Any other ESC takes
    // intermediate bytes 0x20-0x2F and one final byte 0x30-0x7E ("ESC ( B", "ESC 7"). The C1
    // controls U+009B, U+009D, U+0090, U+0098, U+009E and U+009F start the same as their ESC forms.
    // A character that cannot continue a sequence ends it and is read as text.
    enum class Escape { None, Esc, Intermediate, Control, String, StringEsc };

    static constexpr std::size_t kMaxMarks = 30;  // per letter, as Unicode's stream-safe format bounds

    struct Mark {
        std::uint32_t codePoint;
        std::uint8_t combiningClass;
    };

    bool decompose(std::uint32_t c) noexcept;
    bool compose(std::uint32_t c) noexcept;
    bool composeHeldMarks() noexcept;
    bool write(std::uint32_t c) noexcept;

    unsigned char* out_;
    std::size_t capacity_;
    std::size_t written_ = 0;
    Escape escape_ = Escape::None;
    bool holding_ = false;     // `held_` is a character not yet written
    std::uint32_t held_ = 0;   // the last character of combining class 0
    std::array<Mark, kMaxMarks> marks_{};  // the combining marks after it, in the order they came
    std::size_t markCount_ = 0;
};

bool Converter::clean(std::uint32_t c) noexcept {
    constexpr std::uint32_t kEsc = 0x1B, kBel = 0x07;
    switch (escape_) {
        case Escape::None:
            break;
        case Escape::StringEsc:
            if (c == '\\') {
                escape_ = Escape::None;
                return true;
            }
            escape_ = Escape::Esc;  // an ESC inside a string ends it and starts a sequence of its own
            [[fallthrough]];
        case Escape::Esc:
            if (c == '[') {
                escape_ = Escape::Control;
            } else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_') {
                escape_ = Escape::String;
            } else if (c >= 0x20 && c <= 0x2F) {
                escape_ = Escape::Intermediate;
            } else if (c >= 0x30 && c <= 0x7E) {
                escape_ = Escape::None;
            } else {
                escape_ = Escape::None;  // a lone ESC: `c` is text
                break;
            }
            return true;
        case Escape::Intermediate:
            if (c >= 0x20 && c <= 0x2F) return true;
            escape_ = Escape::None;
            if (c >= 0x30 && c <= 0x7E) return true;
            break;
        case Escape::Control:
            if (c >= 0x20 && c <= 0x3F) return true;
            escape_ = Escape::None;
            if (c >= 0x40 && c <= 0x7E) return true;
            break;
        case Escape::String:
            if (c == kBel || c == 0x9C) {
                escape_ = Escape::None;
            } else if (c == kEsc) {
                escape_ = Escape::StringEsc;
            }
            return true;
    }
    if (c == kEsc) {
        escape_ = Escape::Esc;
    } else if (c == 0x9B) {
        escape_ = Escape::Control;
    } else if (c == 0x9D || c == 0x90 || c == 0x98 || c == 0x9E || c == 0x9F) {
        escape_ = Escape::String;
    } else if (c == '\t') {
        return decompose(' ');
    } else if ((c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F)) {
        // dropped: the C0 and C1 controls and DEL
    } else {
        return decompose(c);
    }
    return true;
}

// "\u1EC7" (e with circumflex and dot below) goes on as "e" U+0323 U+0302, just as if it had come
// so: the first character of a decomposition may decompose again, the second never does.
bool Converter::decompose(std::uint32_t c) noexcept {
    std::array<std::uint32_t, detail::kDeepestDecomposition> seconds{};
    std::size_t count = 0;
    const detail::Decomposition* step = nullptr;
    while (c >= detail::kDecompositions[0].codePoint && (step = findEntry(detail::kDecompositions, c)) != nullptr) {
        if (step->second != 0) seconds[count++] = step->second;
        c = step->first;
    }
    if (!compose(c)) return false;
    while (count > 0) {
        if (!compose(seconds[--count])) return false;
    }
    return true;
}

// Canonical composition over a letter and its marks: the marks are taken in the order of their
// combining classes (a stable sort, so marks of one class keep their order), and each joins the
// letter when Unicode has the composite and no mark of the same class was left before it (that
// one blocks it). "e" U+0302 U+0323 and "e" U+0323 U+0302 both give U+1EC7 (e with circumflex
// and dot below), as the precomposed character itself would come. False when a mark was left.
bool Converter::composeHeldMarks() noexcept {
    for (std::size_t i = 1; i < markCount_; ++i) {  // an insertion sort: few marks, no allocation
        for (std::size_t j = i; j > 0 && marks_[j - 1].combiningClass > marks_[j].combiningClass; --j) {
            std::swap(marks_[j - 1], marks_[j]);
        }
    }
    std::uint8_t lastLeftClass = 0;  // 0: no mark left yet
    for (std::size_t i = 0; i < markCount_; ++i) {
        const Mark& mark = marks_[i];
        const std::uint32_t composite =
            lastLeftClass < mark.combiningClass ? composeWithMark(held_, mark.codePoint) : 0;
        if (composite != 0) {
            held_ = composite;
        } else {
            lastLeftClass = mark.combiningClass;  // dropped: it is not shown
        }
    }
    markCount_ = 0;
    return lastLeftClass == 0;
}

bool Converter::compose(std::uint32_t c) noexcept {
    const MarkInfo info = markInfo(c);
    if (info.combiningClass != 0) {
        // More marks than a letter can carry are dropped unread.
        if (markCount_ < kMaxMarks) marks_[markCount_++] = {c, info.combiningClass};
        return true;
    }
    if (holding_) {
        // A mark of class 0 (the second half of some Indic vowels) or a Hangul jamo can still
        // join the held character, but only directly after it.
        if (composeHeldMarks()) {
            const std::uint32_t composite = info.isMark ? composeWithMark(held_, c) : composeHangul(held_, c);
            if (composite != 0) {
                held_ = composite;
                return true;
            }
        }
        if (!write(held_)) {
            holding_ = false;  // the end of the output: nothing more is written
            return false;
        }
    }
    markCount_ = 0;  // marks before the first letter join nothing
    holding_ = true;
    held_ = c;
    return true;
}

bool Converter::write(std::uint32_t c) noexcept {
    // Zero-width and bidi characters, the byte-order mark and the like are dropped only here: until
    // now they were the characters they are, so that U+034F (the grapheme joiner) still keeps a
    // mark from joining the letter before it, as canonical composition means it to. A combining
    // mark of class 0 gets here when it joined nothing, and goes the same way.
    if (isIgnorable(c) || markInfo(c).isMark) return true;
    // A fold is one character's text: all of it fits or the conversion ends before it, so 254
    // 'a' then "€" in 256 bytes gives the 254 'a', never "aa...EU".
    if (c <= 0xFF) {
        if (written_ == capacity_) return false;
        out_[written_++] = static_cast<unsigned char>(c);
        return true;
    }
    const std::string_view text = foldAboveLatin1(c);
    if (text.size() > capacity_ - written_) return false;
    std::memcpy(out_ + written_, text.data(), text.size());
    written_ += text.size();
    return true;
}

std::size_t Converter::finish() noexcept {
    if (holding_) {
        composeHeldMarks();
        write(held_);
        holding_ = false;
    }
    return written_;
}

}  // namespace

std::size_t latin1FromUtf8(std::string_view utf8, unsigned char* out, std::size_t capacity) noexcept {
    Converter converter(out, capacity);
    while (!utf8.empty()) {
        std::uint32_t codePoint = kInvalidByte;
        const std::size_t length = decodeOne(utf8, codePoint);
        if (length == 0) codePoint = kInvalidByte;  // one '?' per byte that fits no sequence
        if (!converter.clean(codePoint)) return converter.finish();
        utf8.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return converter.finish();
}

std::string latin1FromUtf8(std::string_view utf8, std::size_t maxBytes) {
    // The text can come out longer than it went in (U+2122 is 3 bytes, its fold "(TM)" 4), but never
    // twice as long: no fold is longer than twice its character's UTF-8 form (the generator checks),
    // and cleaning and composing only shorten. So the room is maxBytes, or less for a short text,
    // where maxBytes could be any size.
    const std::size_t room = utf8.size() > maxBytes / 2 ? maxBytes : 2 * utf8.size();
    std::string result(room, '\0');
    const std::size_t written =
        latin1FromUtf8(utf8, reinterpret_cast<unsigned char*>(result.data()), result.size());
    result.resize(written);
    return result;
}

}  // namespace lumen::launcher
