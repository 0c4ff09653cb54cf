// The launcher API against a stand-in window (lumen_channel_probe) that reports what it was given:
// descriptors, environment, signal state and every record, so each can be checked exactly.
#include "missing_tool.hpp"
#include "poll_until.hpp"
#include "probe_output.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"

#include <lumen/launcher/startup_window.hpp>

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using lumen::launcher::ProgressMessage;
using lumen::launcher::kWindowPresentation;
using lumen::launcher::ReportResult;
using lumen::launcher::StartupError;
using lumen::launcher::StartupOptions;
using lumen::launcher::StartupWindow;
using lumen::launcher::TimeoutReason;
using lumen::testing::ProbeOutput;
using lumen::testing::progressRecord;
using lumen::testing::ReceivedMessage;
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
    // A window program that runs the probe as its child instead of replacing itself with it.
    std::filesystem::path wrapperScript(const std::string& name = "wrapper.sh") const {
        const std::filesystem::path script = dir_ / name;
        std::ofstream(script) << "#!/bin/sh\n'" LUMEN_PROBE_PATH "'\nexit $?\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }
    // Stops the probe and reports until the socket is full and a record is pending; the caller
    // resumes the probe with SIGCONT.
    static void stallUntilPending(StartupWindow& window) {
        ASSERT_EQ(::kill(window.pid(), SIGSTOP), 0);
        for (std::uint64_t i = 1; !window.pending() && i < 100000; ++i) window.report(i, 0, "filling");
        ASSERT_TRUE(window.pending());
    }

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
    EXPECT_EQ(out.value("env " LUMEN_BACKGROUND_TEST_VARIABLE), "1");
    EXPECT_EQ(out.value("env LUMEN_PROBE_EXTRA"), "second");
    EXPECT_EQ(window.close(), 0);
}

// Close requests are asked for only by a caller that wants them: an inherited request from the
// caller's own environment is not passed on, and the caller's environment overrides still win.
TEST_F(StartupWindowWithProbe, AsksForCloseRequestsOnlyWhenTheCallerDoes) {
    struct Case {
        const char* inherited;  // nullptr: unset
        bool asked;
        std::optional<std::string> override;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, false, std::nullopt, "-"},   {"1", false, std::nullopt, "-"},
        {nullptr, true, std::nullopt, "1"},    {"0", true, std::nullopt, "1"},
        {"1", false, std::string("1"), "1"},
    };
    const char* before = std::getenv(LUMEN_REPORT_CLOSE_VARIABLE);
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("inherited ") + (c.inherited ? c.inherited : "unset") + ", asked " +
                     (c.asked ? "yes" : "no") + ", override " + c.override.value_or("none"));
        std::filesystem::remove(output_);
        if (c.inherited) ::setenv(LUMEN_REPORT_CLOSE_VARIABLE, c.inherited, 1);
        else ::unsetenv(LUMEN_REPORT_CLOSE_VARIABLE);
        StartupOptions options = probeOptions();
        options.reportCloseRequests = c.asked;
        if (c.override) options.environment.emplace_back(LUMEN_REPORT_CLOSE_VARIABLE, *c.override);
        StartupWindow window = StartupWindow::start(options);
        ProbeOutput out = output();
        ASSERT_TRUE(out.waitFor(ready)) << out.text();
        EXPECT_EQ(out.value("env " LUMEN_REPORT_CLOSE_VARIABLE), c.expected);
        EXPECT_EQ(window.close(), 0);
    }
    if (saved) ::setenv(LUMEN_REPORT_CLOSE_VARIABLE, saved->c_str(), 1);
    else ::unsetenv(LUMEN_REPORT_CLOSE_VARIABLE);
}

// A request wakes a caller waiting on the descriptor and is reported once; the window's other
// messages are passed over; records still flow and close() ends the window as usual.
TEST_F(StartupWindowWithProbe, ReportsACloseRequestOnceAndWakesAWaitingCaller) {
    StartupOptions options = probeOptions("request-close");
    options.reportCloseRequests = true;
    StartupWindow window = StartupWindow::start(options);
    ProbeOutput out = output();
    const auto sent = [&](const char* line) {
        return out.waitFor([&](const ProbeOutput& o) { return o.text().find(line) != std::string::npos; });
    };
    EXPECT_FALSE(window.closeRequested());
    ASSERT_EQ(window.report(1, 2, "working"), ReportResult::Sent);
    ASSERT_TRUE(sent("sent other\n")) << out.text();
    EXPECT_FALSE(window.closeRequested()) << "a message of another kind is not a request";

    ASSERT_EQ(window.report(2, 2, "done"), ReportResult::Sent);
    pollfd p{window.closeRequestDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1) << "no close request arrived";
    EXPECT_TRUE(window.closeRequested());
    EXPECT_FALSE(window.closeRequested()) << "a request is reported once";
    ASSERT_TRUE(sent("sent request\n")) << out.text();
    EXPECT_EQ(window.close(), 0);
    EXPECT_FALSE(window.timedOut());
    EXPECT_EQ(window.closeRequestDescriptor(), -1);
    EXPECT_FALSE(window.closeRequested());
}

// The window gets SDL's software renderer unless the caller picked a renderer, in its own
// environment or in the options; a variable the caller set is never replaced, and the video
// driver always passes through.
TEST_F(StartupWindowWithProbe, ChoosesSoftwarePresentationUnlessTheCallerChoseOne) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> inherited;  // this process's environment
        std::vector<std::pair<std::string, std::string>> options;    // StartupOptions::environment
        const char* renderDriver;
        const char* acceleration;
    };
    const std::string ours = kWindowPresentation[0].value;
    const std::vector<Case> cases = {
        {"nothing chosen", {}, {}, ours.c_str(), "0"},
        {"renderer inherited", {{"SDL_RENDER_DRIVER", "opengl"}}, {}, "opengl", "-"},
        {"renderer in options", {}, {{"SDL_RENDER_DRIVER", "opengles2"}}, "opengles2", "-"},
        {"SDL's default asked for by an empty value", {}, {{"SDL_RENDER_DRIVER", ""}}, "", "-"},
        {"only acceleration inherited", {{"SDL_FRAMEBUFFER_ACCELERATION", "1"}}, {}, ours.c_str(), "1"},
        {"only acceleration in options", {}, {{"SDL_FRAMEBUFFER_ACCELERATION", "1"}}, ours.c_str(), "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, value] : c.inherited) ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("SDL_VIDEO_DRIVER", "x11", 1);
        StartupOptions options = probeOptions();
        options.environment.insert(options.environment.end(), c.options.begin(), c.options.end());
        StartupWindow window = StartupWindow::start(options);
        for (const auto& [name, value] : c.inherited) ::unsetenv(name.c_str());
        ::unsetenv("SDL_VIDEO_DRIVER");

        ProbeOutput out = output();
        ASSERT_TRUE(out.waitFor(ready)) << out.text();
        EXPECT_EQ(out.value("env SDL_RENDER_DRIVER"), c.renderDriver);
        EXPECT_EQ(out.value("env SDL_FRAMEBUFFER_ACCELERATION"), c.acceleration);
        EXPECT_EQ(out.value("env SDL_VIDEO_DRIVER"), "x11");
        EXPECT_EQ(window.close(), 0);
        std::filesystem::remove(output_);
    }
}

TEST_F(StartupWindowWithProbe, DeliversWholeRecordsInOrder) {
    StartupWindow window = StartupWindow::start(probeOptions());
    EXPECT_EQ(window.report(1, 4, "Loading maps"), ReportResult::Sent);
    EXPECT_EQ(window.report(2, 4, "Caf\xC3\xA9 \xE2\x9C\x93"), ReportResult::Sent);
    EXPECT_EQ(window.report(0, 0, ""), ReportResult::Sent);
    ProgressMessage raw{};
    raw.kind = 2;  // passed on as it stands: judging records is the window's business
    raw.completed = UINT64_MAX;
    EXPECT_EQ(window.send(raw), ReportResult::Sent);
    EXPECT_FALSE(window.pending());
    EXPECT_EQ(window.close(), 0);

    ProbeOutput out = output();
    out.reload();
    EXPECT_TRUE(out.ended()) << out.text();
    const std::vector<ReceivedMessage> expected = {
        {280, progressRecord(1, 4, "Loading maps")},
        {280, progressRecord(2, 4, "Caf\xE9 ?")},  // the kit's conversion to ISO 8859-1
        {280, progressRecord(0, 0, "")},
        {280, raw},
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
    EXPECT_TRUE(window.timedOut());
    out.reload();
    EXPECT_TRUE(out.ended()) << "the probe saw the end of the channel before it was killed";
}

// A window that hung and was ended by close() gave the same status as one that someone else
// killed, so lumen-progress said "ended by signal 9" of a window it had ended itself. timedOut()
// tells the two apart, whatever the way the window hangs.
struct HungCase {
    const char* name;
    const char* mode;   // of the probe
    int signal;         // sent to the probe once it is ready, 0 for none
    int status;         // close()'s
    bool timedOut;
    TimeoutReason reason;
    friend void PrintTo(const HungCase& c, std::ostream* os) { *os << c.name; }
};

class HungWindow : public StartupWindowWithProbe, public ::testing::WithParamInterface<HungCase> {};

TEST_P(HungWindow, IsNotReportedAsKilledBySomeoneElse) {
    const HungCase& c = GetParam();
    StartupOptions options = probeOptions(c.mode);
    options.closeTimeout = 300ms;
    StartupWindow window = StartupWindow::start(options);
    EXPECT_EQ(window.closeTimeout(), 300ms);
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    if (c.signal != 0) {
        ASSERT_EQ(::kill(window.pid(), c.signal), 0);
    }
    if (c.signal != 0 && c.signal != SIGSTOP) {
        ASSERT_TRUE(lumen::testing::pollUntil([&] { return !window.running(); }, 10s, 5ms));
    }
    EXPECT_FALSE(window.timedOut()) << "before close()";
    EXPECT_EQ(window.close(), c.status);
    EXPECT_EQ(window.timedOut(), c.timedOut);
    EXPECT_EQ(window.timeoutReason(), c.reason);
    EXPECT_EQ(window.close(), c.status) << "a second close gives the same status";
    EXPECT_EQ(window.timedOut(), c.timedOut);
    EXPECT_EQ(window.timeoutReason(), c.reason);
}

// Asleep for good after the end of the channel, or stopped: no progress, ended after closeTimeout.
INSTANTIATE_TEST_SUITE_P(
    Ways, HungWindow,
    ::testing::Values(
        HungCase{"IgnoringTheEndOfTheChannel", "ignore-end", 0, 128 + SIGKILL, true, TimeoutReason::NoProgress},
        HungCase{"Stopped", "normal", SIGSTOP, 128 + SIGKILL, true, TimeoutReason::NoProgress},
        HungCase{"KilledBySomeoneElse", "normal", SIGKILL, 128 + SIGKILL, false, TimeoutReason::None},
        HungCase{"EndedByAnotherSignal", "normal", SIGTERM, 128 + SIGTERM, false, TimeoutReason::None},
        HungCase{"ClosingInTime", "normal", 0, 0, false, TimeoutReason::None}),
    [](const auto& p) { return std::string(p.param.name); });

// On a loaded machine (some 30 jobs at once) a window needed more than closeTimeout to exit after
// the end of the channel, and close() killed it: 137 for a run that had gone well. A window that
// is still working is slow, not hung. The stand-in works for seconds of processor time after the
// end and then exits 0; on a loaded machine it only takes longer, and is runnable all the while.
struct SlowCase {
    const char* name;
    const char* wrapper;  // the name of a script that runs the probe as its child; nullptr: none
    std::chrono::milliseconds closeTimeout;
    std::chrono::milliseconds closeLimit;
    const char* mode;
    friend void PrintTo(const SlowCase& c, std::ostream* os) { *os << c.name; }
};

class SlowWindow : public StartupWindowWithProbe, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowWindow, IsWaitedForWhileItWorks) {
    const SlowCase& c = GetParam();
    StartupOptions options = probeOptions(c.mode);
    if (c.wrapper != nullptr) options.executable = wrapperScript(c.wrapper);
    options.closeTimeout = c.closeTimeout;
    options.closeLimit = c.closeLimit;
    StartupWindow window = StartupWindow::start(options);
    EXPECT_EQ(window.closeLimit(), std::max(c.closeLimit, c.closeTimeout));
    EXPECT_EQ(window.report(1, 1, "done"), ReportResult::Sent);
    EXPECT_EQ(window.close(), 0) << "ended while it worked";
    EXPECT_FALSE(window.timedOut());
    EXPECT_EQ(window.timeoutReason(), TimeoutReason::None);
    ProbeOutput out = output();
    out.reload();
    EXPECT_TRUE(out.ended()) << out.text();
}

// The bound is far off in the first two: what ends a busy window there is for this test to say.
INSTANTIATE_TEST_SUITE_P(
    Ways, SlowWindow,
    ::testing::Values(
        SlowCase{"Busy", nullptr, 1s, 10min, "busy-end:2500"},
        // The script waits, asleep, while its child works: the group's progress is what counts.
        // Its name, which /proc/PID/stat shows in parentheses, is one that a reading from the
        // first ')' takes for a runnable process in group 2.
        SlowCase{"BusyChildOfAWrapper", "busy) R 1 2 (x", 1s, 10min, "busy-end:2500"},
        // A caller's closeTimeout longer than closeLimit is never cut short by the bound.
        SlowCase{"LimitBelowTheCallersTimeout", nullptr, 10min, 100ms, "busy-end:1500"}),
    [](const auto& p) { return std::string(p.param.name); });

// The state letter of process `pid` (R, S, T, Z...), from /proc; '-' when there is no such process.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return '-';
    const std::size_t nameEnd = text.rfind(')');  // the name may hold spaces and parentheses
    return nameEnd != std::string::npos && nameEnd + 2 < text.size() ? text[nameEnd + 2] : '?';
}

// True once process `pid` has ended: it is gone, or a zombie that its new parent has yet to reap.
bool ended(pid_t pid) {
    const char state = processState(pid);
    return state == '-' || state == 'Z';
}

// A window program that runs the window as its child (a shell script that does not exec): when
// close() timed out, it killed the script alone, and the script's child went on running with this
// process's standard output and error. The whole process group of the window is ended now.
TEST_F(StartupWindowWithProbe, TimedOutCloseEndsWhatAWrapperWindowStarted) {
    StartupOptions options = probeOptions("ignore-end");
    options.executable = wrapperScript();
    options.closeTimeout = 300ms;
    StartupWindow window = StartupWindow::start(options);
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    const pid_t probe = std::stoi(out.value("pid"));
    ASSERT_NE(probe, window.pid()) << "the script replaced itself with the probe";
    EXPECT_EQ(::getpgid(window.pid()), window.pid()) << "not in a process group of its own";
    EXPECT_EQ(::getpgid(probe), window.pid());

    EXPECT_EQ(window.close(), 128 + SIGKILL);
    EXPECT_TRUE(window.timedOut());
    const bool probeEnded = lumen::testing::pollUntil([&] { return ended(probe); }, 10s, 5ms);
    EXPECT_TRUE(probeEnded) << "the script's child outlived close()";
    if (!probeEnded) ::kill(probe, SIGKILL);
}

// A window that never stops working (caught in a loop) is ended at the bound, and says so.
TEST_F(StartupWindowWithProbe, BusyForeverWindowIsEndedAtTheLimit) {
    StartupOptions options = probeOptions("busy-end:forever");
    options.executable = wrapperScript();
    options.closeTimeout = 300ms;
    options.closeLimit = 1s;
    StartupWindow window = StartupWindow::start(options);
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    const pid_t probe = std::stoi(out.value("pid"));
    EXPECT_EQ(window.close(), 128 + SIGKILL);
    EXPECT_TRUE(window.timedOut());
    EXPECT_EQ(window.timeoutReason(), TimeoutReason::Limit);
    const bool probeEnded = lumen::testing::pollUntil([&] { return ended(probe); }, 10s, 5ms);
    EXPECT_TRUE(probeEnded) << "the busy child outlived close()";
    if (!probeEnded) ::kill(probe, SIGKILL);
}

TEST_F(StartupWindowWithProbe, ReportAfterTheWindowDiedSaysSoWithoutSignal) {
    StartupWindow window = StartupWindow::start(probeOptions("exit-after-first", 5));
    EXPECT_EQ(window.report(1, 3, "first"), ReportResult::Sent);
    lumen::testing::pollUntil([&] { return !window.running(); }, 10s, 5ms);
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
    const ReceivedMessage newest{280, progressRecord(kReports, kReports, "step 5000")};
    EXPECT_EQ(out.records().back(), newest);
    // Older states never arrive after newer ones.
    for (std::size_t i = 1; i < out.records().size(); ++i) {
        ASSERT_LT(out.records()[i - 1].record.completed, out.records()[i].record.completed) << "record " << i;
    }
}

TEST_F(StartupWindowWithProbe, CloseDeliversThePendingRecordFirst) {
    StartupWindow window = StartupWindow::start(probeOptions());
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    stallUntilPending(window);
    EXPECT_EQ(window.report(7, 7, "last words"), ReportResult::Pending);
    ::kill(window.pid(), SIGCONT);
    EXPECT_EQ(window.close(), 0);
    out.reload();
    ASSERT_FALSE(out.records().empty());
    EXPECT_EQ(out.records().back(), (ReceivedMessage{280, progressRecord(7, 7, "last words")}));
}

// milliseconds::max() means "as long as it takes". Converted to the clock's nanoseconds as it
// stands it would overflow (a report under UndefinedBehaviorSanitizer) into a deadline in the
// past: close() would kill the window at once and flush() give up at once.
TEST_F(StartupWindowWithProbe, ForeverCloseTimeoutWaitsForTheWindow) {
    StartupOptions options = probeOptions();
    options.closeTimeout = std::chrono::milliseconds::max();
    StartupWindow window = StartupWindow::start(options);
    EXPECT_EQ(window.report(1, 2, "x"), ReportResult::Sent);
    EXPECT_EQ(window.close(), 0) << "killed instead of waited for";
}

TEST_F(StartupWindowWithProbe, ForeverFlushWaitsForRoom) {
    StartupWindow window = StartupWindow::start(probeOptions());
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor(ready)) << out.text();
    stallUntilPending(window);
    EXPECT_EQ(window.report(9, 9, "newest"), ReportResult::Pending);
    EXPECT_EQ(window.flush(std::chrono::milliseconds::min()), ReportResult::Pending) << "a negative wait is none";
    // Resumed a little later from another thread, so that the flush below has to wait for room.
    const pid_t probe = window.pid();
    std::thread resume([probe] {
        std::this_thread::sleep_for(200ms);
        ::kill(probe, SIGCONT);
    });
    EXPECT_EQ(window.flush(std::chrono::milliseconds::max()), ReportResult::Sent);
    resume.join();
    EXPECT_EQ(window.close(), 0);
    out.reload();
    ASSERT_FALSE(out.records().empty());
    EXPECT_EQ(out.records().back(), (ReceivedMessage{280, progressRecord(9, 9, "newest")}));
}

// Runs `body` in a forked child of this test program and returns its exit status (128 + N after
// signal N). The child ends with _Exit: none of the parent's objects are destroyed twice.
int runForked(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(body());
    if (child < 0) return -1;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An application started with standard input, output or error closed got that number for its
// end of the channel from socketpair, and its own output (or, for standard input, what it read)
// went through the channel: lumen-progress <&- read its own channel as its input, forever.
class ClosedStandardDescriptor : public StartupWindowWithProbe, public ::testing::WithParamInterface<int> {};

TEST_P(ClosedStandardDescriptor, StaysOutOfTheChannel) {
    const int closed = GetParam();
    const StartupOptions options = probeOptions();
    const int status = runForked([&] {
        ::close(closed);
        std::optional<StartupWindow> window;
        try {
            window.emplace(StartupWindow::start(options));
        } catch (const StartupError&) {
            return 10;
        }
        if (::fcntl(closed, F_GETFD) != -1) return 11;  // something of the launcher took the number
        // What the application writes there must fail as on any closed descriptor.
        const char output[] = "the application's own output\n";
        if (::write(closed, output, sizeof output - 1) >= 0) return 12;
        if (window->report(1, 2, "only records") != ReportResult::Sent) return 13;
        return window->close() == 0 ? 0 : 14;
    });
    EXPECT_EQ(status, 0);
    ProbeOutput out = output();
    out.reload();
    EXPECT_TRUE(out.ended()) << out.text();
    const std::vector<ReceivedMessage> expected = {{280, progressRecord(1, 2, "only records")}};
    EXPECT_EQ(out.records(), expected) << out.text();
}

std::string standardName(const ::testing::TestParamInfo<int>& info) {
    static constexpr const char* kNames[] = {"Input", "Output", "Error"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedStandardDescriptor, ::testing::Values(0, 1, 2), standardName);

// Under a low limit of open files (ulimit -n 8) start() must still work: asking for the window's
// end at descriptor 10 or above would fail with "fcntl: Invalid argument". Five descriptors are
// enough: 0-2 and the two ends at 3 and 4, whichever of 0-2 the application started without.
// Below that start() says why in words.
struct LimitCase {
    const char* name;
    rlim_t limit;              // of open files
    std::vector<int> closed;   // of 0-2, closed before start()
    bool starts;
    friend void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }
};

class FewDescriptors : public StartupWindowWithProbe, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(FewDescriptors, AreEnoughForTheChannelOrSaySo) {
    const LimitCase& c = GetParam();
    const StartupOptions options = probeOptions();
    const std::filesystem::path messageFile = dir_ / "message.txt";
    const int status = runForked([&] {
        // Only what an application started this way has open: 0-2, less those it lacks.
        ::close_range(STDERR_FILENO + 1, ~0u, 0);
        for (const int fd : c.closed) ::close(fd);
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 30;
        limit.rlim_cur = c.limit;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 31;
        std::optional<StartupWindow> window;
        try {
            window.emplace(StartupWindow::start(options));
        } catch (const StartupError& error) {
            // Written once the limit no longer matters: the file needs a descriptor of its own.
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            std::ofstream(messageFile) << error.what();
            return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? 10 : 32;
        }
        if (window->report(1, 2, "few descriptors") != ReportResult::Sent) return 33;
        return window->close();
    });
    std::ifstream in(messageFile);
    const std::string message{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (c.starts) {
        EXPECT_EQ(status, 0) << message;
        ProbeOutput out = output();
        out.reload();
        // The window gets /dev/null as its input, this process's output and error as they are.
        std::string fds = "0";
        for (const int fd : {1, 2}) {
            if (std::find(c.closed.begin(), c.closed.end(), fd) == c.closed.end()) fds += " " + std::to_string(fd);
        }
        EXPECT_EQ(out.value("fds"), fds + " 3") << out.text();
        const std::vector<ReceivedMessage> expected = {{280, progressRecord(1, 2, "few descriptors")}};
        EXPECT_EQ(out.records(), expected) << out.text();
        EXPECT_TRUE(out.ended()) << out.text();
    } else {
        EXPECT_EQ(status, 10) << "10: refused without starting anything";
        EXPECT_EQ(message, "Cannot start the startup window " LUMEN_PROBE_PATH
                           ": no descriptors left for the channel (socketpair: Too many open files): it needs two, "
                           "one numbered 3 or above and one 4 or above, and this process may have only " +
                               std::to_string(c.limit) + " files open (ulimit -n)");
        EXPECT_FALSE(std::filesystem::exists(output_)) << "the window was started";
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FewDescriptors,
                         ::testing::Values(LimitCase{"EightAsReported", 8, {}, true},
                                           LimitCase{"Five", 5, {}, true},
                                           LimitCase{"FiveWithoutInput", 5, {0}, true},
                                           LimitCase{"FiveWithoutOutput", 5, {1}, true},
                                           LimitCase{"FiveWithoutAnyStandardDescriptor", 5, {0, 1, 2}, true},
                                           LimitCase{"FourIsTooFew", 4, {}, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The terminal's signals (Ctrl-C: SIGINT to the launcher's process group) do not reach the
// window, which has a group of its own; it must still not outlive a launcher that dies of them.
// The launcher below is a job in a session of its own, as in a terminal, and this test's forked
// child stands in for init: it is the subreaper that gets the window once the launcher is gone,
// and says how each process it reaps ended.
struct InterruptCase {
    const char* name;
    bool wrapper;         // the window program runs the probe as its child
    bool stopped;         // the probe is stopped (SIGSTOP) when the launcher gets Ctrl-C
    const char* reaped;   // what the subreaper reaps after the launcher: the window's end
    friend void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }
};

class LauncherInterrupted : public StartupWindowWithProbe, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(LauncherInterrupted, WindowDoesNotOutliveIt) {
    const InterruptCase& c = GetParam();
    StartupOptions options = probeOptions();
    if (c.wrapper) options.executable = wrapperScript();
    const std::filesystem::path reportFile = dir_ / "reaped.txt";
    const std::filesystem::path probeOutput = output_;
    const int status = runForked([&] {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 40;
        const pid_t launcher = ::fork();
        if (launcher == 0) {
            ::setsid();
            std::signal(SIGINT, SIG_DFL);
            try {
                StartupWindow window = StartupWindow::start(options);
                window.report(1, 2, "before Ctrl-C");
                for (;;) ::pause();
            } catch (const StartupError&) {
                std::_Exit(41);
            }
        }
        if (launcher < 0) return 42;
        ProbeOutput out(probeOutput);
        if (!out.waitFor([](const ProbeOutput& o) { return !o.records().empty(); })) return 43;
        const pid_t probe = std::stoi(out.value("pid"));
        const pid_t group = ::getpgid(probe);
        if (c.stopped) {
            // Stopped for sure before the launcher goes: only then does the system hang it up.
            if (::kill(probe, SIGSTOP) != 0) return 44;
            if (!lumen::testing::pollUntil([&] { return processState(probe) == 'T'; }, 10s, 1ms)) return 47;
        }
        ::kill(-launcher, SIGINT);
        int launcherStatus = 0;
        if (::waitpid(launcher, &launcherStatus, 0) != launcher) return 45;
        if (!WIFSIGNALED(launcherStatus) || WTERMSIG(launcherStatus) != SIGINT) return 46;
        std::string reaped;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            int st = 0;
            const pid_t r = ::waitpid(-1, &st, WNOHANG);
            if (r > 0) {
                reaped += WIFEXITED(st) ? "exit " + std::to_string(WEXITSTATUS(st)) + ";"
                                        : std::string("signal ") + ::sigabbrev_np(WTERMSIG(st)) + ";";
            } else if (r < 0) {
                break;  // no descendant left
            } else if (std::chrono::steady_clock::now() > deadline) {
                reaped += "still running";
                ::kill(-group, SIGKILL);
                ::kill(probe, SIGKILL);
                while (::waitpid(-1, nullptr, 0) > 0) {
                }
                break;
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
        std::ofstream(reportFile) << reaped;
        return 0;
    });
    ASSERT_EQ(status, 0) << "the scene was not set up";
    std::ifstream in(reportFile);
    const std::string reaped{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(reaped, c.reaped);
}

// Its window ends as the channel does, with status 0, not of the SIGINT; a stopped window, in a
// group that lost its last tie to the session, gets SIGHUP from the system and ends of that.
INSTANTIATE_TEST_SUITE_P(Windows, LauncherInterrupted,
                         ::testing::Values(InterruptCase{"Window", false, false, "exit 0;"},
                                           InterruptCase{"WrapperScript", true, false, "exit 0;"},
                                           InterruptCase{"StoppedWindow", false, true, "signal HUP;"}),
                         [](const auto& p) { return std::string(p.param.name); });

// /proc as a container may have it, mounted for another PID namespace: its numbers are not this
// process's, and the window, in that namespace, is not this process's child there. close() must
// not read a stranger's processes as the window's group: it waits closeTimeout by the clock and
// says so. (The stand-in works for ever: judged by its progress it would run to the bound.)
TEST_F(StartupWindowWithProbe, WithAForeignProcTheWaitIsByTheClock) {
    StartupOptions options = probeOptions("busy-end:forever");
    options.closeTimeout = 300ms;
    constexpr int kNoNamespaces = 60;
    const int status = runForked([&] {
        // Root may make namespaces; anyone else may where user namespaces are allowed.
        if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0) {
            const std::string uid = std::to_string(::geteuid());
            const std::string gid = std::to_string(::getegid());
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) return kNoNamespaces;
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << "0 " + uid + " 1";
            std::ofstream("/proc/self/gid_map") << "0 " + gid + " 1";
        }
        // Private first: the /proc mounted below must not reach the namespace this test runs in.
        if (::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoNamespaces;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return 61;
        // The namespace's first process: it mounts its /proc and keeps the namespace alive.
        const pid_t holder = ::fork();
        if (holder == 0) {
            if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) std::_Exit(1);
            if (::write(ready[1], "x", 1) != 1) std::_Exit(1);
            for (;;) ::pause();
        }
        if (holder < 0) return 62;
        ::close(ready[1]);
        char byte = 0;
        const bool mounted = ::read(ready[0], &byte, 1) == 1;
        int result = mounted ? 0 : 63;
        try {
            if (mounted) {
                StartupWindow window = StartupWindow::start(options);
                if (window.close() != 128 + SIGKILL) result = 64;
                else if (window.timeoutReason() != TimeoutReason::Clock) result = 65;
            }
        } catch (const StartupError&) {
            result = 66;
        }
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
        return result;
    });
    if (status == kNoNamespaces) LUMEN_SKIP_OR_FAIL("cannot make a mount and PID namespace here");
    EXPECT_EQ(status, 0) << "64: not ended after closeTimeout; 65: ended for another reason; 66: not started";
}

// An environment entry is "NAME=VALUE": the name "A=B" with the value "C" reached the window as
// "A=B=C" (A set to "B=C"), and an empty name as "=empty". Refused before anything is started.
struct EnvironmentCase {
    const char* name;
    std::string variable;
    std::string value;
    const char* reason;
    friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
};

class MalformedEnvironment : public StartupWindowWithProbe, public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(MalformedEnvironment, IsRefusedBeforeAnythingStarts) {
    const EnvironmentCase& c = GetParam();
    StartupOptions options = probeOptions();
    options.environment.emplace_back(c.variable, c.value);
    try {
        StartupWindow::start(options);
        FAIL() << "started with " << c.name;
    } catch (const StartupError& error) {
        EXPECT_EQ(std::string(error.what()), std::string("Cannot start the startup window: ") + c.reason);
    }
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "a child was started";
    EXPECT_FALSE(std::filesystem::exists(output_)) << "the window was started";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, MalformedEnvironment,
    ::testing::Values(
        EnvironmentCase{"EmptyName", "", "empty", "an environment variable with an empty name (value \"empty\")"},
        EnvironmentCase{"NameWithEquals", "A=B", "C", "the environment variable name \"A=B\" contains '='"},
        EnvironmentCase{"NameOfAnEqualsSign", "=", "", "the environment variable name \"=\" contains '='"},
        EnvironmentCase{"NameWithNul", std::string("A\0B", 3), "C",
                        "the environment variable name \"A\\0B\" contains a NUL byte"},
        EnvironmentCase{"ValueWithNul", "LUMEN_PROBE_EXTRA", std::string("x\0y", 3),
                        "the value of the environment variable LUMEN_PROBE_EXTRA contains a NUL byte"}),
    [](const auto& p) { return std::string(p.param.name); });

// A worker forked after start() inherits the launcher's end of the channel (close-on-exec only
// acts at exec). The window sees the end only when every copy is closed, so a close() that
// relied on that would wait out its timeout while the worker lived and then kill the window:
// 137 instead of 0.
TEST_F(StartupWindowWithProbe, CloseEndsTheWindowWhileAForkedWorkerHoldsTheChannel) {
    StartupOptions options = probeOptions();
    options.closeTimeout = 30s;  // the fault shows as a kill after this, not as a slow pass
    StartupWindow window = StartupWindow::start(options);
    EXPECT_EQ(window.report(1, 2, "before the fork"), ReportResult::Sent);
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t worker = ::fork();
    if (worker == 0) {
        // Sleeps, with its copy of the channel open, until the test closes the other end.
        ::close(hold[1]);
        char byte = 0;
        while (::read(hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::_Exit(0);
    }
    ASSERT_GT(worker, 0);
    ::close(hold[0]);

    EXPECT_EQ(window.close(), 0);
    EXPECT_EQ(::waitpid(worker, nullptr, WNOHANG), 0) << "the worker was to hold the channel throughout";
    ::close(hold[1]);
    int workerStatus = 0;
    ASSERT_EQ(::waitpid(worker, &workerStatus, 0), worker);
    EXPECT_TRUE(WIFEXITED(workerStatus) && WEXITSTATUS(workerStatus) == 0);
    ProbeOutput out = output();
    out.reload();
    EXPECT_TRUE(out.ended()) << out.text();
    const std::vector<ReceivedMessage> expected = {{280, progressRecord(1, 2, "before the fork")}};
    EXPECT_EQ(out.records(), expected) << out.text();
}

// The other side of the same fork: the child's copy of the StartupWindow, closed or destroyed
// there, lets go of its descriptor only. Ending the channel, or waiting for or killing a window
// the child did not start, would take the window from the parent, which is still reporting.
class ForkedCopy : public StartupWindowWithProbe, public ::testing::WithParamInterface<const char*> {};

TEST_P(ForkedCopy, LeavesTheWindowToTheParent) {
    const std::string how = GetParam();
    std::optional<StartupWindow> window;
    window.emplace(StartupWindow::start(probeOptions()));
    EXPECT_EQ(window->report(1, 3, "before the fork"), ReportResult::Sent);
    const int childStatus = runForked([&] {
        if (how == "Closed" && window->close() != -1) return 21;  // no status to learn there
        window.reset();
        return 0;
    });
    EXPECT_EQ(childStatus, 0);

    EXPECT_TRUE(window->running()) << "the window ended with the child's copy";
    EXPECT_EQ(window->report(2, 3, "after the child let go"), ReportResult::Sent);
    ProbeOutput out = output();
    ASSERT_TRUE(out.waitFor([](const ProbeOutput& o) { return o.records().size() == 2; })) << out.text();
    EXPECT_FALSE(out.ended()) << "the child's copy ended the channel";
    EXPECT_EQ(window->close(), 0);
    out.reload();
    EXPECT_TRUE(out.ended());
    const std::vector<ReceivedMessage> expected = {{280, progressRecord(1, 3, "before the fork")},
                                               {280, progressRecord(2, 3, "after the child let go")}};
    EXPECT_EQ(out.records(), expected) << out.text();
}

INSTANTIATE_TEST_SUITE_P(Endings, ForkedCopy, ::testing::Values("Closed", "Destroyed"),
                         [](const auto& p) { return std::string(p.param); });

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
    EXPECT_EQ(lumen::testing::textOf(out.records()[0].record), "new");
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
