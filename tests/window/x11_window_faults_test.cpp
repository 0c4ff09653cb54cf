// The real lumen-startup under a private Xvfb against what can go wrong around it: the launcher
// killed, a flood of records, garbage of every length, records split over a stream, descriptor 3
// that is no socket, damaged fonts and the X server going away. None may crash it, hang it or make
// it spin; where the window must go, it goes with the status the case calls for.
#include "launcher_channel.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"

#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lumen::startup::kBackgroundTestVariable;
using lumen::startup::kWindowTitle;
using lumen::startup::ProgressMessage;
using lumen::testing::ChildProcess;
using lumen::testing::endsWith;
using lumen::testing::expectedFrame;
using lumen::testing::LauncherChannel;
using lumen::testing::progressRecord;
using lumen::testing::showsFrame;
using lumen::testing::SpawnOptions;
using lumen::testing::XProbe;

const std::string kStartup = lumen::testing::startupProgram();

// Resident memory of a process in KiB, from /proc/PID/status; 0 when it cannot be read.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

class WindowFault : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session_.ok()) << session_.error(); }

    // A socket pair of `type`; the window gets one end as descriptor 3, the test keeps the other.
    void makeChannel(int type) {
        channel_ = std::make_unique<LauncherChannel>(type);
        ASSERT_TRUE(channel_->ok());
    }

    // The window on X11, shown, with `channel`'s window end (which then goes to the window only)
    // or else `channelFd` as descriptor 3.
    std::unique_ptr<ChildProcess> start(int channelFd, LauncherChannel* channel = nullptr,
                                        const std::string& program = kStartup) {
        auto child = session_.start(SpawnOptions{.program = program,
                                                 .setEnv = {{"SDL_VIDEO_DRIVER", "x11"}},
                                                 .unsetEnv = {kBackgroundTestVariable},
                                                 .channelFd = channelFd},
                                    channel);
        EXPECT_TRUE(child->started()) << child->error();
        return child;
    }
    std::unique_ptr<ChildProcess> startWithChannel() { return start(-1, channel_.get()); }
    void send(const void* data, std::size_t size) { ASSERT_TRUE(channel_->send(data, size)); }
    void send(const ProgressMessage& m) { send(&m, sizeof m); }
    void closeLauncherEnd() {
        if (channel_) channel_->close();
    }

    lumen::testing::X11WindowSession session_;
    std::unique_ptr<LauncherChannel> channel_;
};

// The launcher is a separate process that holds the other end and dies without closing anything:
// the kernel closes its end, and the window reads that as the end of the channel.
TEST_F(WindowFault, LauncherKilledEndsTheWindowWithStatusZero) {
    makeChannel(SOCK_SEQPACKET);
    auto window = startWithChannel();
    ChildProcess launcher(SpawnOptions{.program = "/bin/sleep", .args = {"600"}, .channelFd = channel_->launcherEnd()});
    ASSERT_TRUE(launcher.started()) << launcher.error();
    closeLauncherEnd();  // only the sleeping launcher holds it now

    XProbe x(session_.display());
    ASSERT_TRUE(x.waitForWindow(kWindowTitle, 20s, true).has_value()) << window->stderrText();
    launcher.signal(SIGKILL);
    ASSERT_TRUE(launcher.waitExit(5s).has_value());
    EXPECT_TRUE(endsWith(*window, 5s, 0, ""));
}

// A million records from a launcher that writes as fast as it can: a record the full socket cannot
// take is dropped (the launcher API keeps only the newest, too), the last one is sent for sure.
// While the flood goes on the window keeps drawing new frames; it ends on the newest valid record
// and does not grow.
TEST_F(WindowFault, FloodOfAMillionRecordsKeepsTheWindowDrawing) {
    constexpr std::uint64_t kRecords = 1000000;
    makeChannel(SOCK_SEQPACKET);
    auto window = startWithChannel();
    XProbe x(session_.display());
    const auto shown = x.waitForWindow(kWindowTitle, 20s, true);
    ASSERT_TRUE(shown.has_value()) << window->stderrText();

    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<bool> failed{false};
    const ProgressMessage last = progressRecord(kRecords - 1, kRecords, "record " + std::to_string(kRecords - 1));
    std::thread flood([&] {
        for (std::uint64_t i = 0; i < kRecords; ++i) {
            const ProgressMessage m = progressRecord(i, kRecords, "record " + std::to_string(i));
            const int flags = MSG_NOSIGNAL | (i + 1 < kRecords ? MSG_DONTWAIT : 0);
            const ssize_t n = ::send(channel_->launcherEnd(), &m, sizeof m, flags);
            if (n == static_cast<ssize_t>(sizeof m)) {
                ++delivered;
            } else if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
                failed = true;
                return;
            }
            sent.store(i + 1, std::memory_order_relaxed);
        }
        // Invalid records after the last valid one change nothing.
        ProgressMessage wrong = last;
        wrong.kind = 2;
        for (int i = 0; i < 3; ++i) ::send(channel_->launcherEnd(), &wrong, sizeof wrong, MSG_NOSIGNAL);
    });
    const auto waitSent = [&](std::uint64_t count) {
        while (sent < count && !failed) std::this_thread::sleep_for(1ms);
    };

    // Two looks at the screen while the flood is on: a frame loop held in the drain would show the
    // same picture both times (and the records in between would be invisible).
    waitSent(kRecords / 10);
    const long residentEarly = residentKiB(window->pid());
    const auto early = x.capture(*x.findWindow(kWindowTitle), 640, 190);
    const std::uint64_t sentAtEarly = sent;
    std::vector<std::uint8_t> later = early;
    std::uint64_t sentAtLater = sentAtEarly;
    while (sent < kRecords && lumen::testing::sameRgb(later, early) && !failed) {
        std::this_thread::sleep_for(20ms);
        later = x.capture(*x.findWindow(kWindowTitle), 640, 190);
        sentAtLater = sent;
    }
    flood.join();
    ASSERT_FALSE(failed) << "the window stopped reading: " << window->stderrText();
    EXPECT_FALSE(lumen::testing::sameRgb(later, early))
        << "no new frame while " << sentAtEarly << " .. " << kRecords << " records went by";
    EXPECT_LT(sentAtLater, kRecords) << "the screen changed only once the flood was over";
    EXPECT_TRUE(showsFrame(x, expectedFrame(last), 20s));

    const long residentLate = residentKiB(window->pid());
    std::cout << "[ flood    ] " << kRecords << " records, " << delivered << " taken by the socket; a new frame after "
              << sentAtLater - sentAtEarly
              << " more; VmRSS " << residentEarly << " KiB at 10 %, " << residentLate << " KiB at the end\n";
#if !defined(__SANITIZE_ADDRESS__)
    // (The sanitizer build keeps freed frames in its quarantine on purpose; there the leak check at
    // exit stands in for this.)
    EXPECT_LT(residentLate - residentEarly, 16 * 1024) << "the window grew during the flood";
#endif
    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// Datagrams of every length from 1 to 4096 bytes of noise (none of them a valid record) are
// ignored: the window keeps running and keeps showing the last valid record. An empty datagram,
// which the receive cannot tell from the launcher closing its end, then ends it with status 0.
TEST_F(WindowFault, GarbageDatagramsOfEveryLengthAreIgnored) {
    makeChannel(SOCK_DGRAM);
    auto window = startWithChannel();
    XProbe x(session_.display());
    ASSERT_TRUE(x.waitForWindow(kWindowTitle, 20s, true).has_value()) << window->stderrText();
    const ProgressMessage shown = progressRecord(2, 5, "before the noise");
    send(shown);
    ASSERT_TRUE(showsFrame(x, expectedFrame(shown), 20s));

    std::mt19937 random(20240611);
    std::vector<std::uint8_t> noise(4096);
    for (std::size_t length = 1; length <= noise.size(); ++length) {
        for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
        noise[0] = 0xEE;  // kind 0x...EE, never 1: a 280-byte message of noise is no record either
        send(noise.data(), length);
    }
    EXPECT_TRUE(window->running()) << window->stderrText();
    EXPECT_TRUE(showsFrame(x, expectedFrame(shown), 20s));

    send(noise.data(), 0);
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// On a stream socket a record can arrive in pieces; each piece is received alone, is not 280
// bytes and is dropped, never reassembled. The window goes on and takes the next whole record.
TEST_F(WindowFault, RecordsSplitOverAStreamAreIgnored) {
    makeChannel(SOCK_STREAM);
    auto window = startWithChannel();
    XProbe x(session_.display());
    ASSERT_TRUE(x.waitForWindow(kWindowTitle, 20s, true).has_value()) << window->stderrText();
    const ProgressMessage first = progressRecord(1, 4, "whole");
    send(first);
    ASSERT_TRUE(showsFrame(x, expectedFrame(first), 20s));

    const ProgressMessage split = progressRecord(3, 4, "split in two");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&split);
    for (const std::size_t cut : {std::size_t{1}, std::size_t{140}, std::size_t{279}}) {
        send(bytes, cut);
        std::this_thread::sleep_for(150ms);  // the window's next pass takes the piece alone
        send(bytes + cut, sizeof split - cut);
        std::this_thread::sleep_for(150ms);
    }
    EXPECT_TRUE(window->running()) << window->stderrText();
    EXPECT_TRUE(showsFrame(x, expectedFrame(first), 20s));

    const ProgressMessage after = progressRecord(4, 4, "whole again");
    send(after);
    EXPECT_TRUE(showsFrame(x, expectedFrame(after), 20s));
    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// The line the window ends with when descriptor 3 is `problem` ("not open", "not a socket").
std::string noChannelLine(const std::string& problem) {
    return "LUMEN_STARTUP_UI Descriptor 3 is " + problem +
           ": the window expects its progress channel there (see lumen-startup(1))\n";
}

// Descriptor 3 that is not a socket, or no descriptor 3 at all: there is no launcher to follow.
// The window says so in its one line and exits 1 at once, before it opens a window; exiting 0
// would read as though a launcher had closed the channel.
struct DescriptorCase {
    const char* name;
    int (*open)(int (&keep)[2]);  // the descriptor to hand over as 3, or -1 for none
    const char* problem;
};

class DescriptorThree : public WindowFault, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(DescriptorThree, IsNoSocketAndTheWindowSaysSoWithStatusOne) {
    int keep[2] = {-1, -1};
    const int fd = GetParam().open(keep);
    ASSERT_TRUE(fd >= 0 || std::string(GetParam().name) == "Closed");
    auto window = start(fd);
    EXPECT_TRUE(endsWith(*window, 15s, 1, noChannelLine(GetParam().problem)));
    XProbe x(session_.display());
    EXPECT_FALSE(x.findWindow(kWindowTitle).has_value());
    for (const int k : keep) {
        if (k >= 0) close(k);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DescriptorThree,
    ::testing::Values(
        DescriptorCase{"PipeReadEnd",
                       [](int (&keep)[2]) { return pipe2(keep, O_CLOEXEC) == 0 ? keep[0] : -1; },
                       "not a socket"},
        DescriptorCase{"PipeWriteEnd",
                       [](int (&keep)[2]) { return pipe2(keep, O_CLOEXEC) == 0 ? keep[1] : -1; },
                       "not a socket"},
        DescriptorCase{"RegularFile",
                       [](int (&keep)[2]) {
                           keep[0] = open(LUMEN_FIXTURES_DIR "/images/rgb8.png", O_RDONLY | O_CLOEXEC);
                           return keep[0];
                       },
                       "not a socket"},
        DescriptorCase{"DevNull",
                       [](int (&keep)[2]) {
                           keep[0] = open("/dev/null", O_RDWR | O_CLOEXEC);
                           return keep[0];
                       },
                       "not a socket"},
        DescriptorCase{"Closed", [](int (&)[2]) { return -1; }, "not open"}),
    [](const auto& param) { return std::string(param.param.name); });

// Regression: started by hand, or through a wrapper that closes the descriptors above 2 (sudo), the
// window exited 0 without a word. It must say so before it opens anything: here SDL could reach
// no display and no fonts lie beside the program, and either would have been the line instead.
TEST_F(WindowFault, StartedByHandSaysSoBeforeOpeningAnything) {
    lumen::testing::TempDir install;
    const std::string program = install.path() + "/lumen-startup";
    std::filesystem::copy_file(kStartup, program);
    ChildProcess window(SpawnOptions{.program = program,
                                     .setEnv = {{"DISPLAY", ":65000"}, {"SDL_VIDEO_DRIVER", "x11"}},
                                     .unsetEnv = {"WAYLAND_DISPLAY"}});
    ASSERT_TRUE(window.started()) << window.error();
    EXPECT_TRUE(endsWith(window, 15s, 1, noChannelLine("not open")));
}

// The fonts are read while SDL starts; when both fail, SDL's failure is still the one line: the
// window could not have shown anything, whatever its fonts were.
TEST_F(WindowFault, NoDisplayIsTheLineEvenWithoutFonts) {
    lumen::testing::TempDir install;
    const std::string program = install.path() + "/lumen-startup";
    std::filesystem::copy_file(kStartup, program);  // no resources beside it
    makeChannel(SOCK_SEQPACKET);
    auto window = session_.start(SpawnOptions{.program = program,
                                              .setEnv = {{"DISPLAY", ":65000"}, {"SDL_VIDEO_DRIVER", "x11"}},
                                              .unsetEnv = {"WAYLAND_DISPLAY"}},
                                 channel_.get());
    ASSERT_TRUE(window->started()) << window->error();
    ASSERT_TRUE(endsWith(*window, 15s, 1));
    const std::string err = window->stderrText();
    EXPECT_EQ(err.rfind("LUMEN_STARTUP_UI ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("resource"), std::string::npos) << err;
}

// A channel that is there and has ended before the window even looked at it, or that ends while
// it runs (the other tests), ends the window with status 0: only a missing channel is an error.
TEST_F(WindowFault, ChannelEndedBeforeTheStartEndsTheWindowWithStatusZero) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0) << std::strerror(errno);
    close(pair[0]);
    auto window = start(pair[1]);
    close(pair[1]);
    EXPECT_TRUE(endsWith(*window, 15s, 0, ""));
}

// Arguments other than --help and --version are ignored: a launcher that passes some still gets
// its window.
TEST_F(WindowFault, OtherArgumentsAreIgnored) {
    makeChannel(SOCK_SEQPACKET);
    auto window = session_.start(SpawnOptions{.program = kStartup,
                                              .args = {"--verbose", "-h", "extra", "--help=no"},
                                              .setEnv = {{"SDL_VIDEO_DRIVER", "x11"}},
                                              .unsetEnv = {kBackgroundTestVariable}},
                                 channel_.get());
    ASSERT_TRUE(window->started()) << window->error();
    XProbe x(session_.display());
    ASSERT_TRUE(x.waitForWindow(kWindowTitle, 20s, true).has_value()) << window->stderrText();
    const ProgressMessage m = progressRecord(1, 2, "with arguments");
    send(m);
    EXPECT_TRUE(showsFrame(x, expectedFrame(m), 20s));
    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// A copy of the window beside a resources directory whose regular font is the real one cut short:
// refused as a font, never read past its end.
class TruncatedFont : public WindowFault, public ::testing::WithParamInterface<double> {};

TEST_P(TruncatedFont, IsRefusedWithOneLineAndStatusOne) {
    lumen::testing::TempDir install;
    const std::string program = install.path() + "/lumen-startup";
    std::filesystem::copy_file(kStartup, program);
    const std::string resources = install.path() + "/resources";
    std::filesystem::create_directory(resources);
    const std::string real = std::string(LUMEN_BIN_DIR) + "/resources/NotoSans-Regular.ttf";
    std::ifstream in(real, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto keep = static_cast<std::size_t>(static_cast<double>(bytes.size()) * GetParam());
    std::ofstream(resources + "/NotoSans-Regular.ttf", std::ios::binary) << bytes.substr(0, keep);
    std::filesystem::copy_file(std::string(LUMEN_BIN_DIR) + "/resources/NotoSans-Bold.ttf",
                               resources + "/NotoSans-Bold.ttf");

    makeChannel(SOCK_SEQPACKET);
    auto window = start(channel_->windowEnd(), nullptr, program);
    EXPECT_TRUE(endsWith(*window, 20s, 1, "LUMEN_STARTUP_UI Invalid UI font\n"));
}

// From the first bytes of the table directory to all but the last byte.
INSTANTIATE_TEST_SUITE_P(Lengths, TruncatedFont, ::testing::Values(0.00003, 0.001, 0.1, 0.5, 0.9, 0.99999),
                         [](const auto& param) { return "Keep" + std::to_string(param.index); });

// The X server going away under a running window: Xlib reports the lost connection and ends the
// process (its I/O error handler exits), so it neither hangs nor spins. What it printed and the
// status are logged for the record.
// Xlib's default on a broken connection is a line of its own and exit(1) from inside whatever call
// met it; the window says it in its own words instead, as it does on Wayland.
TEST_F(WindowFault, XServerGoneEndsWithOneLineAndStatusOne) {
    makeChannel(SOCK_SEQPACKET);
    auto window = startWithChannel();
    {
        XProbe x(session_.display());
        ASSERT_TRUE(x.waitForWindow(kWindowTitle, 20s, true).has_value()) << window->stderrText();
        send(progressRecord(1, 3, "the display is about to go"));
        std::this_thread::sleep_for(200ms);
    }
    session_.stopServer();
    EXPECT_TRUE(endsWith(*window, 10s, 1, "LUMEN_STARTUP_UI Display connection lost\n"))
        << "10 s after the X server went away";
}

}  // namespace
