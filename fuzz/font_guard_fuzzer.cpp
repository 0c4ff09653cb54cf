// Any bytes through the library's font guard and through its plain form (tests/reference/): the
// verdicts must be the same. The guard's format-4 search, glyph walk and GPOS coverage checks are
// fast by construction; this holds them against the replay they replace, and the sanitizers hold
// both to reading inside the input.
#include "font_tables.hpp"
#include "font_tables_reference.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (lumen::ui::detail::fontTablesAreSound(data, size) != lumen::testing::reference::fontTablesAreSound(data, size)) {
        std::abort();
    }
    return 0;
}
