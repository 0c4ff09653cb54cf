// Status texts for the startup window: UTF-8 in, the record's ISO 8859-1 bytes out (one byte per
// character), cleaned of what scripts print around their words. In order:
// - cleaned: ANSI escape sequences (colours, cursor moves, titles and links: "ESC [ ... m",
//   "ESC ] ... BEL", "ESC ( B") and control characters are dropped, C1 controls (U+0080..U+009F)
//   included; a tab becomes a space and the line feed stays (the window shows the text up to
//   it). A title or link never ended hides the rest of the text, as it would in a terminal.
//   Zero-width characters, bidi marks, the byte-order mark, variation selectors and the soft
//   hyphen (the characters Unicode lets a renderer ignore) are dropped.
// - composed: as Unicode's canonical composition (NFC) does, so that a letter and the combining
//   marks after it become one character where Unicode has it ("e" U+0301 -> U+00E9) and every
//   way of writing a text gives the same bytes; a combining mark left over is dropped, and so
//   are the marks past the 30th on one letter.
// - folded: a character above U+00FF becomes a near ISO 8859-1 text where there is one: a Latin
//   letter with marks ISO 8859-1 lacks its base letter ("\u0141\u00F3d\u017A" -> "L\xF3dz");
//   ligatures, the dotless i and j and the letters whose compatibility form is plain Latin
//   letters those letters ("\u0153" -> "oe", "\uFB01" -> "fi", "\u0131" -> "i", "\uFF21" -> "A");
//   the ellipsis "...", curly quotes ' and ", single guillemets < and >, hyphens, dashes and
//   minus '-', the spaces U+2000..U+200A and U+202F a space, the bullet the middle dot (0xB7),
//   the euro sign "EUR" and the trade mark sign "(TM)". Everything else above U+00FF becomes
//   '?', and so does every byte that is not part of a well-formed UTF-8 sequence (overlong
//   forms, surrogates and values above U+10FFFF included).
//   std::string bytes = latin1FromUtf8("\x1B[1mCafe\xCC\x81\x1B[0m\xE2\x80\xA6 \xE2\x9C\x93", 256);
//   // "Caf\xE9... ?"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumen::launcher {

// Converts `utf8` and writes at most `capacity` bytes to `out`; returns how many were written.
// Conversion stops after the last character that fits whole, so neither a character nor its fold
// is ever split: 254 'a' then the euro sign in 256 bytes give the 254 'a' alone. A character is
// what composing made of it: "e" U+0301 after 255 'a' is the 256th byte, 0xE9.
std::size_t latin1FromUtf8(std::string_view utf8, unsigned char* out, std::size_t capacity) noexcept;

// The same, as a string of at most `maxBytes` bytes (folds can make it longer than `utf8`).
std::string latin1FromUtf8(std::string_view utf8, std::size_t maxBytes);

}  // namespace lumen::launcher
