// The guard in front of stb_truetype. stb reads a font's table directory, offsets and counts as
// they stand, so a damaged file makes it read (and in places write) outside the buffer. This
// check walks every structure stb will read for metrics, kerning and rasterising and refuses the
// file unless all of it lies inside the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumen::ui::detail {

// True when `data[0 .. size-1]` is a TrueType font (not a collection, not CFF-flavoured) whose
// table directory, cmap subtable, head, hhea, hmtx, maxp, loca, every glyph outline in glyf, and
// kern / GPOS (when present) lie inside the buffer and are long enough for what stb reads from
// them, with composite glyphs that do not refer back to themselves. Every 32-bit offset stb
// reads while initialising the font (table offsets, the subtable offset of every Unicode cmap
// record) lies inside its table and below 2^31, as do the 32-bit fields of cmap format 12 / 13
// groups: stb reads them into a signed int, where a value of 2^31 or more is undefined.
bool fontTablesAreSound(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace lumen::ui::detail
