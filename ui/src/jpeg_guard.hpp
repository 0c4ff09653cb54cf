// The guard in front of stb_image's JPEG reader. stb_image 2.27 builds a Huffman table from the
// sixteen code-length counts of a DHT segment without checking that they add up to at most 256,
// the size of the arrays it fills, so a larger sum writes past them (heap memory it does not own).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumen::ui::detail {

// False when `data[0 .. size-1]` is a file stb would take for a JPEG (one or more FF bytes, then
// D8) and some DHT segment stb could reach claims more than 256 codes in one table; true otherwise
// (every PNG and every other file included). stb's marker reader takes the byte after one or more
// FF bytes as the marker, so every DHT it can process starts right after the bytes FF C4: each
// such place is read the way stb reads a DHT segment (past the end of the file it reads zeros).
// Places stb would never reach (FF C4 inside another segment's data) are checked too, which at
// worst refuses a file carrying a table no decoder could use.
// Worked example: FF D8 FF C4 00 13 00 and sixteen counts of 20 (320 codes): false.
bool jpegHuffmanCountsFit(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace lumen::ui::detail
