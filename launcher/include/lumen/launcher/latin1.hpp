// Status texts for the startup window: UTF-8 in, the record's ISO 8859-1 bytes out (one byte per
// character). Code points above U+00FF become '?', and so does every byte that is not part of a
// well-formed UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF included).
//   std::string bytes = latin1FromUtf8("Caf\xC3\xA9 \xE2\x9C\x93", 256);   // "Caf\xE9 ?"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumen::launcher {

// Converts `utf8` and writes at most `capacity` bytes to `out`; returns how many were written.
// Conversion stops after the last character that fits, so a character is never split.
std::size_t latin1FromUtf8(std::string_view utf8, unsigned char* out, std::size_t capacity) noexcept;

// The same, as a string of at most `maxBytes` bytes.
std::string latin1FromUtf8(std::string_view utf8, std::size_t maxBytes);

}  // namespace lumen::launcher
