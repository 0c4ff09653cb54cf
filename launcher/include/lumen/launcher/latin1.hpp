// Status texts for the startup window: UTF-8 in, the record's ISO 8859-1 bytes out (one byte per
// character). Code points above U+00FF are folded to ISO 8859-1 text where there is a near one: a
// Latin letter with marks ISO 8859-1 lacks becomes its base letter ("\u0141\u00F3d\u017A" ->
// "L\xF3dz"), the ellipsis "...", curly quotes ' and ", hyphens, dashes and minus '-', the spaces
// U+2000..U+200A and U+202F a space, the bullet the middle dot (0xB7), the euro sign "EUR" and
// the trade mark sign "(TM)". Everything else above U+00FF becomes '?', and so does every byte that
// is not part of a well-formed UTF-8 sequence (overlong forms, surrogates and values above
// U+10FFFF included).
//   std::string bytes = latin1FromUtf8("Caf\xC3\xA9\xE2\x80\xA6 \xE2\x9C\x93", 256);   // "Caf\xE9... ?"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumen::launcher {

// Converts `utf8` and writes at most `capacity` bytes to `out`; returns how many were written.
// Conversion stops after the last character that fits whole, so neither a character nor its fold
// is ever split: 254 'a' then the euro sign in 256 bytes give the 254 'a' alone.
std::size_t latin1FromUtf8(std::string_view utf8, unsigned char* out, std::size_t capacity) noexcept;

// The same, as a string of at most `maxBytes` bytes (folds can make it longer than `utf8`).
std::string latin1FromUtf8(std::string_view utf8, std::size_t maxBytes);

}  // namespace lumen::launcher
