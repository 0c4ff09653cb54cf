// One progress record as the startup window expects it: counts plus a status text given in UTF-8,
// converted to the record's ISO 8859-1 bytes and cut to 256 characters.
//   ProgressMessage r = makeProgressRecord(3, 10, "Loading maps");   // 3 of 10 done
#pragma once

#include <lumen/launcher/progress_record.h>

#include <cstdint>
#include <string_view>

namespace lumen::launcher {

using lumen::ProgressMessage;

// kind 1, the counts as given (total 0: unknown amount, the bar slides; completed above total:
// a full bar), the converted text (see latin1.hpp) and zero bytes after it.
ProgressMessage makeProgressRecord(std::uint64_t completed, std::uint64_t total, std::string_view utf8Text) noexcept;

}  // namespace lumen::launcher
