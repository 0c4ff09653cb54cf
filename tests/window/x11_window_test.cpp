// The real lumen-startup in a private Xvfb, driven over a real socket pair on descriptor 3.
#include "launcher_channel.hpp"
#include "poll_until.hpp"
#include "wayland_command.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"

#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using lumen::startup::kBackgroundTestVariable;
using lumen::startup::kReportCloseVariable;
using lumen::startup::kWindowTitle;
using lumen::startup::ProgressMessage;
using lumen::testing::ChildProcess;
using lumen::testing::endsWith;
using lumen::testing::expectedFrame;
using lumen::testing::expectedPicture;
using lumen::testing::LauncherChannel;
using lumen::testing::pollUntil;
using lumen::testing::progressRecord;
using lumen::testing::showsFrame;
using lumen::testing::SpawnOptions;
using lumen::testing::XProbe;

const std::string kStartup = lumen::testing::startupProgram();

// Nothing of the developer's session is reached: the window gets the private Xvfb, and a private
// empty runtime directory or none at all (see x11_session.hpp).
class X11Window : public ::testing::Test {
protected:
    explicit X11Window(int screenWidth = 1024, int screenHeight = 768) : session_(screenWidth, screenHeight) {}

    void SetUp() override {
        ASSERT_TRUE(session_.ok()) << session_.error();
        ASSERT_TRUE(channel_.ok());
    }

    // The window on the fixture's channel, shown unless `env` says otherwise.
    std::unique_ptr<ChildProcess> start(std::vector<std::pair<std::string, std::string>> env = {},
                                        const std::string& program = kStartup) {
        return session_.start(
            SpawnOptions{.program = program,
                         .setEnv = std::move(env),
                         .unsetEnv = {kBackgroundTestVariable, kReportCloseVariable}},
            &channel_);
    }
    void send(const ProgressMessage& m) { ASSERT_TRUE(channel_.send(m)); }
    void closeLauncherEnd() { channel_.close(); }

    lumen::testing::X11WindowSession session_;
    LauncherChannel channel_;
};

TEST_F(X11Window, ShowsTheComposedFrameAndExitsZeroWhenTheChannelCloses) {
    auto child = start();
    ASSERT_TRUE(child->started()) << child->error();
    XProbe x(session_.display());
    const auto window = x.waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();

    const auto third = progressRecord(1, 3, "Loading textures");
    send(third);
    EXPECT_TRUE(showsFrame(x, expectedFrame(third), 10s, *window));
    const auto full = progressRecord(9, 3, "Done");
    send(full);
    EXPECT_TRUE(showsFrame(x, expectedFrame(full), 10s, *window));

    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

struct CloseReportCase {
    const char* name;
    const char* value;  // of LUMEN_STARTUP_REPORT_CLOSE; nullptr: unset
    bool reported;
    friend void PrintTo(const CloseReportCase& c, std::ostream* os) { *os << c.name; }
};

class X11CloseRequest : public X11Window, public ::testing::WithParamInterface<CloseReportCase> {};

// A close request only hides the window: it goes on reading and ends only with the channel. Only a
// launcher that asked with exactly "1" hears of the request, as one byte; for any other launcher
// the window never writes to its channel.
TEST_P(X11CloseRequest, OnlyHidesTheWindowAndIsReportedOnlyWhenAsked) {
    const auto& c = GetParam();
    auto child = c.value ? start({{kReportCloseVariable, c.value}}) : start();
    XProbe x(session_.display());
    const auto window = x.waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();

    x.requestClose(*window);
    EXPECT_TRUE(x.waitHidden(kWindowTitle, 10s)) << "the window did not hide";
    send(progressRecord(2, 4, "still reading"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(child->running()) << "a close request must not end the process";

    // Everything the window ever wrote is here to be read once it has exited.
    ASSERT_TRUE(channel_.endSending());
    EXPECT_TRUE(endsWith(*child, 10s, 0));
    EXPECT_EQ(channel_.received(), c.reported ? std::string(1, static_cast<char>(lumen::startup::kCloseRequestByte)) : "");
}

INSTANTIATE_TEST_SUITE_P(Values, X11CloseRequest,
                         ::testing::Values(CloseReportCase{"Unset", nullptr, false},
                                           CloseReportCase{"Empty", "", false}, CloseReportCase{"Zero", "0", false},
                                           CloseReportCase{"Eleven", "11", false},
                                           CloseReportCase{"One", "1", true}),
                         [](const auto& p) { return std::string(p.param.name); });

struct VisibilityCase {
    const char* name;
    const char* value;  // nullptr: unset
    bool shown;
};

class X11BackgroundVariable : public X11Window, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(X11BackgroundVariable, OnlyExactlyOneKeepsTheWindowHidden) {
    const auto& c = GetParam();
    auto child = c.value ? start({{kBackgroundTestVariable, c.value}}) : start();
    XProbe x(session_.display());
    send(progressRecord(1, 2, "working"));
    if (c.shown) {
        EXPECT_TRUE(x.waitForWindow(kWindowTitle, 15s, true).has_value()) << child->stderrText();
    } else {
        ASSERT_TRUE(x.waitForWindow(kWindowTitle, 15s, false).has_value()) << child->stderrText();
        // Give it time to have drawn several frames; it must never have been mapped.
        std::this_thread::sleep_for(1s);
        EXPECT_FALSE(x.anyViewable(kWindowTitle));
    }
    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*child, 10s, 0));
}

INSTANTIATE_TEST_SUITE_P(Values, X11BackgroundVariable,
                         ::testing::Values(VisibilityCase{"Unset", nullptr, true}, VisibilityCase{"Empty", "", true},
                                           VisibilityCase{"Zero", "0", true}, VisibilityCase{"Eleven", "11", true},
                                           VisibilityCase{"One", "1", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// Started by hand, without a launcher's channel: one line that says so and status 1, before a
// window is made (and without waiting for records that cannot come).
TEST_F(X11Window, WithoutDescriptorThreeSaysSoBeforeAnyWindow) {
    auto child = session_.start(SpawnOptions{});
    EXPECT_TRUE(endsWith(*child, 10s, 1,
                         "LUMEN_STARTUP_UI Descriptor 3 is not open: the window expects its progress channel "
                         "there (see lumen-startup(1))\n"));
    XProbe x(session_.display());
    EXPECT_FALSE(x.findWindow(kWindowTitle).has_value());
}

// Exactly one line, whether SDL was told to use X11 or chose for itself (and then, without a
// runtime directory, must not have asked the Wayland library, which prints lines of its own).
TEST_F(X11Window, FailureToReachTheDisplayIsOneLineAndStatusOne) {
    for (const bool namedDriver : {true, false}) {
        SCOPED_TRACE(namedDriver ? "SDL_VIDEO_DRIVER=x11" : "SDL's own choice");
        LauncherChannel channel;
        ASSERT_TRUE(channel.ok());
        SpawnOptions options{.setEnv = {{"DISPLAY", ":65000"}}};
        if (namedDriver) {
            options.setEnv.emplace_back("SDL_VIDEO_DRIVER", "x11");
        } else {
            options.unsetEnv.emplace_back("SDL_VIDEO_DRIVER");
        }
        auto child = session_.start(std::move(options), &channel);
        ASSERT_TRUE(endsWith(*child, 10s, 1));
        const std::string err = child->stderrText();
        EXPECT_EQ(err.rfind("LUMEN_STARTUP_UI ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
    }
}

// A launcher that cancels the start-up with kill() and waits for the process must see it end by
// that signal, whatever the window is doing; a close request from the window manager only hides.
TEST_F(X11Window, TermAndIntEndTheProcessByThatSignal) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        LauncherChannel channel;
        ASSERT_TRUE(channel.ok());
        auto child = session_.start(SpawnOptions{.unsetEnv = {kBackgroundTestVariable}}, &channel);
        XProbe x(session_.display());
        ASSERT_TRUE(x.waitForWindow(kWindowTitle, 15s, true).has_value()) << child->stderrText();
        ASSERT_TRUE(channel.send(progressRecord(0, 0, "sliding")));
        child->signal(sig);
        const auto status = child->waitExit(10s);
        ASSERT_TRUE(status.has_value()) << "still running with its channel open";
        EXPECT_FALSE(status->exited);
        EXPECT_EQ(status->code, sig);
        EXPECT_TRUE(x.waitHidden(kWindowTitle, 10s));
    }
}

// Without a compositor, a window that was covered and uncovered has lost its pixels; the last
// frame must come back although no record arrives (the total is known, so nothing else redraws).
TEST_F(X11Window, UncoveredItShowsTheFrameAgain) {
    auto child = start();
    XProbe x(session_.display());
    const auto window = x.waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    const auto m = progressRecord(2, 5, "Covered and uncovered");
    send(m);
    ASSERT_TRUE(showsFrame(x, expectedFrame(m), 10s, *window));

    const unsigned long cover = x.cover(*window);
    ASSERT_NE(cover, 0ul);
    EXPECT_FALSE(lumen::testing::sameRgb(x.capture(*window, 640, 190), expectedFrame(m)))
        << "the cover did not hide the frame: the test would prove nothing";
    x.uncover(cover);
    EXPECT_TRUE(showsFrame(x, expectedFrame(m), 10s, *window));

    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

// A pointer resting on the window sends hundreds of motion events a second, and the window uses
// none: it must not ask for them (each one would wake it), while it still hears of exposure.
TEST_F(X11Window, AsksTheServerForNoPointerMotion) {
    auto child = start();
    XProbe x(session_.display());
    const auto window = x.waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    const XProbe::SelectedEvents events = x.selectedEvents(*window);
    EXPECT_TRUE(events.exposure);
    EXPECT_FALSE(events.pointerMotion);
    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*child, 10s, 0));
}

// Started with standard input, output or error closed, the window must not let its display
// connection take that number: each is /dev/null while it runs, and the window works as usual.
TEST_F(X11Window, ClosedStandardStreamsBecomeDevNull) {
    for (const int closed : {0, 1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
        LauncherChannel channel;
        ASSERT_TRUE(channel.ok());
        auto child =
            session_.start(SpawnOptions{.unsetEnv = {kBackgroundTestVariable}, .closedFds = {closed}}, &channel);
        XProbe x(session_.display());
        const auto window = x.waitForWindow(kWindowTitle, 15s, true);
        ASSERT_TRUE(window.has_value()) << child->stderrText();
        const auto m = progressRecord(1, 2, "No standard streams");
        ASSERT_TRUE(channel.send(m));
        EXPECT_TRUE(showsFrame(x, expectedFrame(m), 10s, *window));
        std::error_code ec;
        const auto target =
            std::filesystem::read_symlink("/proc/" + std::to_string(child->pid()) + "/fd/" + std::to_string(closed), ec);
        EXPECT_EQ(target, "/dev/null") << ec.message();
        channel.close();
        EXPECT_TRUE(endsWith(*child, 10s, 0));
    }
}

// An application ships the window in its own tree and may start it through a link from
// elsewhere: the resources are found beside the real file, not beside the link.
TEST_F(X11Window, StartedThroughASymbolicLinkFindsItsResources) {
    lumen::testing::TempDir elsewhere;
    const std::string link = elsewhere.path() + "/startup-link";
    std::filesystem::create_symlink(kStartup, link);
    auto child = start({}, link);
    XProbe x(session_.display());
    const auto window = x.waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    const auto m = progressRecord(2, 3, "Linked");
    send(m);
    EXPECT_TRUE(showsFrame(x, expectedFrame(m), 10s, *window));
    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*child, 10s, 0));
}

// Xlib's input method reads the Compose table that XCOMPOSEFILE names when it is opened, and the
// window takes no text, so it opens none: a FIFO named there (its open would wait for a writer)
// never gets a reader, and the window shows its frame. A user's SDL_VIDEO_X11_INPUT_METHOD=1
// still opens it, which then reads the FIFO until it is closed.
struct InputMethodCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> env;
    bool opened;
};
void PrintTo(const InputMethodCase& c, std::ostream* os) { *os << c.name; }

class X11InputMethod : public X11Window, public ::testing::WithParamInterface<InputMethodCase> {};

TEST_P(X11InputMethod, ComposeTableIsReadOnlyWhenTheUserAsks) {
    const InputMethodCase& c = GetParam();
    lumen::testing::TempDir dir;
    const std::string fifo = dir.path() + "/Compose";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    auto env = c.env;
    env.emplace_back("XCOMPOSEFILE", fifo);
    auto child = start(env);
    // Opening a FIFO to write without blocking fails (ENXIO) while no one has it open to read.
    int writer = -1;
    const auto tryWriter = [&] { return (writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; };
    if (c.opened) {
        ASSERT_TRUE(pollUntil(tryWriter, 15s, 10ms)) << "the Compose table was never opened\n" << child->stderrText();
        ::close(writer);  // an empty table
    }
    XProbe x(session_.display());
    const auto window = x.waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    const auto m = progressRecord(1, 2, "No text input");
    send(m);
    EXPECT_TRUE(showsFrame(x, expectedFrame(m), 10s, *window));
    if (!c.opened) {
        EXPECT_FALSE(tryWriter()) << "the FIFO has a reader";
        if (writer >= 0) ::close(writer);
    }
    closeLauncherEnd();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(Cases, X11InputMethod,
                         ::testing::Values(InputMethodCase{"NotOpened", {}, false},
                                           InputMethodCase{"OpenedWhenTheUserSaysSo",
                                                           {{"SDL_VIDEO_X11_INPUT_METHOD", "1"}}, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A copy of the executable with a damaged or missing resources directory beside it.
struct ResourceCase {
    const char* name;
    const char* regular;  // contents of NotoSans-Regular.ttf; nullptr: missing; "copy": the real one;
                          // "fifo": a FIFO nobody writes to (opening or reading it must not block)
    const char* bold;
    std::string expectedLine;  // after the prefix; "{dir}" stands for the resource directory
};

class BrokenResources : public X11Window, public ::testing::WithParamInterface<ResourceCase> {};

TEST_P(BrokenResources, FailWithOneLineAndStatusOne) {
    const auto& c = GetParam();
    lumen::testing::TempDir install;
    const std::string program = install.path() + "/lumen-startup";
    std::filesystem::copy_file(kStartup, program);
    const std::string dir = install.path() + "/resources";
    std::filesystem::create_directory(dir);
    const auto place = [&](const char* contents, const char* name) {
        if (contents == nullptr) return;
        if (std::string(contents) == "fifo") {
            ASSERT_EQ(mkfifo((dir + "/" + name).c_str(), 0600), 0);
        } else if (std::string(contents) == "copy") {
            std::filesystem::copy_file(std::string(LUMEN_BIN_DIR) + "/resources/" + name, dir + "/" + name);
        } else {
            std::ofstream(dir + "/" + name, std::ios::binary) << contents;
        }
    };
    place(c.regular, "NotoSans-Regular.ttf");
    place(c.bold, "NotoSans-Bold.ttf");

    auto child = start({}, program);
    std::string expected = "LUMEN_STARTUP_UI " + c.expectedLine + "\n";
    const auto at = expected.find("{dir}");
    if (at != std::string::npos) expected.replace(at, 5, dir);
    EXPECT_TRUE(endsWith(*child, 15s, 1, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenResources,
    ::testing::Values(
        ResourceCase{"BothMissing", nullptr, nullptr, "Cannot open UI resource: {dir}/NotoSans-Regular.ttf"},
        ResourceCase{"BoldMissing", "copy", nullptr, "Cannot open UI resource: {dir}/NotoSans-Bold.ttf"},
        ResourceCase{"RegularEmpty", "", "copy", "Invalid UI font"},
        ResourceCase{"RegularIsAFifo", "fifo", "copy", "Cannot open UI resource: {dir}/NotoSans-Regular.ttf"},
        ResourceCase{"BoldNotAFont", "copy", "this is not a font", "Invalid UI font"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
