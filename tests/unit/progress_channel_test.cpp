/*
 * Checks how a drain reduces the messages waiting on a socket to one current record and a result
 * saying whether something was accepted, nothing was new, or the channel ended. The parameterized
 * tests run on both a sequenced-packet and a datagram pair: messages are queued on the first
 * descriptor, then a channel on the second drains them into a record the test owns. Messages
 * travel as raw bytes, so malformed ones can be sent as easily as valid ones. Two separate tests
 * cover a closed peer and descriptors that cannot be received from.
 */
#include <lumen/startup/progress_channel.hpp>

#include "progress_records.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using lumen::startup::DrainResult;
using lumen::startup::ProgressChannel;
using lumen::startup::ProgressMessage;

lumen::startup::ProgressMessage record(std::uint64_t completed, std::uint64_t total, const char* text = "") {
    return lumen::testing::progressRecord(completed, total, text);
}

// Gives the record as it travels on the socket, in a form that a test can cut short or lengthen.
std::vector<std::uint8_t> bytesOf(const ProgressMessage& m) {
    std::vector<std::uint8_t> b(sizeof m);
    std::memcpy(b.data(), &m, sizeof m);
    return b;
}

// Both kinds of socket that keep message boundaries, as a launcher may hand over.
class ChannelTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, GetParam() | SOCK_CLOEXEC, 0, fds_), 0); }
    void TearDown() override {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    void send(const std::vector<std::uint8_t>& bytes) {
        // The member functions named send hide the system call, so the leading :: is needed. An
        // empty vector sends a message of length zero, which still counts as a message here.
        ASSERT_EQ(::send(fds_[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void send(const ProgressMessage& m) { send(bytesOf(m)); }
    void closeSender() {
        close(fds_[0]);
        fds_[0] = -1;
    }
    int fds_[2] = {-1, -1};
};

TEST_P(ChannelTest, NothingWaitingIsNothingNew) {
    ProgressChannel channel(fds_[1]);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    EXPECT_EQ(channel.drain(current), DrainResult::NothingNew);
    EXPECT_EQ(current.kind, 1u);
    EXPECT_EQ(current.total, 0u);
}

TEST_P(ChannelTest, BurstKeepsOnlyTheNewest) {
    send(record(1, 10, "one"));
    send(record(2, 10, "two"));
    send(record(3, 10, "three"));
    ProgressChannel channel(fds_[1]);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    EXPECT_EQ(channel.drain(current), DrainResult::Accepted);
    EXPECT_EQ(current.completed, 3u);
    // The text is compared by textLength, without relying on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(current.text), current.textLength), "three");
    EXPECT_EQ(channel.drain(current), DrainResult::NothingNew);
}

TEST_P(ChannelTest, InvalidRecordsAreIgnored) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // The first three cases each spoil a valid record of 7 out of 9 in one respect, so a refusal
    // can only come from that.
    auto wrongKind = record(7, 9);
    wrongKind.kind = 2;
    auto tooLong = record(7, 9);
    tooLong.textLength = 257;
    auto shortRecord = bytesOf(record(7, 9));
    shortRecord.pop_back();
    const Case cases[] = {
        {"279 bytes", shortRecord},
        {"kind 2", bytesOf(wrongKind)},
        {"textLength 257", bytesOf(tooLong)},
        {"one byte", {1}},
    };
    for (const auto& c : cases) {
        // The cases share one socket, so each drain must also consume the message it ignores, or
        // it would still be waiting in the next case.
        send(c.bytes);
        ProgressChannel channel(fds_[1]);
        // Starting from 1 out of 2 makes a wrongly accepted record visible, since its completed
        // would be 7.
        ProgressMessage current = record(1, 2, "kept");
        EXPECT_EQ(channel.drain(current), DrainResult::NothingNew) << c.name;
        EXPECT_EQ(current.completed, 1u) << c.name;
    }
}

TEST_P(ChannelTest, LongerMessageIsJudgedOnItsFirst280Bytes) {
    auto bytes = bytesOf(record(5, 6, "long"));
    // The extra 120 bytes are filler. These sockets discard what a receive leaves of a message, so
    // the tail cannot turn up as a second record.
    bytes.resize(400, 0xAB);
    send(bytes);
    ProgressChannel channel(fds_[1]);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    EXPECT_EQ(channel.drain(current), DrainResult::Accepted);
    EXPECT_EQ(current.completed, 5u);
    EXPECT_EQ(current.textLength, 4u);
}

TEST_P(ChannelTest, ValidRecordAfterInvalidOnesIsAccepted) {
    send(record(4, 8, "good"));
    auto bad = record(9, 9);
    bad.kind = 0;
    // The invalid record is the newer one, yet it neither replaces the 4 already taken nor changes
    // the result from Accepted.
    send(bad);
    ProgressChannel channel(fds_[1]);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    EXPECT_EQ(channel.drain(current), DrainResult::Accepted);
    EXPECT_EQ(current.completed, 4u);
}

TEST_P(ChannelTest, ZeroLengthMessageEndsTheChannel) {
    send(record(1, 2));
    send(std::vector<std::uint8_t>{});
    ProgressChannel channel(fds_[1]);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    EXPECT_EQ(channel.drain(current), DrainResult::Ended);
    EXPECT_TRUE(channel.ended());
    // The sender is still open and the socket now empty, which would otherwise give NothingNew, so
    // the channel has to remember that it ended.
    EXPECT_EQ(channel.drain(current), DrainResult::Ended);
}

INSTANTIATE_TEST_SUITE_P(Sockets, ChannelTest, ::testing::Values(SOCK_SEQPACKET, SOCK_DGRAM),
                         [](const auto& p) { return p.param == SOCK_SEQPACKET ? "SeqPacket" : "Datagram"; });

TEST(Channel, ClosedSequencedPacketPeerEndsTheChannel) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    const auto bytes = bytesOf(record(2, 3));
    // The literal 280 also pins the size of the record on the wire, which a sender in another
    // program depends on.
    ASSERT_EQ(::send(fds[0], bytes.data(), bytes.size(), 0), 280);
    close(fds[0]);
    ProgressChannel channel(fds[1]);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    // The record waiting ahead of the end is consumed in the same drain, then the end shows.
    EXPECT_EQ(channel.drain(current), DrainResult::Ended);
    close(fds[1]);
}

TEST(Channel, BadDescriptorsEndTheChannel) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // Nothing may open a descriptor between this close and the drain, because the system could
    // hand out the same number again.
    const int closedFd = pipeFds[1];
    close(closedFd);
    // Receiving fails differently on the two, with EBADF and ENOTSOCK, but both must read as
    // Ended; NothingNew would leave the caller polling a descriptor that can never deliver.
    for (int fd : {closedFd, pipeFds[0]}) {  // closed, and open but not a socket
        ProgressChannel channel(fd);
        ProgressMessage current = lumen::startup::initialProgressMessage();
        EXPECT_EQ(channel.drain(current), DrainResult::Ended) << fd;
    }
    close(pipeFds[0]);
}

}  // namespace
