// The window's end of the progress channel: drains every waiting record without blocking and
// keeps the newest valid one. It never writes to, configures or closes the descriptor.
//   ProgressChannel channel(3); if (channel.drain(current) == DrainResult::Ended) ...
#pragma once

#include <lumen/startup/progress_message.hpp>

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

// Receives per drain, at most: about six times what a full socket holds with Linux's default
// buffer sizes (167 records of 280 bytes), so any burst a launcher can queue between two passes
// still collapses into its newest record in one drain; and few enough (a millisecond or two of
// receiving) that a launcher writing as fast as the window reads cannot hold the frame loop in
// the drain, away from its frames and events. The rest waits for the next pass.
inline constexpr std::size_t kMaxReceivesPerDrain = 1024;

class ProgressChannel {
public:
    // `fd` is borrowed, not owned; the program uses descriptor 3. `maxReceives` (at least 1)
    // bounds one drain; tests pass small values.
    explicit ProgressChannel(int fd, std::size_t maxReceives = kMaxReceivesPerDrain) noexcept
        : fd_(fd), maxReceives_(maxReceives < 1 ? 1 : maxReceives) {}

    // Receives until the socket has nothing more (EAGAIN or EINTR) or maxReceives messages have
    // been received. A receive of 0 bytes, or any other error (EBADF, ENOTSOCK, ...), ends the
    // channel; after that nothing is read again.
    DrainResult drain(ProgressMessage& current) noexcept;

    bool ended() const noexcept { return ended_; }

private:
    int fd_;
    std::size_t maxReceives_;
    bool ended_ = false;
};

}  // namespace lumen::startup
