// The launcher API against a stand-in window (lumen_channel_probe) that reports what it was given:
// descriptors, environment, signal state and every record, so each can be checked exactly.
#include "probe_output.hpp"
#include "temp_dir.hpp"

#include <lumen/launcher/startup_window.hpp>

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using lumen::launcher::ReportResult;
using lumen::launcher::StartupError;
using lumen::launcher::StartupOptions;
using lumen::launcher::StartupWindow;
using lumen::testing::ProbeOutput;
using lumen::testing::ProbeRecord;
using lumen::testing::TempDir;
using namespace std::chrono_literals;

class StartupWindowWithProbe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        // A SIGPIPE from a send to a dead window would end this test program: make sure it would.
        previousPipe_ = std::signal(SIGPIPE, SIG_DFL);
    }
    void TearDown() override { std::signal(SIGPIPE, previousPipe_); }

    StartupOptions probeOptions(const std::string& mode = "normal", int exitStatus = 0) const {
        StartupOptions options;
        options.executable = LUMEN_PROBE_PATH;
        options.environment = {{"LUMEN_PROBE_OUTPUT", output_.string()},
                               {"LUMEN_PROBE_MODE", mode},
                               {"LUMEN_PROBE_EXIT", std::to_string(exitStatus)}};
        return options;
    }
    ProbeOutput output() const { return ProbeOutput(output_); }
    // The probe has listed what it started with and is reading the channel.
    static bool ready(const ProbeOutput& o) { return !o.value("SigIgn").empty(); }

    TempDir dir_;
    std::filesystem::path output_ = dir_ / "probe.txt";
    void (*previousPipe_)(int) = SIG_DFL;
};

TEST_F(StartupWindowWithProbe, HandsOverOnlyTheChannelAndStandardDescriptors) {
    // Descriptors this process holds without close-on-exec must not reach the window either.
    const int leakyFile = ::open("/dev/null", O_RDONLY);
    int leakyPipe[2];
    ASSERT_EQ(::pipe(leakyPipe), 0);
    ASSERT_GE(leakyFile, 0);

    StartupWindow window = StartupWindow::start(probeOptions());
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    EXPECT_EQ(out.value("fds"), "0 1 2 3");
    EXPECT_EQ(out.value("stdin"), "/dev/null");
    EXPECT_EQ(out.value("channel"), "seqpacket");
    EXPECT_EQ(window.close(), 0);

    ::close(leakyFile);
    ::close(leakyPipe[0]);
    ::close(leakyPipe[1]);
}

TEST_F(StartupWindowWithProbe, WindowStartsWithDefaultSignalHandling) {
    // A launcher that ignores SIGINT and blocks SIGUSR1 must not pass either on.
    sigset_t block;
    sigset_t previousMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &previousMask), 0);
    void (*previousInt)(int) = std::signal(SIGINT, SIG_IGN);

    StartupWindow window = StartupWindow::start(probeOptions());
    std::signal(SIGINT, previousInt);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    // Signals 1-31 only: glibc's posix_spawn itself leaves its two internal real-time signals
    // (32, 33) ignored in every program it starts; that program's libc installs its own handlers.
    const auto standard = [](const std::string& mask) { return std::stoull(mask, nullptr, 16) & 0x7FFFFFFFull; };
    EXPECT_EQ(standard(out.value("SigBlk")), 0u) << out.value("SigBlk");
    EXPECT_EQ(standard(out.value("SigIgn")), 0u) << out.value("SigIgn");
    EXPECT_EQ(window.close(), 0);
}

TEST_F(StartupWindowWithProbe, PassesEnvironmentOverridesAndBackgroundTest) {
    StartupOptions options = probeOptions();
    options.backgroundTest = true;
    options.environment.emplace_back("LUMEN_PROBE_EXTRA", "first");
    options.environment.emplace_back("LUMEN_PROBE_EXTRA", "second");  // the later one wins
    StartupWindow window = StartupWindow::start(options);
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    EXPECT_EQ(out.value("env MARLIN_PORT_BACKGROUND_TEST"), "1");
    EXPECT_EQ(out.value("env LUMEN_PROBE_EXTRA"), "second");
    EXPECT_EQ(window.close(), 0);
}

TEST_F(StartupWindowWithProbe, DeliversWholeRecordsInOrder) {
    StartupWindow window = StartupWindow::start(probeOptions());
    EXPECT_EQ(window.report(1, 4, "Loading maps"), ReportResult::Sent);
    EXPECT_EQ(window.report(2, 4, "Caf\xC3\xA9 \xE2\x9C\x93"), ReportResult::Sent);
    EXPECT_EQ(window.report(0, 0, ""), ReportResult::Sent);
    LumenProgressRecord raw{};
    raw.kind = 2;  // passed on as it stands: judging records is the window's business
    raw.completed = UINT64_MAX;
    EXPECT_EQ(window.send(raw), ReportResult::Sent);
    EXPECT_FALSE(window.pending());
    EXPECT_EQ(window.close(), 0);

    ProbeOutput out = output();
    out.reload();
    EXPECT_TRUE(out.ended()) << out.text();
    const std::vector<ProbeRecord> expected = {
        {280, 1, 12, 1, 4, "Loading maps"},
        {280, 1, 6, 2, 4, "Caf\xE9 ?"},
        {280, 1, 0, 0, 0, ""},
        {280, 2, 0, UINT64_MAX, 0, ""},
    };
    EXPECT_EQ(out.records(), expected) << out.text();
}

class CloseStatus : public StartupWindowWithProbe, public ::testing::WithParamInterface<int> {};

TEST_P(CloseStatus, CloseReturnsTheWindowsExitStatus) {
    StartupWindow window = StartupWindow::start(probeOptions("normal", GetParam()));
    EXPECT_EQ(window.report(1, 2, "x"), ReportResult::Sent);
    EXPECT_EQ(window.close(), GetParam());
    EXPECT_EQ(window.close(), GetParam()) << "a second close gives the same status";
    EXPECT_FALSE(window.running());
    EXPECT_EQ(window.report(2, 2, "late"), ReportResult::WindowGone);
}

INSTANTIATE_TEST_SUITE_P(Statuses, CloseStatus, ::testing::Values(0, 1, 7, 255));

TEST_F(StartupWindowWithProbe, CloseKillsAWindowThatDoesNotExitInTime) {
    StartupOptions options = probeOptions("ignore-end");
    options.closeTimeout = 300ms;
    StartupWindow window = StartupWindow::start(options);
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    EXPECT_EQ(window.close(), 128 + SIGKILL);
    out.reload();
    EXPECT_TRUE(out.ended()) << "the probe saw the end of the channel before it was killed";
}

TEST_F(StartupWindowWithProbe, ReportAfterTheWindowDiedSaysSoWithoutSignal) {
    StartupWindow window = StartupWindow::start(probeOptions("exit-after-first", 5));
    EXPECT_EQ(window.report(1, 3, "first"), ReportResult::Sent);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (window.running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(window.running());
    EXPECT_EQ(window.report(2, 3, "second"), ReportResult::WindowGone);
    EXPECT_EQ(window.flush(), ReportResult::WindowGone);
    EXPECT_EQ(window.report(3, 3, "third"), ReportResult::WindowGone);
    EXPECT_EQ(window.close(), 5);
}

TEST_F(StartupWindowWithProbe, KilledWindowIsReportedAsGone) {
    StartupWindow window = StartupWindow::start(probeOptions());
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    ::kill(window.pid(), SIGKILL);
    // The kernel closes the window's end as the process dies; sends fail from then on.
    ReportResult result = ReportResult::Sent;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (result != ReportResult::WindowGone && std::chrono::steady_clock::now() < deadline) {
        result = window.report(1, 2, "anyone there?");
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(result, ReportResult::WindowGone);
    EXPECT_EQ(window.close(), 128 + SIGKILL);
}

TEST_F(StartupWindowWithProbe, FloodAgainstStalledWindowNeverBlocksAndKeepsTheNewest) {
    StartupWindow window = StartupWindow::start(probeOptions());
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    ASSERT_EQ(::kill(window.pid(), SIGSTOP), 0);

    // Far more than the socket holds: with a blocking send this loop would never end.
    constexpr std::uint64_t kReports = 5000;
    std::size_t pendingCount = 0;
    for (std::uint64_t i = 1; i <= kReports; ++i) {
        const ReportResult r = window.report(i, kReports, "step " + std::to_string(i));
        ASSERT_NE(r, ReportResult::WindowGone);
        if (r == ReportResult::Pending) ++pendingCount;
    }
    EXPECT_GT(pendingCount, 0u) << "the stalled window's socket never filled up";
    EXPECT_TRUE(window.pending());
    EXPECT_EQ(window.flush(), ReportResult::Pending) << "still stalled: nothing can move";

    ASSERT_EQ(::kill(window.pid(), SIGCONT), 0);
    EXPECT_EQ(window.flush(10s), ReportResult::Sent);
    EXPECT_FALSE(window.pending());
    EXPECT_EQ(window.close(), 0);

    out.reload();
    ASSERT_FALSE(out.records().empty());
    EXPECT_LT(out.records().size(), kReports) << "records were dropped while the window stalled";
    const ProbeRecord newest{280, 1, 9, kReports, kReports, "step 5000"};
    EXPECT_EQ(out.records().back(), newest);
    // Older states never arrive after newer ones.
    for (std::size_t i = 1; i < out.records().size(); ++i) {
        ASSERT_LT(out.records()[i - 1].completed, out.records()[i].completed) << "record " << i;
    }
}

TEST_F(StartupWindowWithProbe, CloseDeliversThePendingRecordFirst) {
    StartupWindow window = StartupWindow::start(probeOptions());
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    ASSERT_EQ(::kill(window.pid(), SIGSTOP), 0);
    for (std::uint64_t i = 1; !window.pending() && i < 100000; ++i) window.report(i, 0, "filling");
    ASSERT_TRUE(window.pending());
    EXPECT_EQ(window.report(7, 7, "last words"), ReportResult::Pending);
    ::kill(window.pid(), SIGCONT);
    EXPECT_EQ(window.close(), 0);
    out.reload();
    ASSERT_FALSE(out.records().empty());
    EXPECT_EQ(out.records().back(), (ProbeRecord{280, 1, 10, 7, 7, "last words"}));
}

TEST_F(StartupWindowWithProbe, DestructorEndsTheWindow) {
    {
        StartupWindow window = StartupWindow::start(probeOptions());
        window.report(1, 2, "going");
    }
    ProbeOutput out = output();
    out.reload();
    EXPECT_TRUE(out.ended()) << out.text();
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "no child left behind";
}

TEST_F(StartupWindowWithProbe, MovedFromWindowSendsNothing) {
    StartupWindow first = StartupWindow::start(probeOptions());
    StartupWindow second = std::move(first);
    EXPECT_EQ(first.report(1, 2, "old"), ReportResult::WindowGone);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(second.report(1, 2, "new"), ReportResult::Sent);
    EXPECT_EQ(second.close(), 0);
    ProbeOutput out = output();
    out.reload();
    ASSERT_EQ(out.records().size(), 1u);
    EXPECT_EQ(out.records()[0].text, "new");
}

struct StartFailure {
    const char* name;
    const char* reason;  // expected in the message
    friend void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }
};

class StartFailures : public ::testing::TestWithParam<StartFailure> {
protected:
    TempDir dir_;
};

TEST_P(StartFailures, ThrowBeforeAnythingIsSpawned) {
    const std::string name = GetParam().name;
    std::filesystem::path path = dir_ / "window";
    if (name == "Directory") {
        std::filesystem::create_directory(path);
    } else if (name == "NotExecutable") {
        std::ofstream(path) << "#!/bin/sh\nexit 0\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } else if (name == "NotRegular") {
        path = "/dev/null";
    }
    StartupOptions options;
    options.executable = path;
    try {
        StartupWindow::start(options);
        FAIL() << "started " << path;
    } catch (const StartupError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    }
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child was started";
}

INSTANTIATE_TEST_SUITE_P(Paths, StartFailures,
                         ::testing::Values(StartFailure{"Missing", "No such file or directory"},
                                           StartFailure{"Directory", "Is a directory"},
                                           StartFailure{"NotExecutable", "Permission denied"},
                                           StartFailure{"NotRegular", "not a regular file"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
