/*
 * Wraps a Unix socket pair whose two ends are closed separately, with -1 marking an end that is
 * not open, so closing twice does no harm.
 */
#include "launcher_channel.hpp"

#include <unistd.h>

namespace lumen::testing {

LauncherChannel::LauncherChannel(int type) {
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, fds_) != 0) {
        fds_[0] = fds_[1] = -1;
    }
}

LauncherChannel::~LauncherChannel() { close(); }

void LauncherChannel::releaseWindowEnd() noexcept {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
}

bool LauncherChannel::send(const void* data, std::size_t size) noexcept {
    // MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE that
    // would end the test program.
    return ::send(fds_[0], data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

std::string LauncherChannel::received() noexcept {
    std::string bytes;
    for (;;) {
        char buffer[512];
        const ssize_t n = ::recv(fds_[0], buffer, sizeof buffer, MSG_DONTWAIT);
        // Stops at the end of the channel, on an error, or when nothing is waiting.
        if (n <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

bool LauncherChannel::endSending() noexcept { return ::shutdown(fds_[0], SHUT_WR) == 0; }

void LauncherChannel::close() noexcept {
    for (int& fd : fds_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace lumen::testing
