// The guards in front of stb_image, for faults of its readers that a file can reach. They were
// written against 2.27 and stay in front of 2.30 (the version the build takes, cmake/LumenStb.cmake):
// 2.30 checks the Huffman counts itself, but still grows its PNG buffer to a declared chunk length
// (up to 1 GiB) before reading the chunk and still computes null + 0 for an empty first IDAT.
// They look only at the file's bytes, before stb sees them, and refuse only files stb would fail
// on or mishandle; every well-formed PNG and JPEG passes and decodes exactly as stb alone decodes it.
//   if (!detail::pngChunksFit(p, n) || !detail::jpegHuffmanCountsFit(p, n)) refuse();
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumen::ui::detail {

// stb builds a JPEG Huffman table from the sixteen code-length counts of a DHT segment without
// checking that they add up to at most 256, the size of the arrays it fills: a larger sum writes
// past them, into heap memory it does not own.
// False when `data[0 .. size-1]` is a file stb would take for a JPEG (one or more FF bytes, then
// D8) and some DHT segment stb could reach claims more than 256 codes in one table; true otherwise
// (every PNG and every other file included). stb's marker reader takes the byte after one or more
// FF bytes as the marker, so every DHT it can process starts right after the bytes FF C4: each
// such place is read the way stb reads a DHT segment (past the end of the file it reads zeros).
// Places stb would never reach (FF C4 inside another segment's data) are checked too, which at
// worst refuses a file carrying a table no decoder could use. Linear in the file's size.
// Worked example: FF D8 FF C4 00 13 00 and sixteen counts of 20 (320 codes): false.
bool jpegHuffmanCountsFit(const std::uint8_t* data, std::size_t size) noexcept;

// stb gathers a PNG's IDAT chunks into one buffer that it grows to the length a chunk header
// declares before it reads the chunk, so a file of a hundred bytes declaring a 2 GiB chunk makes it
// allocate gigabytes before it finds the data missing.
// False when `data[0 .. size-1]` starts with the PNG signature and a chunk before IEND declares
// more bytes than the file has left; stb fails on every such file anyway (past the end it reads
// zeros, which never make a valid chunk), so this refuses nothing it would decode. True otherwise.
// Worked example: signature, a valid IHDR, then an IDAT header declaring 0x7FFFFFFF bytes: false.
bool pngChunksFit(const std::uint8_t* data, std::size_t size) noexcept;

// stb appends each IDAT chunk's data at buffer + offset, and before the first chunk with data its
// buffer is still null: an empty IDAT there makes it compute null + 0, undefined behaviour in C.
// The image data is the concatenation of all IDAT data, so such chunks carry nothing: this removes
// from a PNG (whose chunks pngChunksFit accepted) every empty IDAT chunk that comes after IHDR and
// before the first IDAT chunk with data; stb decodes the result exactly as it would the original
// (it does not check chunk CRCs) and refuses what it refused. Anything else is left as it is.
void dropEmptyLeadingPngData(std::vector<std::uint8_t>& bytes);

}  // namespace lumen::ui::detail
