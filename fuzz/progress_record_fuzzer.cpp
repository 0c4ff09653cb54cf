// The window's judge of progress records and its drain over a real sequenced-packet socket.
// Input: a 16-bit count of the first message's length, then its bytes, and so on; a length of 0
// is the launcher closing its end. Checked: a message is accepted exactly when it is 280 bytes of
// kind 1 with textLength <= 256, the current record is then the message byte for byte and is
// otherwise untouched, and a zero-length message ends the channel.
#include "progress_channel.hpp"
#include "progress_message.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using lumen::startup::DrainResult;
using lumen::startup::ProgressChannel;
using lumen::startup::ProgressMessage;

constexpr std::size_t kRecord = sizeof(ProgressMessage);

void check(bool condition) {
    if (!condition) std::abort();
}

// The rule stated independently of the code under test.
bool valid(const std::uint8_t* bytes, std::size_t size) {
    if (size != kRecord) return false;
    std::uint32_t kind = 0;
    std::uint32_t textLength = 0;
    std::memcpy(&kind, bytes, 4);
    std::memcpy(&textLength, bytes + 4, 4);
    return kind == 1 && textLength <= 256;
}

void judgeDirectly(const std::uint8_t* data, std::size_t size) {
    ProgressMessage current;
    std::memset(&current, 0xA5, sizeof current);
    ProgressMessage before = current;
    const bool accepted = lumen::startup::acceptRecord(data, size, current);
    check(accepted == valid(data, size));
    check(std::memcmp(&current, accepted ? data : reinterpret_cast<const std::uint8_t*>(&before), kRecord) == 0);
}

struct SocketPair {
    int launcher = -1;
    int window = -1;
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        launcher = fds[0];
        window = fds[1];
    }
    ~SocketPair() {
        ::close(launcher);
        ::close(window);
    }
};

// Sends the messages and drains them as the window would, checking the outcome against the rule
// after every drain (a full socket forces a drain in between, as a slow window would).
void judgeOverSocket(const std::uint8_t* data, std::size_t size) {
    SocketPair pair;
    ProgressChannel channel(pair.window);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    ProgressMessage expected = current;
    bool pendingNews = false;
    bool closed = false;

    const auto drainAndCheck = [&] {
        const DrainResult result = channel.drain(current);
        if (closed) {
            check(result == DrainResult::Ended);
        } else {
            check(result == (pendingNews ? DrainResult::Accepted : DrainResult::NothingNew));
        }
        check(std::memcmp(&current, &expected, kRecord) == 0);
        pendingNews = false;
    };

    std::size_t at = 0;
    while (at + 2 <= size && !closed) {
        const std::size_t length = std::min<std::size_t>(std::size_t{data[at]} | (std::size_t{data[at + 1]} << 8),
                                                         size - at - 2);
        const std::uint8_t* message = data + at + 2;
        at += 2 + length;
        while (::send(pair.launcher, message, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            check(errno == EAGAIN);
            drainAndCheck();
        }
        if (length == 0) {
            closed = true;  // the receive of an empty message reads as the launcher closing
            break;
        }
        // A longer message is cut to its first 280 bytes by the receive and judged on those.
        const std::size_t received = std::min(length, kRecord);
        if (valid(message, received)) {
            std::memcpy(&expected, message, kRecord);
            pendingNews = true;
        }
    }
    drainAndCheck();
    if (!closed) {
        ::close(pair.launcher);
        pair.launcher = -1;
        closed = true;
        drainAndCheck();
    }
    check(channel.drain(current) == DrainResult::Ended);  // nothing is read after the end
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    judgeDirectly(data, size);
    judgeOverSocket(data, size);
    return 0;
}
