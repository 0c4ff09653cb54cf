// What the window and its launchers agree on, under the window's C++ names: the 280-byte record,
// its constants, the channel's descriptor, the variable that keeps the window hidden, the
// window's title, and the close request a launcher may ask for. Each is defined once, in the C header that launchers get installed
// (<lumen/launcher/progress_record.h>): the window reads exactly the record launchers write.
//   ProgressMessage m = initialProgressMessage();  ProgressChannel channel(kChannelFd);
#pragma once

#include <lumen/launcher/progress_record.h>

#include <cstddef>
#include <cstdint>

namespace lumen::startup {

using lumen::ProgressMessage;

inline constexpr std::uint32_t kProgressKind = LUMEN_PROGRESS_KIND;        // the only record type
inline constexpr std::uint32_t kMaxTextLength = LUMEN_PROGRESS_MAX_TEXT;   // bytes of `text` that can count
inline constexpr int kChannelFd = LUMEN_PROGRESS_CHANNEL_FD;               // inherited from the launcher
inline constexpr char kBackgroundTestVariable[] = LUMEN_BACKGROUND_TEST_VARIABLE;  // "1": stay hidden
inline constexpr char kWindowTitle[] = LUMEN_WINDOW_TITLE;                 // as the display system sees it
inline constexpr char kReportCloseVariable[] = LUMEN_REPORT_CLOSE_VARIABLE;  // asks for close requests...
inline constexpr char kReportCloseValue[] = LUMEN_REPORT_CLOSE_VALUE;        // ...when set to exactly this
inline constexpr std::size_t kCloseRequestSize = LUMEN_CLOSE_REQUEST_SIZE;   // the message, window to launcher
inline constexpr unsigned char kCloseRequestByte = LUMEN_CLOSE_REQUEST_BYTE;

// What the window shows before any record arrives: kind 1, everything else zero
// (no status text, unknown total).
constexpr ProgressMessage initialProgressMessage() noexcept {
    ProgressMessage m{};
    m.kind = kProgressKind;
    return m;
}

}  // namespace lumen::startup
