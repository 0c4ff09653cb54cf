// Progress records as a launcher sends them, and the frame the window must show for one.
//   send(progressRecord(1, 3, "Loading textures")); EXPECT_EQ(seen, expectedFrame(m));
//   lumen::ui::Image sharp = expectedPicture(m, 2);  // 1280 x 380, for a screen at scale 2
#pragma once

#include <lumen/launcher/progress_report.hpp>
#include <lumen/startup/progress_message.hpp>
#include <lumen/ui/image.hpp>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumen::testing {

// A valid record (kind 1) as the launcher kit builds it (makeProgressRecord), but with `text` as its
// raw bytes (at most 256 of them are kept) rather than converted from UTF-8: the window's tests
// state the very bytes the window reads, ISO 8859-1 as it stands or bytes no launcher should send.
inline startup::ProgressMessage progressRecord(std::uint64_t completed, std::uint64_t total,
                                               std::string_view text = {}) {
    startup::ProgressMessage m = launcher::makeProgressRecord(completed, total, {});
    m.textLength = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), startup::kMaxTextLength));
    std::copy_n(text.data(), m.textLength, m.text);
    return m;
}

// composeFrame's 640 x 190 RGBA pixels for `message` at `ticks`, with the fonts the built window
// uses (<build>/bin/resources).
std::vector<std::uint8_t> expectedFrame(const startup::ProgressMessage& message, std::uint64_t ticks = 0);

// The same as a picture with its size (640k x 190k pixels at scale k), for a search on a screen.
lumen::ui::Image expectedPicture(const startup::ProgressMessage& message, std::uint32_t scale = 1,
                                 std::uint64_t ticks = 0);

}  // namespace lumen::testing
