// The 280-byte record a launcher sends over the progress channel, in the host's byte order.
// Launchers in other languages use the same layout (see launcher/include/lumen/launcher/progress_record.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumen::startup {

inline constexpr std::uint32_t kProgressKind = 1;      // the only record type
inline constexpr std::uint32_t kMaxTextLength = 256;   // bytes of `text` that can count

struct ProgressMessage {
    std::uint32_t kind;        // record type; only kProgressKind is accepted
    std::uint32_t textLength;  // meaningful bytes of `text`, at most kMaxTextLength
    std::uint64_t completed;   // work done, in the sender's units
    std::uint64_t total;       // all work; 0 means unknown (the bar slides)
    std::uint8_t text[256];    // status line, one ISO 8859-1 byte per character, not terminated
};

static_assert(sizeof(ProgressMessage) == 280, "the record is exactly 280 bytes");
static_assert(offsetof(ProgressMessage, kind) == 0);
static_assert(offsetof(ProgressMessage, textLength) == 4);
static_assert(offsetof(ProgressMessage, completed) == 8);
static_assert(offsetof(ProgressMessage, total) == 16);
static_assert(offsetof(ProgressMessage, text) == 24);

// What the window shows before any record arrives: kind 1, everything else zero
// (no status text, unknown total).
constexpr ProgressMessage initialProgressMessage() noexcept {
    ProgressMessage m{};
    m.kind = kProgressKind;
    return m;
}

}  // namespace lumen::startup
