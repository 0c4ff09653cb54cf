#include <lumen/launcher/latin1.hpp>

#include <algorithm>
#include <cstdint>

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
        out[written++] = codePoint <= 0xFF ? static_cast<unsigned char>(codePoint) : kReplacement;
        utf8.remove_prefix(length);
    }
    return written;
}

std::string latin1FromUtf8(std::string_view utf8, std::size_t maxBytes) {
    std::string result(std::min(utf8.size(), maxBytes), '\0');
    const std::size_t written =
        latin1FromUtf8(utf8, reinterpret_cast<unsigned char*>(result.data()), result.size());
    result.resize(written);
    return result;
}

}  // namespace lumen::launcher
