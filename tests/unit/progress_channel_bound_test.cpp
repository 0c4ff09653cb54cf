// One drain receives at most a fixed number of messages, so that a launcher writing as fast as the
// window reads cannot hold the frame loop in the drain; whatever a full socket holds still
// collapses into its newest record in one drain.
#include <lumen/startup/progress_channel.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using lumen::startup::DrainResult;
using lumen::startup::ProgressChannel;
using lumen::startup::ProgressMessage;

// The number goes into completed, so a test can tell from current alone which of the queued
// records a drain ended on.
ProgressMessage numbered(std::uint64_t n) {
    ProgressMessage m = lumen::startup::initialProgressMessage();
    m.completed = n;
    m.total = 1000000;
    return m;
}

class BoundedDrain : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_), 0); }
    // A test that closes an end itself must set its entry to -1, or the same descriptor number
    // would be closed twice.
    void TearDown() override {
        for (const int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    void sendNumbered(std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t n = first; n < first + count; ++n) {
            const ProgressMessage m = numbered(n);
            // Without MSG_DONTWAIT this blocks once the socket is full, and no test reads at the
            // same time, so counts must stay small. MSG_NOSIGNAL turns a vanished peer into a
            // failed assertion instead of SIGPIPE.
            ASSERT_EQ(send(fds_[0], &m, sizeof m, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof m));
        }
    }
    int fds_[2] = {-1, -1};
};

TEST_F(BoundedDrain, ABurstLargerThanTheBoundIsTakenOverSeveralPasses) {
    ProgressChannel channel(fds_[1], 4);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    sendNumbered(1, 10);
    // With a bound of 4 the ten records go as 1 to 4, 5 to 8, then 9 and 10, where the empty
    // socket stops the third drain before its bound does.
    const std::uint64_t expected[] = {4, 8, 10};
    for (const std::uint64_t newest : expected) {
        ASSERT_EQ(channel.drain(current), DrainResult::Accepted);
        EXPECT_EQ(current.completed, newest);
    }
    EXPECT_EQ(channel.drain(current), DrainResult::NothingNew);
    EXPECT_EQ(current.completed, 10u);
}

TEST_F(BoundedDrain, TheEndIsSeenOnceTheRecordsBeforeItAreTaken) {
    ProgressChannel channel(fds_[1], 4);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    sendNumbered(1, 6);
    close(fds_[0]);
    fds_[0] = -1;
    ASSERT_EQ(channel.drain(current), DrainResult::Accepted);
    EXPECT_EQ(current.completed, 4u);
    // Records 5 and 6 use two of the four receives and the third meets the end, so Ended is
    // returned even though current changed.
    EXPECT_EQ(channel.drain(current), DrainResult::Ended);
    EXPECT_EQ(current.completed, 6u);  // the records ahead of the end were still taken
}

TEST_F(BoundedDrain, AFullSocketCollapsesIntoItsNewestRecordInOneDrain) {
    std::uint64_t queued = 0;
    for (;;) {
        const ProgressMessage m = numbered(queued + 1);
        // Nothing reads while this loop runs, so a blocking send would hang on the full socket;
        // MSG_DONTWAIT reports EAGAIN instead.
        if (send(fds_[0], &m, sizeof m, MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
            break;
        }
        ++queued;
    }
    ASSERT_GT(queued, 0u);
    // With more records queued than the default bound, one drain could not reach the newest and
    // the checks below would not hold.
    ASSERT_LE(queued, lumen::startup::kMaxReceivesPerDrain) << "this system's socket holds more than one drain takes";
    ProgressChannel channel(fds_[1]);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    ASSERT_EQ(channel.drain(current), DrainResult::Accepted);
    EXPECT_EQ(current.completed, queued);
    EXPECT_EQ(channel.drain(current), DrainResult::NothingNew);
}

TEST_F(BoundedDrain, ABoundOfZeroStillReceivesOne) {
    // A bound of zero acts as one: of the two records queued, only the first is taken.
    ProgressChannel channel(fds_[1], 0);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    sendNumbered(1, 2);
    ASSERT_EQ(channel.drain(current), DrainResult::Accepted);
    EXPECT_EQ(current.completed, 1u);
}

}  // namespace
