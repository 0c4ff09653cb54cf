// How the commands print their --help and --version text: whole, to standard output, and with a
// failed write reported, as command-line tools do. Through stdio the text would sit in a buffer
// that exit() flushes without telling anyone, so `lumen-progress --help >/dev/full` said nothing
// and exited 0.
//   if (const int error = writeStandardOutput(kUsage)) { /* say strerror(error), exit 1 */ }
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace lumen::manual {

// Writes all of `text` to descriptor 1 (nothing may be waiting in stdout's buffer before it).
// Returns 0, or the errno of the write that failed: ENOSPC on a full disk, EBADF when standard
// output is closed, EPIPE when SIGPIPE is ignored and the reader has gone.
inline int writeStandardOutput(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, text.data(), text.size());
        if (put > 0) {
            text.remove_prefix(static_cast<std::size_t>(put));
        } else if (put == 0) {
            return EIO;  // no progress and no reason: never loop on it
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace lumen::manual
