// The launcher API with the real window in a private Xvfb: what the user sees is the newest state
// the application reported, whatever the window's pace. The window is the kit's, started by the
// kit on its own channel; what it must show is composeFrame's frame of the record the kit built.
#include "child_process.hpp"
#include "progress_records.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"

#include <lumen/launcher/progress_report.hpp>
#include <lumen/launcher/startup_window.hpp>
#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <string_view>
#include <unistd.h>
#include <thread>

namespace {

using lumen::launcher::makeProgressRecord;
using lumen::launcher::ReportResult;
using lumen::launcher::StartupOptions;
using lumen::launcher::StartupWindow;
using lumen::startup::kBackgroundTestVariable;
using lumen::startup::kWindowTitle;
using lumen::testing::expectedFrame;
using lumen::testing::showsFrame;
using lumen::testing::X11WindowSession;
using lumen::testing::XProbe;
using namespace std::chrono_literals;

// The bar as ShowsReportsAndClosesWithStatusZero states it, on its own: where it lies and its two
// colours, written out rather than taken from composeFrame.
constexpr int kWidth = 640;
constexpr int kHeight = 190;
constexpr int kBarLeft = 24;
constexpr int kBarWidth = 592;
constexpr int kBarRow = 117;  // the middle row of the 11-pixel bar, clear of its rounded ends
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb kFill{255, 198, 58};
constexpr Rgb kTrack{31, 72, 96};

std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

class LauncherWithWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session_.ok()) << session_.error();
        probe_ = std::make_unique<XProbe>(session_.display());
        ASSERT_TRUE(probe_->ok());
    }

    StartupOptions options() const {
        StartupOptions o;
        o.executable = std::filesystem::path(LUMEN_BIN_DIR) / "lumen-startup";
        o.environment = {{"DISPLAY", session_.display()},
                         {"SDL_VIDEO_DRIVER", "x11"},
                         {kBackgroundTestVariable, "0"}};
        // The sanitizer build keeps the GL driver loaded in the window (nothing in other builds);
        // first, so that tests may still drop the last entry above.
        const auto sanitizer = lumen::testing::sanitizerChildEnvironment(o.executable);
        o.environment.insert(o.environment.begin(), sanitizer.begin(), sanitizer.end());
        return o;
    }

    // The window shown on screen; SDL may replace its first window while setting up, so this is
    // looked up again for every capture.
    bool waitForWindow() {
        const bool shown = probe_->waitForWindow(kWindowTitle, 15s, true).has_value();
        EXPECT_TRUE(shown) << "no window titled " << kWindowTitle << " was shown";
        return shown;
    }

    Rgb pixel(const std::vector<std::uint8_t>& rgba, int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }

    // Waits until the window shows exactly composeFrame's frame of the record the kit sends for
    // report(completed, total, utf8Text).
    ::testing::AssertionResult showsReport(std::uint64_t completed, std::uint64_t total, std::string_view utf8Text) {
        return showsFrame(*probe_, expectedFrame(makeProgressRecord(completed, total, utf8Text)), 10s);
    }

    // Waits until the bar on screen is filled `width` pixels: fill colour just inside that width,
    // track colour just beyond it. On timeout, says what was seen. (Only for the test that states
    // the bar on its own; every other test compares the whole frame, showsReport().)
    ::testing::AssertionResult waitForFill(int width) {
        const int inside = kBarLeft + width - 4;
        const int outside = kBarLeft + width + 4;
        Rgb in{};
        Rgb out{};
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto window = probe_->waitForWindow(kWindowTitle, 1s, true);
            const std::vector<std::uint8_t> rgba =
                window ? probe_->capture(*window, kWidth, kHeight) : std::vector<std::uint8_t>{};
            if (!rgba.empty()) {
                in = pixel(rgba, inside, kBarRow);
                out = outside < kBarLeft + kBarWidth ? pixel(rgba, outside, kBarRow) : kTrack;
                if (in == kFill && out == kTrack) return ::testing::AssertionSuccess();
            }
            std::this_thread::sleep_for(20ms);
        }
        return ::testing::AssertionFailure() << "fill of " << width << " px not shown: x=" << inside << " is " << in
                                             << ", x=" << outside << " is " << out;
    }

    X11WindowSession session_;
    std::unique_ptr<XProbe> probe_;
};

// The one test here that states the bar's place and colours independently of composeFrame (the
// constants above): that independent statement is its point, so that a fault shared by the window
// and composeFrame, which every frame comparison would miss, still shows.
TEST_F(LauncherWithWindow, ShowsReportsAndClosesWithStatusZero) {
    StartupWindow window = StartupWindow::start(options());
    ASSERT_TRUE(waitForWindow());
    EXPECT_EQ(window.report(1, 4, "Reading settings"), ReportResult::Sent);
    EXPECT_TRUE(waitForFill(148));
    EXPECT_EQ(window.report(2, 4, "Loading maps"), ReportResult::Sent);
    EXPECT_EQ(window.report(3, 4, "Caf\xC3\xA9 \xE2\x9C\x93"), ReportResult::Sent);
    EXPECT_TRUE(waitForFill(444));
    EXPECT_EQ(window.close(), 0);
    EXPECT_TRUE(probe_->waitHidden(kWindowTitle, 5s));
}

TEST_F(LauncherWithWindow, StalledWindowShowsTheNewestStateOnceItCatchesUp) {
    StartupWindow window = StartupWindow::start(options());
    ASSERT_TRUE(waitForWindow());
    ASSERT_EQ(window.report(1, 4, "Starting"), ReportResult::Sent);
    ASSERT_TRUE(showsReport(1, 4, "Starting"));

    ASSERT_EQ(::kill(window.pid(), SIGSTOP), 0);
    // The socket fills with early, almost empty states; the last one cannot get in.
    for (std::uint64_t i = 1; i < 3000; ++i) {
        ASSERT_NE(window.report(i, 1'000'000, "flood"), ReportResult::WindowGone);
    }
    EXPECT_EQ(window.report(3, 4, "Newest"), ReportResult::Pending);
    ASSERT_EQ(::kill(window.pid(), SIGCONT), 0);

    EXPECT_EQ(window.flush(10s), ReportResult::Sent);
    EXPECT_TRUE(showsReport(3, 4, "Newest"));
    EXPECT_EQ(window.close(), 0);
}

TEST_F(LauncherWithWindow, ReportToAKilledWindowFailsWithoutSignal) {
    void (*previous)(int) = std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test program
    StartupWindow window = StartupWindow::start(options());
    ASSERT_TRUE(waitForWindow());
    ASSERT_EQ(window.report(1, 2, "half"), ReportResult::Sent);
    ASSERT_EQ(::kill(window.pid(), SIGKILL), 0);
    ReportResult result = ReportResult::Sent;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (result != ReportResult::WindowGone && std::chrono::steady_clock::now() < deadline) {
        result = window.report(2, 2, "done");
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(result, ReportResult::WindowGone);
    EXPECT_EQ(window.close(), 128 + SIGKILL);
    std::signal(SIGPIPE, previous);
}

// A window that hangs, stopped or waiting on an X server that stopped answering, is ended by
// close() once closeTimeout has passed, in one with the process group it was started in, and
// timedOut() says so: the status alone (128 + SIGKILL) is the same as when someone else killed it.
class HungWindowOnScreen : public LauncherWithWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(HungWindowOnScreen, IsEndedByCloseThatSaysSo) {
    StartupOptions o = options();
    o.closeTimeout = 1s;
    StartupWindow window = StartupWindow::start(o);
    ASSERT_TRUE(waitForWindow());
    EXPECT_EQ(::getpgid(window.pid()), window.pid()) << "not in a process group of its own";
    ASSERT_EQ(window.report(1, 2, "about to hang"), ReportResult::Sent);
    ASSERT_TRUE(showsReport(1, 2, "about to hang"));
    const bool server = std::string(GetParam()) == "XServer";
    const pid_t stopped = server ? session_.serverPid() : window.pid();
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);
    // The server is resumed however the test ends: stopped, it would hold up its own shutdown.
    // The window is not: close() reaps it, and its number may then belong to another process.
    struct Resume {
        pid_t pid;
        ~Resume() {
            if (pid > 0) ::kill(pid, SIGCONT);
        }
    } resume{server ? stopped : -1};
    EXPECT_EQ(window.close(), 128 + SIGKILL);
    EXPECT_TRUE(window.timedOut());
}

INSTANTIATE_TEST_SUITE_P(Stopped, HungWindowOnScreen, ::testing::Values("Window", "XServer"),
                         [](const auto& p) { return std::string(p.param); });

TEST_F(LauncherWithWindow, BackgroundTestKeepsTheWindowHidden) {
    StartupOptions o = options();
    o.environment.pop_back();  // drop the explicit "0"
    o.backgroundTest = true;
    StartupWindow window = StartupWindow::start(o);
    EXPECT_EQ(window.report(1, 2, "hidden"), ReportResult::Sent);
    // The hidden window exists (it is drawn into) but is never mapped.
    EXPECT_TRUE(probe_->waitForWindow(kWindowTitle, 15s, false).has_value());
    EXPECT_FALSE(probe_->waitForWindow(kWindowTitle, 1500ms, true).has_value());
    EXPECT_TRUE(window.running());
    EXPECT_EQ(window.close(), 0);
}

// A launcher's own tests may run where there is no display at all: SDL's dummy video driver, which
// SDL takes only when SDL_VIDEO_DRIVER names it, runs the real window unseen, and the window takes
// records and ends on the close as it does on a screen (a window that could not start would exit 1).
TEST(LauncherWithoutDisplay, DummyVideoDriverRunsTheWindowUnseen) {
    StartupOptions o;
    o.executable = std::filesystem::path(LUMEN_BIN_DIR) / "lumen-startup";
    o.environment = lumen::testing::sanitizerChildEnvironment(o.executable);
    o.environment.emplace_back("SDL_VIDEO_DRIVER", "dummy");
    StartupWindow window = StartupWindow::start(o);
    EXPECT_EQ(window.report(1, 2, "Loading"), ReportResult::Sent);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(window.running());
    EXPECT_EQ(window.report(2, 2, "Loaded"), ReportResult::Sent);
    EXPECT_EQ(window.close(), 0);
    EXPECT_FALSE(window.timedOut());
}

}  // namespace
