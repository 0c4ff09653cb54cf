// The real lumen-startup as a native Wayland client of a private headless compositor (weston or
// sway), driven over a real socket pair on descriptor 3. DISPLAY is removed, so SDL cannot fall
// back to X11: what shows, shows through Wayland. A compositor that cannot start here makes the
// test skip with the reason.
#include "child_process.hpp"
#include "launcher_channel.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"
#include "wayland_compositor.hpp"
#include "wayland_frame_search.hpp"
#include "window_presentation.hpp"
#include "x_probe.hpp"
#include "xvfb_server.hpp"

#include "frame.hpp"
#include "progress_message.hpp"
#include "screen_fonts.hpp"

#include <lumen/ui/capture.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using lumen::startup::ProgressMessage;
using lumen::testing::ChildProcess;
using lumen::testing::expectedFrame;
using lumen::testing::LauncherChannel;
using lumen::testing::progressRecord;
using lumen::testing::FrameMatch;
using lumen::testing::SpawnOptions;
using lumen::testing::SwayCompositor;
using lumen::testing::WaylandCompositor;
using lumen::testing::WestonCompositor;

constexpr char kTitle[] = "Lumen Wayfarers: Remastered";
constexpr int kWidth = static_cast<int>(lumen::startup::kFrameWidth);
constexpr int kHeight = static_cast<int>(lumen::startup::kFrameHeight);
const std::string kStartup = std::string(LUMEN_BIN_DIR) + "/lumen-startup";

using Environment = std::vector<std::pair<std::string, std::string>>;


enum class Kind { Weston, Sway };

// Parameters print as their case name in test listings.
template <typename Case>
void printCase(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::unique_ptr<WaylandCompositor> makeCompositor(Kind kind, int scale = 1) {
    if (kind == Kind::Weston) return std::make_unique<WestonCompositor>();
    return std::make_unique<SwayCompositor>(scale);
}

class WaylandWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(channel_.ok()); }
    void TearDown() override { closeLauncherEnd(); }

    // Starts the compositor of `kind` (see START_COMPOSITOR_OR_SKIP).
    void startCompositor(Kind kind, int scale = 1) { compositor_ = makeCompositor(kind, scale); }
    bool compositorReady() const { return compositor_ && compositor_->ok(); }

    // lumen-startup as a Wayland client only: no DISPLAY, a runtime directory of its own.
    std::unique_ptr<ChildProcess> startWindow(Environment env = {{"SDL_VIDEO_DRIVER", "wayland"}},
                                              std::vector<std::string> unset = {"MARLIN_PORT_BACKGROUND_TEST"}) {
        env.emplace_back("WAYLAND_DISPLAY", compositor_->displayPath());
        env.emplace_back("XDG_RUNTIME_DIR", windowRuntimeDir_.path());
        lumen::testing::useTestPresentation(env);
        unset.emplace_back("DISPLAY");
        if (std::none_of(env.begin(), env.end(), [](const auto& kv) { return kv.first == "SDL_VIDEO_DRIVER"; })) {
            unset.emplace_back("SDL_VIDEO_DRIVER");
        }
        auto child = std::make_unique<ChildProcess>(
            SpawnOptions{.program = kStartup, .setEnv = env, .unsetEnv = unset, .channelFd = channel_.windowEnd()});
        channel_.releaseWindowEnd();
        return child;
    }
    void send(const ProgressMessage& m) { ASSERT_TRUE(channel_.send(m)); }
    void closeLauncherEnd() { channel_.close(); }

    // Takes screenshots until one shows `expected` in every pixel: exactly at scale 1, stretched
    // as findFrame describes at a larger scale. Presentation is asynchronous, so the first
    // pictures may still show an older frame.
    std::optional<FrameMatch> waitForFrame(const std::vector<std::uint8_t>& expected, int scale = 1,
                                           int tolerance = 0, std::chrono::milliseconds timeout = 15s) {
        std::optional<FrameMatch> last;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto shot = compositor_->screenshot()) {
                last = lumen::testing::findFrame(*shot, expected, kWidth, kHeight, scale, tolerance);
                if (last && last->differing == 0) {
                    return last;
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        lastSeen_ = last;
        return std::nullopt;
    }
    std::string describeLastSeen() const {
        if (!lastSeen_) return "the frame was not found in any screenshot; last error: " + compositor_->error();
        return "best placement (" + std::to_string(lastSeen_->x) + ", " + std::to_string(lastSeen_->y) + ") had " +
               std::to_string(lastSeen_->differing) + " of " + std::to_string(lastSeen_->pixels) +
               " pixels off, largest channel difference " + std::to_string(lastSeen_->largestDifference);
    }

    void expectCleanExit(ChildProcess& child) {
        closeLauncherEnd();
        const auto status = child.waitExit(10s);
        ASSERT_TRUE(status.has_value()) << "still running after the channel closed";
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0) << child.stderrText();
    }

    std::unique_ptr<WaylandCompositor> compositor_;
    std::optional<FrameMatch> lastSeen_;
    lumen::testing::TempDir windowRuntimeDir_;
    LauncherChannel channel_;
};

// A machine that cannot run the compositor skips the test and says why; GTEST_SKIP must be
// called from the test body itself to end it.
#define START_COMPOSITOR_OR_SKIP(...)                                                              \
    do {                                                                                           \
        startCompositor(__VA_ARGS__);                                                              \
        if (!compositorReady()) GTEST_SKIP() << "no headless compositor: " << compositor_->error(); \
    } while (false)

// --- The window shows the composed frame, pixel for pixel ---------------------------------------

struct ShowCase {
    const char* name;
    Kind kind;
    bool driverVariable;  // SDL_VIDEO_DRIVER=wayland, or SDL's own choice with only Wayland present
};
void PrintTo(const ShowCase& c, std::ostream* os) { printCase(c, os); }

class WaylandShows : public WaylandWindow, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(WaylandShows, TheComposedFrameAndExitsZeroWhenTheChannelCloses) {
    const ShowCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(c.kind);
    auto child = c.driverVariable ? startWindow() : startWindow({});
    ASSERT_TRUE(child->started()) << child->error();

    const auto third = progressRecord(1, 3, "Loading textures");
    send(third);
    EXPECT_TRUE(waitForFrame(expectedFrame(third))) << describeLastSeen() << "\n" << child->stderrText();
    const auto full = progressRecord(9, 3, "Done \xE9t\xE9");
    send(full);
    EXPECT_TRUE(waitForFrame(expectedFrame(full))) << describeLastSeen() << "\n" << child->stderrText();

    expectCleanExit(*child);
    EXPECT_EQ(child->stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandShows,
                         ::testing::Values(ShowCase{"WestonDriverChosen", Kind::Weston, true},
                                           ShowCase{"WestonOnlyWaylandPresent", Kind::Weston, false},
                                           ShowCase{"SwayDriverChosen", Kind::Sway, true},
                                           ShowCase{"SwayOnlyWaylandPresent", Kind::Sway, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- A close request only hides the window --------------------------------------------------------

TEST_F(WaylandWindow, CloseRequestFromTheCompositorOnlyHidesTheWindow) {
    START_COMPOSITOR_OR_SKIP(Kind::Sway);
    auto& sway = dynamic_cast<SwayCompositor&>(*compositor_);
    auto child = startWindow();
    const auto first = progressRecord(1, 4, "Loading");
    send(first);
    ASSERT_TRUE(waitForFrame(expectedFrame(first))) << describeLastSeen() << "\n" << child->stderrText();
    ASSERT_TRUE(sway.windowVisible(kTitle));

    ASSERT_TRUE(sway.requestClose(kTitle));
    bool hidden = false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; !hidden && std::chrono::steady_clock::now() < deadline;) {
        hidden = !sway.windowVisible(kTitle);
        if (!hidden) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(hidden) << "the window did not hide";

    // Still following the channel: records keep arriving, the window stays hidden.
    send(progressRecord(2, 4, "still reading"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(child->running()) << "a close request must not end the process";
    EXPECT_FALSE(sway.windowVisible(kTitle));
    expectCleanExit(*child);
}

// --- The background-test variable ----------------------------------------------------------------

struct VisibilityCase {
    const char* name;
    Kind kind;
    const char* value;  // nullptr: unset
    bool shown;
};
void PrintTo(const VisibilityCase& c, std::ostream* os) { printCase(c, os); }

class WaylandBackgroundVariable : public WaylandWindow, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(WaylandBackgroundVariable, OnlyExactlyOneKeepsTheWindowHidden) {
    const VisibilityCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(c.kind);
    auto child = c.value ? startWindow({{"SDL_VIDEO_DRIVER", "wayland"}, {"MARLIN_PORT_BACKGROUND_TEST", c.value}})
                         : startWindow();
    const auto m = progressRecord(1, 2, "working");
    send(m);
    if (c.shown) {
        EXPECT_TRUE(waitForFrame(expectedFrame(m))) << describeLastSeen() << "\n" << child->stderrText();
    } else {
        // A shown window appears within a fraction of a second; this one must not appear at all
        // while the process runs its loop and draws into its hidden window.
        EXPECT_FALSE(waitForFrame(expectedFrame(m), 1, 0, 2s)) << "the window was shown";
        if (auto* sway = dynamic_cast<SwayCompositor*>(compositor_.get())) {
            EXPECT_FALSE(sway->windowVisible(kTitle));
        }
        EXPECT_TRUE(child->running()) << child->stderrText();
    }
    expectCleanExit(*child);
}

INSTANTIATE_TEST_SUITE_P(
    Values, WaylandBackgroundVariable,
    ::testing::Values(VisibilityCase{"WestonUnset", Kind::Weston, nullptr, true},
                      VisibilityCase{"WestonOne", Kind::Weston, "1", false},
                      VisibilityCase{"WestonEleven", Kind::Weston, "11", true},
                      VisibilityCase{"SwayUnset", Kind::Sway, nullptr, true},
                      VisibilityCase{"SwayOne", Kind::Sway, "1", false},
                      VisibilityCase{"SwayZero", Kind::Sway, "0", true}),
    [](const auto& p) { return std::string(p.param.name); });

// --- HiDPI: an output at scale 2 ------------------------------------------------------------------

TEST_F(WaylandWindow, AtScaleTwoTheFrameIsStretchedOverTwiceThePixels) {
    START_COMPOSITOR_OR_SKIP(Kind::Sway, 2);
    auto child = startWindow();
    // The 640 x 190 frame covers 1280 x 380 physical pixels. The renderer filters while it
    // stretches, so every physical pixel must lie within the colours of the frame pixel it
    // enlarges and that pixel's neighbours (2 levels of rounding allowed).
    const auto first = progressRecord(2, 5, "Compiling shaders");
    send(first);
    const auto seen = waitForFrame(expectedFrame(first), 2, 2);
    ASSERT_TRUE(seen) << describeLastSeen() << "\n" << child->stderrText();
    // Still presenting: a new record replaces the picture.
    const auto next = progressRecord(4, 5, "Almost there");
    send(next);
    EXPECT_TRUE(waitForFrame(expectedFrame(next), 2, 2)) << describeLastSeen();

    // LUMEN_WAYLAND_HIDPI_PICTURE=<file.png> keeps the physical pixels of the window (and a margin)
    // for the documentation.
    if (const char* picture = std::getenv("LUMEN_WAYLAND_HIDPI_PICTURE"); picture != nullptr && *picture != '\0') {
        const auto shot = compositor_->screenshot();
        ASSERT_TRUE(shot) << compositor_->error();
        const auto at = lumen::testing::findFrame(*shot, expectedFrame(next), kWidth, kHeight, 2, 2);
        ASSERT_TRUE(at);
        constexpr int kMargin = 24;
        const int left = std::max(at->x - kMargin, 0);
        const int top = std::max(at->y - kMargin, 0);
        const int right = std::min(at->x + 2 * kWidth + kMargin, static_cast<int>(shot->width));
        const int bottom = std::min(at->y + 2 * kHeight + kMargin, static_cast<int>(shot->height));
        lumen::ui::Canvas crop(static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
        for (int y = top; y < bottom; ++y) {
            const auto row = shot->pixels.begin() + (static_cast<std::ptrdiff_t>(y) * shot->width + left) * 4;
            std::copy(row, row + (right - left) * 4,
                      crop.pixels().begin() + static_cast<std::ptrdiff_t>(y - top) * (right - left) * 4);
        }
        lumen::ui::writeCapture(crop, picture);
    }
    expectCleanExit(*child);
}

// --- The compositor goes away ---------------------------------------------------------------------

struct GoneCase {
    const char* name;
    Kind kind;
    int signal;
};
void PrintTo(const GoneCase& c, std::ostream* os) { printCase(c, os); }

class WaylandCompositorGone : public WaylandWindow, public ::testing::WithParamInterface<GoneCase> {};

// A window on a display that is gone can show nothing: it ends at once with the same line and
// status as on X11, rather than drawing blind until the launcher closes the channel.
TEST_P(WaylandCompositorGone, EndsWithOneLineAndStatusOne) {
    const GoneCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(c.kind);
    auto child = startWindow();
    // An open total keeps the loop drawing on every pass: the busiest state to lose the display in.
    const auto moving = progressRecord(0, 0, "Connecting");
    send(moving);
    const auto known = progressRecord(1, 2, "Connected");
    send(known);
    ASSERT_TRUE(waitForFrame(expectedFrame(known))) << describeLastSeen() << "\n" << child->stderrText();
    send(moving);

    compositor_->stop(c.signal);
    const auto status = child->waitExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running without a compositor: " << child->stderrText();
    EXPECT_TRUE(status->exited) << "ended by signal " << status->code;
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(child->stderrText(), "LUMEN_STARTUP_UI Display connection lost\n");
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandCompositorGone,
                         ::testing::Values(GoneCase{"WestonTerminated", Kind::Weston, SIGTERM},
                                           GoneCase{"WestonKilled", Kind::Weston, SIGKILL},
                                           GoneCase{"SwayKilled", Kind::Sway, SIGKILL}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- SDL_VIDEO_DRIVER decides when both X11 and Wayland are there ---------------------------------

struct DriverCase {
    const char* name;
    const char* driver;
    bool onWayland;
};
void PrintTo(const DriverCase& c, std::ostream* os) { printCase(c, os); }

class WaylandAndX11 : public WaylandWindow, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(WaylandAndX11, TheDriverVariableChoosesTheDisplay) {
    const DriverCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(Kind::Weston);
    lumen::testing::XvfbServer xvfb;
    if (!xvfb.ok()) GTEST_SKIP() << "no Xvfb: " << xvfb.error();

    const auto m = progressRecord(1, 2, "Which display?");
    auto child = std::make_unique<ChildProcess>(
        SpawnOptions{.program = kStartup,
                     .setEnv = {{"SDL_VIDEO_DRIVER", c.driver},
                                {"DISPLAY", xvfb.display()},
                                {"WAYLAND_DISPLAY", compositor_->displayPath()},
                                {"XDG_RUNTIME_DIR", windowRuntimeDir_.path()}},
                     .unsetEnv = {"MARLIN_PORT_BACKGROUND_TEST"},
                     .channelFd = channel_.windowEnd()});
    channel_.releaseWindowEnd();
    send(m);
    lumen::testing::XProbe x(xvfb.display());
    if (c.onWayland) {
        EXPECT_TRUE(waitForFrame(expectedFrame(m))) << describeLastSeen() << "\n" << child->stderrText();
        EXPECT_FALSE(x.findWindow(kTitle).has_value()) << "the window went to X11";
    } else {
        EXPECT_TRUE(x.waitForWindow(kTitle, 15s, true).has_value()) << child->stderrText();
        EXPECT_FALSE(waitForFrame(expectedFrame(m), 1, 0, 1s)) << "the window went to Wayland";
    }
    expectCleanExit(*child);
}

INSTANTIATE_TEST_SUITE_P(Values, WaylandAndX11,
                         ::testing::Values(DriverCase{"Wayland", "wayland", true}, DriverCase{"X11", "x11", false}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
