#include "decoder_guard.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace lumen::ui::detail {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The tables of one DHT segment follow each other: a table header at `p` (class and index in one
// byte, then sixteen counts) is followed by its codes and the next header at p + 17 + codes. The
// chain of headers from any position is therefore fixed by the bytes alone; what a segment's
// length changes is only how far along the chain stb goes. For each header position this finds the
// first header along its chain whose counts exceed 256 (kNone when the chain ends first: at a
// class or index stb rejects, or at the end of the file, where stb reads zeros and zero counts).
// Chains from different segments merge, so each position is resolved once and remembered; the
// work stays linear in the file however many FF C4 pairs it holds.
class HeaderChains {
public:
    HeaderChains(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::size_t firstOversized(std::size_t start) {
        std::vector<std::size_t> path;
        std::size_t p = start;
        std::size_t result = kNone;
        for (;;) {
            if (p >= size_) break;
            if (const auto known = memo_.find(p); known != memo_.end()) {
                result = known->second;
                break;
            }
            if ((data_[p] >> 4) > 1 || (data_[p] & 15u) > 3) break;  // stb stops with an error here
            std::size_t codes = 0;
            for (std::size_t i = 1; i <= 16; ++i) codes += p + i < size_ ? data_[p + i] : 0u;
            if (codes > 256) {
                result = p;
                break;
            }
            path.push_back(p);
            p += 17 + codes;
        }
        for (const std::size_t visited : path) memo_.emplace(visited, result);
        return result;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::unordered_map<std::size_t, std::size_t> memo_;
};

bool isPng(const std::uint8_t* data, std::size_t size) noexcept {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

}  // namespace

bool jpegHuffmanCountsFit(const std::uint8_t* data, std::size_t size) noexcept {
    std::size_t lead = 0;
    while (lead < size && data[lead] == 0xFF) ++lead;
    if (lead == 0 || lead >= size || data[lead] != 0xD8) return true;  // not a JPEG to stb
    try {
        HeaderChains chains(data, size);
        for (std::size_t marker = 0; marker + 1 < size; ++marker) {
            if (data[marker] != 0xFF || data[marker + 1] != 0xC4) continue;
            // stb reads the length L and then tables while fewer than L - 2 bytes are used: the
            // headers it visits are those of the chain below start + L - 2.
            const std::size_t first = marker + 4;
            const std::size_t length = marker + 3 < size ? (std::size_t{data[marker + 2]} << 8) | data[marker + 3]
                                                         : (marker + 2 < size ? std::size_t{data[marker + 2]} << 8 : 0);
            if (length <= 2) continue;
            const std::size_t oversized = chains.firstOversized(first);
            if (oversized != kNone && oversized < first + length - 2) return false;
        }
        return true;
    } catch (...) {
        return false;  // out of memory for the bookkeeping: a file we cannot check is refused
    }
}

bool pngChunksFit(const std::uint8_t* data, std::size_t size) noexcept {
    if (!isPng(data, size)) return true;
    std::size_t at = 8;
    // A chunk: 4 bytes length, 4 bytes type, the data, 4 bytes CRC. stb reads up to IEND.
    while (size - at >= 8) {
        const std::size_t length = (std::size_t{data[at]} << 24) | (std::size_t{data[at + 1]} << 16) |
                                   (std::size_t{data[at + 2]} << 8) | std::size_t{data[at + 3]};
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
        if (length > size - at - 8) return false;
        at += 8 + length;
        if (size - at < 4) return true;  // no CRC: stb reads zeros and fails on its own
        at += 4;
    }
    return true;
}

void dropEmptyLeadingPngData(std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (!isPng(data, size)) return;
    struct Span {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Span> empty;
    bool header = false;
    for (std::size_t at = 8; size - at >= 8;) {
        const std::size_t length = (std::size_t{data[at]} << 24) | (std::size_t{data[at + 1]} << 16) |
                                   (std::size_t{data[at + 2]} << 8) | std::size_t{data[at + 3]};
        if (std::memcmp(data + at + 4, "IEND", 4) == 0 || length > size - at - 8) break;
        // The chunk with its CRC, or as much of the CRC as the file still has.
        const std::size_t end = at + 8 + length + std::min<std::size_t>(4, size - at - 8 - length);
        if (std::memcmp(data + at + 4, "IHDR", 4) == 0) header = true;
        // Before IHDR stb refuses an IDAT at once, before it touches its buffer: leave it to that.
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) {
            if (length > 0 || !header) break;
            empty.push_back({at, end});
        }
        at = end;
    }
    for (auto chunk = empty.rbegin(); chunk != empty.rend(); ++chunk) {
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(chunk->begin),
                    bytes.begin() + static_cast<std::ptrdiff_t>(chunk->end));
    }
}

}  // namespace lumen::ui::detail
