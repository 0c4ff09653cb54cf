// The window's end of the progress channel: drains every waiting record without blocking and
// keeps the newest valid one. It never writes to, configures or closes the descriptor.
//   ProgressChannel channel(3); if (channel.drain(current) == DrainResult::Ended) ...
#pragma once

#include "progress_message.hpp"

#include <cstddef>
#include <cstdint>

namespace lumen::startup {

enum class DrainResult {
    NothingNew,  // no valid record arrived since the last drain
    Accepted,    // at least one valid record arrived; `current` holds the newest
    Ended,       // the launcher closed its end, or the socket failed: the window must go
};

// Judges one received message: true, with `out` replaced whole, only for exactly 280 bytes of
// kind 1 with textLength <= 256. Anything else leaves `out` untouched.
bool acceptRecord(const std::uint8_t* bytes, std::size_t size, ProgressMessage& out) noexcept;

class ProgressChannel {
public:
    // `fd` is borrowed, not owned; the program uses descriptor 3.
    explicit ProgressChannel(int fd) noexcept : fd_(fd) {}

    // Receives until the socket has nothing more (EAGAIN or EINTR). A receive of 0 bytes, or any
    // other error (EBADF, ENOTSOCK, ...), ends the channel; after that nothing is read again.
    DrainResult drain(ProgressMessage& current) noexcept;

    bool ended() const noexcept { return ended_; }

private:
    int fd_;
    bool ended_ = false;
};

}  // namespace lumen::startup
