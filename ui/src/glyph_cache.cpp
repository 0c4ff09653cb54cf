#include "glyph_cache.hpp"

#include <utility>

namespace lumen::ui::detail {

std::size_t GlyphCache::KeyHash::operator()(const GlyphKey& key) const noexcept {
    // The three fields in 64 bits, then the splitmix64 finaliser: neighbouring shifts and scales
    // differ only in their low mantissa bits, which the finaliser spreads over the whole word.
    std::uint64_t h = (std::uint64_t{key.scale} << 32 | key.shift) ^
                      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.glyph)) * 0x9E3779B97F4A7C15u);
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9u;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBu;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

std::shared_ptr<const GlyphBitmap> GlyphCache::find(const GlyphKey& key) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void GlyphCache::insert(const GlyphKey& key, std::shared_ptr<const GlyphBitmap> bitmap) {
    if (bitmap == nullptr) return;
    const std::size_t pixels =
        static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height);
    if (pixels > kLargestBitmap) return;
    const std::size_t cost = pixels + kEntryOverhead;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (entries_.count(key) != 0) return;
    // Emptying the whole cache is the simplest policy that bounds it: the glyphs the window draws
    // are back after one frame, and a reader still holding a bitmap keeps it alive.
    if (charge_ + cost > kBudget) {
        entries_.clear();
        charge_ = 0;
    }
    entries_.emplace(key, std::move(bitmap));
    charge_ += cost;
}

std::size_t GlyphCache::charge() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return charge_;
}

}  // namespace lumen::ui::detail
