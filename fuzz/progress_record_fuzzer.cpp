// The window's judge of progress records and its drain over a real sequenced-packet socket.
// Input: a 16-bit count of the first message's length, then its bytes, and so on; a length of 0
// is the launcher closing its end. Checked: a message is accepted exactly when it is 280 bytes of
// kind 1 with textLength <= 256, the current record is then the message byte for byte and is
// otherwise untouched; over the socket, every drain shows nothing new or a valid record sent since
// (never an older one), the channel ends after a zero-length message or the close, and the window
// ends with the newest valid record. Nothing is assumed about how much one drain reads: that
// depends on timing (see LegalDrains), and a check that did would fail now and then on correct code.
#include <lumen/startup/progress_channel.hpp>
#include <lumen/startup/progress_message.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// What a drain may legally do: receive any number of the waiting messages, from none to all (it
// stops early at EAGAIN or EINTR, and at its bound; the socket itself may report "nothing yet" for
// a moment, even for the end of the channel right after the launcher closed its end). So after a
// drain `current` is either unchanged or one of the valid records sent since it was last set, and
// never an older one; only two things are certain: the channel ends, and at the end `current` is
// the newest valid record sent.
class LegalDrains {
public:
    explicit LegalDrains(ProgressChannel& channel) : channel_(channel) {}

    void sent(const std::uint8_t* message, std::size_t length) {
        // A longer message is cut to its first 280 bytes by the receive and judged on those.
        if (!valid(message, std::min(length, kRecord))) return;
        ProgressMessage record;
        std::memcpy(&record, message, kRecord);
        unseen_.push_back(record);
        newest_ = record;
    }
    void closed() { closed_ = true; }

    DrainResult drain() {
        const ProgressMessage before = current_;
        const DrainResult result = channel_.drain(current_);
        check(result != DrainResult::Ended || closed_);
        check(result != DrainResult::NothingNew || same(current_, before));
        if (result == DrainResult::Accepted || !same(current_, before)) {
            // The oldest unseen record it can be: a drain never reads past what it shows.
            const auto shown = std::find_if(unseen_.begin(), unseen_.end(),
                                            [&](const ProgressMessage& r) { return same(r, current_); });
            check(shown != unseen_.end());
            unseen_.erase(unseen_.begin(), shown + 1);
        }
        return result;
    }

    // Drains until the channel ends; each pass may legally bring nothing, but not forever.
    void drainToTheEnd() {
        check(closed_);
        std::size_t passes = 0;
        while (drain() != DrainResult::Ended) check(++passes < kPatience);
        check(same(current_, newest_));
        check(channel_.drain(current_) == DrainResult::Ended);  // nothing is read after the end
        check(same(current_, newest_));
    }

private:
    // Passes without the end before the harness gives up: far more than the messages a socket
    // holds (some 280 at once), however small the drain's bound.
    static constexpr std::size_t kPatience = 10000;

    static bool same(const ProgressMessage& a, const ProgressMessage& b) {
        return std::memcmp(&a, &b, kRecord) == 0;
    }

    ProgressChannel& channel_;
    ProgressMessage current_ = lumen::startup::initialProgressMessage();
    ProgressMessage newest_ = current_;
    std::deque<ProgressMessage> unseen_;
    bool closed_ = false;
};

// Sends the messages and drains them as the window would, a full socket forcing a drain in
// between (as a slow window would), then closes the launcher's end unless a zero-length message
// already did, and checks every drain against what LegalDrains allows.
void judgeOverSocket(const std::uint8_t* data, std::size_t size, std::size_t maxReceives) {
    SocketPair pair;
    ProgressChannel channel(pair.window, maxReceives);
    LegalDrains window(channel);

    std::size_t at = 0;
    bool closed = false;
    while (at + 2 <= size && !closed) {
        const std::size_t length = std::min<std::size_t>(std::size_t{data[at]} | (std::size_t{data[at + 1]} << 8),
                                                         size - at - 2);
        const std::uint8_t* message = data + at + 2;
        at += 2 + length;
        while (::send(pair.launcher, message, length, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            check(errno == EAGAIN);
            (void)window.drain();
        }
        // The receive of an empty message reads as the launcher closing.
        closed = length == 0;
        if (closed) {
            window.closed();
        } else {
            window.sent(message, length);
        }
    }
    (void)window.drain();
    if (!closed) {
        ::close(pair.launcher);
        pair.launcher = -1;
        window.closed();
    }
    window.drainToTheEnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    judgeDirectly(data, size);
    judgeOverSocket(data, size, lumen::startup::kMaxReceivesPerDrain);
    judgeOverSocket(data, size, 1);  // every drain stops early: the interleavings a busy socket gives
    return 0;
}
