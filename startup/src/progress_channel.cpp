/*
 * Takes waiting progress records off a socket without blocking, at most maxReceives_ receives a
 * call. drain() passes what it receives to acceptRecord(), which writes the caller's message only
 * for a valid record. Once ended_ is set, later calls return before touching the socket.
 */
#include <lumen/startup/progress_channel.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/types.h>

namespace lumen::startup {

bool acceptRecord(const std::uint8_t* bytes, std::size_t size, ProgressMessage& out) noexcept {
    if (size != sizeof(ProgressMessage)) {
        return false;
    }
    ProgressMessage candidate;
    std::memcpy(&candidate, bytes, sizeof candidate);
    // Checked on a copy, so a refused record leaves `out` as it was.
    if (candidate.kind != kProgressKind || candidate.textLength > kMaxTextLength) {
        return false;
    }
    out = candidate;
    return true;
}

DrainResult ProgressChannel::drain(ProgressMessage& current) noexcept {
    if (ended_) {
        return DrainResult::Ended;
    }
    bool accepted = false;
    for (std::size_t receives = 0; receives < maxReceives_; ++receives) {
        // A message longer than the buffer is cut to its first 280 bytes by the receive (on
        // sockets that keep boundaries) and judged on those.
        std::uint8_t buffer[sizeof(ProgressMessage)];
        const ssize_t received = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Ended outranks Accepted: `current` may already hold a record taken earlier in this call.
        if (received == 0) {
            ended_ = true;
            return DrainResult::Ended;
        }
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                break;
            }
            ended_ = true;
            return DrainResult::Ended;
        }
        // The call stands left of ||, so later records are still judged and the last valid one
        // wins.
        accepted = acceptRecord(buffer, static_cast<std::size_t>(received), current) || accepted;
    }
    return accepted ? DrainResult::Accepted : DrainResult::NothingNew;
}

}  // namespace lumen::startup
