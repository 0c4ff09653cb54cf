// The font guard in its plain form, without the fast forms of its costly checks (the format-4
// search, the glyph outlines, the GPOS coverage): the oracle of the differential tests. The
// library's guard must accept and refuse exactly the byte strings this one does. Compiled into
// the unit tests and the font_guard fuzz target only, never into the library.
//   EXPECT_EQ(lumen::ui::detail::fontTablesAreSound(p, n), lumen::testing::reference::fontTablesAreSound(p, n));
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumen::testing::reference {

// The same contract as lumen::ui::detail::fontTablesAreSound, by the plain replay: the format-4
// lookup of each of the 65,536 code points, every glyph's extent, a bitmap of coverage indices.
bool fontTablesAreSound(const std::uint8_t* data, std::size_t size) noexcept;

}  // namespace lumen::testing::reference
