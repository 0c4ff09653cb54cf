#include <lumen/launcher/latin1.hpp>

#include "latin_letter_folds.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace lumen::launcher {

namespace {

constexpr unsigned char kReplacement = '?';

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

// The binary search below needs the generated table in code point order.
static_assert(std::is_sorted(std::begin(detail::kLatinLetterFolds), std::end(detail::kLatinLetterFolds),
                             [](const detail::LetterFold& a, const detail::LetterFold& b) {
                                 return a.codePoint < b.codePoint;
                             }));

// The ISO 8859-1 text that stands for a code point above U+00FF: the base letter of a letter with
// marks (U+0141 "Ł" -> "L", see latin_letter_folds.hpp), the nearest punctuation for the common
// typographic marks, or "?" for everything else. Never empty, at most 4 bytes ("(TM)").
std::string_view foldAboveLatin1(std::uint32_t codePoint) noexcept {
    switch (codePoint) {
        case 0x2026: return "...";     // horizontal ellipsis
        case 0x2022: return "\xB7";    // bullet -> middle dot
        case 0x20AC: return "EUR";     // euro sign
        case 0x2122: return "(TM)";    // trade mark sign
        case 0x2212: return "-";       // minus sign
        case 0x202F: return " ";       // narrow no-break space
        default: break;
    }
    if (codePoint >= 0x2018 && codePoint <= 0x201B) return "'";   // single quotes
    if (codePoint >= 0x201C && codePoint <= 0x201F) return "\"";  // double quotes
    if (codePoint >= 0x2010 && codePoint <= 0x2015) return "-";   // hyphens and dashes
    if (codePoint >= 0x2000 && codePoint <= 0x200A) return " ";   // en quad to hair space

    const auto* const first = std::begin(detail::kLatinLetterFolds);
    const auto* const last = std::end(detail::kLatinLetterFolds);
    const auto* const found = std::lower_bound(
        first, last, codePoint, [](const detail::LetterFold& f, std::uint32_t cp) { return f.codePoint < cp; });
    if (found != last && found->codePoint == codePoint) return {&found->letter, 1};
    return "?";
}

}  // namespace

std::size_t latin1FromUtf8(std::string_view utf8, unsigned char* out, std::size_t capacity) noexcept {
    std::size_t written = 0;
    while (!utf8.empty() && written < capacity) {
        std::uint32_t codePoint = 0;
        const std::size_t length = decodeOne(utf8, codePoint);
        if (length == 0) {
            out[written++] = kReplacement;  // one mark per byte that fits no sequence
            utf8.remove_prefix(1);
            continue;
        }
        if (codePoint <= 0xFF) {
            out[written++] = static_cast<unsigned char>(codePoint);
        } else {
            // A fold is one character's text: all of it fits or the conversion ends before it, so
            // 254 'a' then "€" in 256 bytes gives the 254 'a', never "aa...EU".
            const std::string_view fold = foldAboveLatin1(codePoint);
            if (fold.size() > capacity - written) break;
            std::memcpy(out + written, fold.data(), fold.size());
            written += fold.size();
        }
        utf8.remove_prefix(length);
    }
    return written;
}

std::string latin1FromUtf8(std::string_view utf8, std::size_t maxBytes) {
    // The text can come out longer than it went in (U+2122 is 3 bytes, its fold "(TM)" 4), but never
    // twice as long: that is the longest fold, and no other is longer than its UTF-8 form. So the
    // room is maxBytes, or less for a short text, where maxBytes could be any size.
    const std::size_t room = utf8.size() > maxBytes / 2 ? maxBytes : 2 * utf8.size();
    std::string result(room, '\0');
    const std::size_t written =
        latin1FromUtf8(utf8, reinterpret_cast<unsigned char*>(result.data()), result.size());
    result.resize(written);
    return result;
}

}  // namespace lumen::launcher
