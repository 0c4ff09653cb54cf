// The launcher's side of a progress channel in a test: a socket pair whose window end is handed
// to the program under test as descriptor 3 and then given up here, so that closing the launcher
// end really ends the channel.
//   LauncherChannel channel; ChildProcess w({..., .channelFd = channel.windowEnd()});
//   channel.releaseWindowEnd(); ASSERT_TRUE(channel.send(progressRecord(1, 2))); channel.close();
#pragma once

#include <lumen/startup/progress_message.hpp>

#include <cstddef>
#include <string>
#include <sys/socket.h>

namespace lumen::testing {

class LauncherChannel {
public:
    // SOCK_SEQPACKET, SOCK_DGRAM or SOCK_STREAM, in the AF_UNIX family; both ends close on exec.
    explicit LauncherChannel(int type = SOCK_SEQPACKET);
    ~LauncherChannel();
    LauncherChannel(const LauncherChannel&) = delete;
    LauncherChannel& operator=(const LauncherChannel&) = delete;

    bool ok() const noexcept { return fds_[0] >= 0; }
    int windowEnd() const noexcept { return fds_[1]; }
    int launcherEnd() const noexcept { return fds_[0]; }
    // After the window was started: from now on only the window holds its end.
    void releaseWindowEnd() noexcept;
    // True when every byte went out in one message.
    bool send(const void* data, std::size_t size) noexcept;
    bool send(const startup::ProgressMessage& m) noexcept { return send(&m, sizeof m); }
    // What the window has written back so far (close requests), without waiting: each message's
    // bytes in order, as one string.
    std::string received() noexcept;
    // Ends the launcher's sending side only: the window reads the end of the channel, while what
    // it wrote stays here to be read.
    bool endSending() noexcept;
    // Closes what is still open here; the window then reads the end of the channel.
    void close() noexcept;

private:
    int fds_[2] = {-1, -1};
};

}  // namespace lumen::testing
