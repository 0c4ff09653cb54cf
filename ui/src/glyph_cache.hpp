// A font's rasterised glyph bitmaps, kept so that text drawn again (the start-up window redraws
// the same three lines 25 times a second while its bar slides) is composited from memory instead of
// being rasterised anew. Bounded: a few thousand small glyphs, emptied whole when full; a bitmap
// above 64 KiB is never kept. Safe to use from several threads at once.
//   if (auto bitmap = cache.find(key)) draw(*bitmap); else cache.insert(key, rasterise());
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace lumen::ui::detail {

// One rasterised glyph, exactly as the rasteriser returned it.
struct GlyphBitmap {
    std::int32_t width = 0;   // pixels, positive
    std::int32_t height = 0;  // pixels, positive
    std::int32_t left = 0;    // column 0 relative to the pen's whole pixel
    std::int32_t top = 0;     // row 0 relative to the baseline (negative: above it)
    std::unique_ptr<std::uint8_t[]> coverage;  // width x height bytes, row after row, 0 to 255
};

// Everything a bitmap depends on besides the font. The floats are kept as their bit patterns: two
// keys match only when the rasteriser would be called with the very same arguments.
struct GlyphKey {
    std::int32_t glyph = 0;
    std::uint32_t scale = 0;  // pixels per font unit, x and y alike
    std::uint32_t shift = 0;  // the pen's fraction of a pixel, 0 <= shift < 1
    bool operator==(const GlyphKey&) const = default;
};

class GlyphCache {
public:
    // Bytes the kept bitmaps may take, each counted as its pixels plus kEntryOverhead. A frame of
    // the window needs about 25 KiB (the bold title 8 KiB; a status line of 90 characters 15 KiB
    // and the hint 2 KiB in the regular font; every glyph at its own subpixel shift), so this
    // holds some 65 changes of a long status line before the cache is emptied, and the window's
    // two fonts stay within 2 MiB.
    static constexpr std::size_t kBudget = std::size_t{1} << 20;
    // The largest bitmap kept: 256 x 256 pixels, text about 250 pixels tall. Larger glyphs are
    // rasterised at every draw and never kept, so that one huge glyph (up to 8192 x 8192 pixels, 64 MiB)
    // never stays in memory and at least 16 of the largest kept ones fit the budget.
    static constexpr std::size_t kLargestBitmap = std::size_t{64} << 10;
    // What an entry costs besides its pixels: the map's node and bucket, the shared bitmap's
    // control block and the allocator's headers, rounded up. An estimate, so that the budget also
    // bounds the number of entries (at most 8192 even for one-pixel bitmaps).
    static constexpr std::size_t kEntryOverhead = 128;

    GlyphCache() = default;
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The bitmap kept for `key`, or null. The bitmap stays valid as long as the caller holds it,
    // even when the cache is emptied meanwhile.
    std::shared_ptr<const GlyphBitmap> find(const GlyphKey& key) const;
    // Keeps `bitmap` for `key` unless it is larger than kLargestBitmap or null; when the budget
    // would be exceeded, everything kept so far is dropped first. A key already present keeps
    // its bitmap (another thread rasterised the same glyph at the same time: the bytes are equal).
    void insert(const GlyphKey& key, std::shared_ptr<const GlyphBitmap> bitmap);
    // Bytes counted against kBudget now; never above it.
    std::size_t charge() const;

private:
    struct KeyHash {
        std::size_t operator()(const GlyphKey& key) const noexcept;
    };

    mutable std::mutex mutex_;
    std::unordered_map<GlyphKey, std::shared_ptr<const GlyphBitmap>, KeyHash> entries_;
    std::size_t charge_ = 0;
};

}  // namespace lumen::ui::detail
