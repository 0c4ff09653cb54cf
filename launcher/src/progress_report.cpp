/*
 * Packs progress counts and text, converted from UTF-8 to Latin-1, into one fixed-size record.
 */
#include <lumen/launcher/progress_report.hpp>

#include <lumen/launcher/latin1.hpp>

namespace lumen::launcher {

ProgressMessage makeProgressRecord(std::uint64_t completed, std::uint64_t total,
                                       std::string_view utf8Text) noexcept {
    // Zeroed because the whole record is sent, including text bytes past textLength.
    ProgressMessage record{};
    record.kind = LUMEN_PROGRESS_KIND;
    record.completed = completed;
    record.total = total;
    // Counts Latin-1 bytes written; longer text is cut between characters.
    record.textLength =
        static_cast<std::uint32_t>(latin1FromUtf8(utf8Text, record.text, LUMEN_PROGRESS_MAX_TEXT));
    return record;
}

}  // namespace lumen::launcher
