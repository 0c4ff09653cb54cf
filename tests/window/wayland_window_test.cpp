// The real lumen-startup as a native Wayland client of a private headless compositor (weston or
// sway), driven over a real socket pair on descriptor 3. DISPLAY is removed, so SDL cannot fall
// back to X11: what shows, shows through Wayland. A compositor that cannot start here makes the
// test skip with the reason.
#include "launcher_channel.hpp"
#include "mapped_libraries.hpp"
#include "missing_tool.hpp"
#include "poll_until.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"
#include "wayland_compositor.hpp"
#include "wayland_frame_search.hpp"
#include "wayland_log.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"
#include "xvfb_server.hpp"

#include <lumen/launcher/startup_window.hpp>
#include <lumen/startup/frame.hpp>
#include <lumen/startup/progress_message.hpp>
#include <lumen/ui/capture.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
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
using lumen::testing::expectedPicture;
using lumen::testing::joinedNames;
using lumen::testing::LauncherChannel;
using lumen::testing::mappedLibraries;
using lumen::testing::progressRecord;
using lumen::testing::ShownSize;
using lumen::testing::SpawnOptions;
using lumen::testing::SwayCompositor;
using lumen::testing::WaylandCompositor;
using lumen::testing::WestonCompositor;

constexpr int kWidth = static_cast<int>(lumen::startup::kFrameWidth);
constexpr int kHeight = static_cast<int>(lumen::startup::kFrameHeight);

using Environment = std::vector<std::pair<std::string, std::string>>;


enum class Kind { Weston, Sway };

// Parameters print as their case name in test listings.
template <typename Case>
void printCase(const Case& c, std::ostream* os) {
    *os << c.name;
}

// weston 10 takes whole scales only; sway takes 1.5 as well.
std::unique_ptr<WaylandCompositor> makeCompositor(Kind kind, double scale = 1) {
    if (kind == Kind::Weston) return std::make_unique<WestonCompositor>(static_cast<int>(scale));
    return std::make_unique<SwayCompositor>(scale);
}

class WaylandWindow : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(channel_.ok()); }
    void TearDown() override { closeLauncherEnd(); }

    // Starts the compositor of `kind` (see START_COMPOSITOR_OR_SKIP).
    void startCompositor(Kind kind, double scale = 1) { compositor_ = makeCompositor(kind, scale); }
    bool compositorReady() const { return compositor_ && compositor_->ok(); }

    // lumen-startup as a Wayland client only: no DISPLAY, a runtime directory of its own.
    std::unique_ptr<ChildProcess> startWindow(Environment env = {{"SDL_VIDEO_DRIVER", "wayland"}},
                                              std::vector<std::string> unset = {kBackgroundTestVariable}) {
        SpawnOptions options{.setEnv = std::move(env), .unsetEnv = std::move(unset)};
        lumen::testing::useWaylandSession(options, *compositor_, windowRuntimeDir_.path());
        return lumen::testing::startWindow(std::move(options), &channel_);
    }
    void send(const ProgressMessage& m) { ASSERT_TRUE(channel_.send(m)); }
    void closeLauncherEnd() { channel_.close(); }

    // Screenshots until one shows `expected` (window_session.hpp): presentation is asynchronous, so
    // the first pictures may still show an older frame.
    ::testing::AssertionResult showsFrame(const lumen::ui::Image& expected, std::optional<ShownSize> shown = {},
                                          int tolerance = 0, std::chrono::milliseconds timeout = 15s) {
        return lumen::testing::showsFrame(*compositor_, expected, timeout, shown, tolerance);
    }

    void expectCleanExit(ChildProcess& child) {
        closeLauncherEnd();
        EXPECT_TRUE(endsWith(child, 10s, 0));
    }

    std::unique_ptr<WaylandCompositor> compositor_;
    lumen::testing::TempDir windowRuntimeDir_;
    LauncherChannel channel_;
};

// A machine that cannot run the compositor skips the test and says why (under CI it fails); the
// macro must be called from the test body itself to end it.
#define START_COMPOSITOR_OR_SKIP(...)                                                              \
    do {                                                                                           \
        startCompositor(__VA_ARGS__);                                                              \
        if (!compositorReady()) LUMEN_SKIP_OR_FAIL("no headless compositor: " << compositor_->error()); \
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
    EXPECT_TRUE(showsFrame(expectedPicture(third))) << child->stderrText();
    const auto full = progressRecord(9, 3, "Done \xE9t\xE9");
    send(full);
    EXPECT_TRUE(showsFrame(expectedPicture(full))) << child->stderrText();

    expectCleanExit(*child);
    EXPECT_EQ(child->stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandShows,
                         ::testing::Values(ShowCase{"WestonDriverChosen", Kind::Weston, true},
                                           ShowCase{"WestonOnlyWaylandPresent", Kind::Weston, false},
                                           ShowCase{"SwayDriverChosen", Kind::Sway, true},
                                           ShowCase{"SwayOnlyWaylandPresent", Kind::Sway, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- The title bar: the compositor's, or none ------------------------------------------------------

struct TitleBarCase {
    const char* name;
    Kind kind;
    bool serverSide;  // the compositor offers server-side decorations (sway), and the window takes them
};
void PrintTo(const TitleBarCase& c, std::ostream* os) { printCase(c, os); }

class WaylandTitleBar : public WaylandWindow, public ::testing::WithParamInterface<TitleBarCase> {};

// weston draws no title bars and the window draws none either: no libdecor plugin, GTK, cairo or
// pango in it, and on the screen the composed frame, pixel for pixel. sway offers server-side
// decorations, which SDL still asks for (zxdg_toplevel_decoration_v1, mode 2, in the window's own
// Wayland log) and sway grants.
TEST_P(WaylandTitleBar, IsTheCompositorsOrNoneAndTheFrameStaysExact) {
    const TitleBarCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(c.kind);
    auto child = startWindow({{"SDL_VIDEO_DRIVER", "wayland"}, {"WAYLAND_DEBUG", "client"}});
    ASSERT_TRUE(child->started()) << child->error();
    const auto record = progressRecord(2, 3, "Which title bar?");
    send(record);
    ASSERT_TRUE(showsFrame(expectedPicture(record)));

    const std::set<std::string> found = mappedLibraries(child->pid(), lumen::testing::kClientTitleBarLibraries);
    EXPECT_TRUE(found.empty()) << "the window loaded" << joinedNames(found);
    const std::string log = child->stderrText();
    const bool asked = lumen::testing::waylandLogged(log, "zxdg_toplevel_decoration_v1", ".set_mode(2)");
    const bool granted = lumen::testing::waylandLogged(log, "zxdg_toplevel_decoration_v1", ".configure(2)");
    EXPECT_EQ(asked, c.serverSide);
    EXPECT_EQ(granted, c.serverSide);
    expectCleanExit(*child);
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandTitleBar,
                         ::testing::Values(TitleBarCase{"Weston", Kind::Weston, false},
                                           TitleBarCase{"Sway", Kind::Sway, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- A close request only hides the window --------------------------------------------------------

TEST_F(WaylandWindow, CloseRequestFromTheCompositorOnlyHidesTheWindow) {
    START_COMPOSITOR_OR_SKIP(Kind::Sway);
    auto& sway = dynamic_cast<SwayCompositor&>(*compositor_);
    auto child = startWindow({{"SDL_VIDEO_DRIVER", "wayland"}, {kReportCloseVariable, "1"}});
    const auto first = progressRecord(1, 4, "Loading");
    send(first);
    ASSERT_TRUE(showsFrame(expectedPicture(first))) << child->stderrText();
    ASSERT_TRUE(sway.windowVisible(kWindowTitle));

    ASSERT_TRUE(sway.requestClose(kWindowTitle));
    bool hidden = false;
    for (auto deadline = std::chrono::steady_clock::now() + 10s; !hidden && std::chrono::steady_clock::now() < deadline;) {
        hidden = !sway.windowVisible(kWindowTitle);
        if (!hidden) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(hidden) << "the window did not hide";
    // The launcher asked to hear of it: one byte, sent as the window hid.
    pollfd request{channel_.launcherEnd(), POLLIN, 0};
    EXPECT_EQ(::poll(&request, 1, 10000), 1) << "no close request reached the launcher";
    EXPECT_EQ(channel_.received(), std::string(1, static_cast<char>(lumen::startup::kCloseRequestByte)));

    // Still following the channel: records keep arriving, the window stays hidden.
    send(progressRecord(2, 4, "still reading"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(child->running()) << "a close request must not end the process";
    EXPECT_FALSE(sway.windowVisible(kWindowTitle));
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
    auto child = c.value ? startWindow({{"SDL_VIDEO_DRIVER", "wayland"}, {kBackgroundTestVariable, c.value}})
                         : startWindow();
    const auto m = progressRecord(1, 2, "working");
    send(m);
    if (c.shown) {
        EXPECT_TRUE(showsFrame(expectedPicture(m))) << child->stderrText();
    } else {
        // A shown window appears within a fraction of a second; this one must not appear at all
        // while the process runs its loop and draws into its hidden window.
        EXPECT_FALSE(showsFrame(expectedPicture(m), {}, 0, 2s)) << "the window was shown";
        if (auto* sway = dynamic_cast<SwayCompositor*>(compositor_.get())) {
            EXPECT_FALSE(sway->windowVisible(kWindowTitle));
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

// --- HiDPI: outputs at scale 2 and 1.5 -------------------------------------------------------------

// The physical pixels of `shot` within `margin` of the `shown`-sized area at `at`, as a PNG file.
void writeSurroundings(const lumen::ui::Image& shot, const lumen::testing::FrameMatch& at, ShownSize shown,
                       const std::string& path) {
    constexpr int kMargin = 24;
    const int left = std::max(at.x - kMargin, 0);
    const int top = std::max(at.y - kMargin, 0);
    const int right = std::min(at.x + shown.width + kMargin, static_cast<int>(shot.width));
    const int bottom = std::min(at.y + shown.height + kMargin, static_cast<int>(shot.height));
    lumen::ui::Canvas crop(static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
    for (int y = top; y < bottom; ++y) {
        const auto row = shot.pixels.begin() + (static_cast<std::ptrdiff_t>(y) * shot.width + left) * 4;
        std::copy(row, row + (right - left) * 4,
                  crop.pixels().begin() + static_cast<std::ptrdiff_t>(y - top) * (right - left) * 4);
    }
    lumen::ui::writeCapture(crop, path);
}

struct HiDpiCase {
    const char* name;
    Kind kind;
    double scale;     // the output's
    ShownSize shown;  // the window's 640 x 190 logical pixels in physical ones
    int tolerance;    // per channel, beyond what resampling the frame may give (findFrame)
    bool picture;     // LUMEN_WAYLAND_HIDPI_PICTURE takes this case's picture
};

void PrintTo(const HiDpiCase& c, std::ostream* os) { printCase(c, os); }

class WaylandHiDpi : public WaylandWindow, public ::testing::WithParamInterface<HiDpiCase> {};

// The window draws composeFrame at the whole scale at or above the output's: k = 2 for both 2 and
// 1.5. At 2 every physical pixel is the frame's own (tolerance 0).
// At 1.5, sway 1.7 offers no fractional-scale protocol, but SDL takes the true scale from the
// output's physical and logical sizes (1536 / 1024) and gives the window a 960 x 285 buffer shown
// at 640 x 190 logical pixels through a viewport; sway copies that buffer 1:1 (no filter of its
// own at work). So the reduction from 1280 x 380 is SDL's renderer's linear filter, and each
// shown pixel is a weighted mean of the 2 x 2 frame pixels findFrame allows for it. A mean of
// integers rounded either way cannot leave their range; a tolerance of 1 covers a filter whose
// two fixed-point weights are rounded separately and sum to a little more than 1, which can
// overshoot by under one level. Measured: 0 outside the range, with SDL's GL renderer and with
// its software one.
TEST_P(WaylandHiDpi, EveryPhysicalPixelComesFromTheFrameAtTheNextWholeScale) {
    const HiDpiCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(c.kind, c.scale);
    const auto k = static_cast<std::uint32_t>(std::ceil(c.scale));
    auto child = startWindow();
    const auto first = progressRecord(2, 5, "Compiling shaders");
    send(first);
    ASSERT_TRUE(showsFrame(expectedPicture(first, k), c.shown, c.tolerance)) << child->stderrText();
    // Still presenting: a new record replaces the picture.
    const auto next = progressRecord(4, 5, "Almost there");
    send(next);
    ASSERT_TRUE(showsFrame(expectedPicture(next, k), c.shown, c.tolerance)) << child->stderrText();

    // The comparison has teeth: the same screen passes neither for the record before nor for the
    // 1x frame enlarged, which is what the window showed before it drew at the output's scale.
    const auto shot = compositor_->screenshot();
    ASSERT_TRUE(shot) << compositor_->error();
    const auto at = lumen::testing::findFrame(*shot, expectedPicture(next, k), c.shown, c.tolerance);
    ASSERT_TRUE(at && at->differing == 0) << "the picture changed after it was found";
    const std::pair<const char*, lumen::ui::Image> wrong[] = {{"the record before", expectedPicture(first, k)},
                                                               {"the 1x frame enlarged", expectedPicture(next, 1)}};
    for (const auto& [what, picture] : wrong) {
        const auto seen = lumen::testing::findFrame(*shot, picture, c.shown, c.tolerance);
        EXPECT_TRUE(!seen || seen->differing > 0) << what << " passes for what is shown";
    }

    // LUMEN_WAYLAND_HIDPI_PICTURE=<file.png> keeps the physical pixels of the window (and a margin)
    // for the documentation.
    if (const char* path = std::getenv("LUMEN_WAYLAND_HIDPI_PICTURE"); c.picture && path != nullptr && *path != '\0') {
        writeSurroundings(*shot, *at, c.shown, path);
    }
    expectCleanExit(*child);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WaylandHiDpi,
    ::testing::Values(HiDpiCase{"WestonAtTwo", Kind::Weston, 2, {2 * kWidth, 2 * kHeight}, 0, false},
                      HiDpiCase{"SwayAtTwo", Kind::Sway, 2, {2 * kWidth, 2 * kHeight}, 0, true},
                      HiDpiCase{"SwayAtOneAndAHalf", Kind::Sway, 1.5, {kWidth * 3 / 2, kHeight * 3 / 2}, 1, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The window goes to a screen of another scale: it draws the frame at that scale, 1x exactly
// on the scale-1 output, and 2x again back on the first.
TEST_F(WaylandWindow, OnAnotherOutputItDrawsAtThatOutputsScale) {
    auto sway = std::make_unique<SwayCompositor>(2, 1);
    if (!sway->ok()) LUMEN_SKIP_OR_FAIL("no headless compositor: " << sway->error());
    SwayCompositor& outputs = *sway;
    compositor_ = std::move(sway);
    auto child = startWindow();
    const auto record = progressRecord(3, 5, "Linking");
    send(record);
    const ShownSize twice{2 * kWidth, 2 * kHeight};
    outputs.screenshotOnly("HEADLESS-1");
    ASSERT_TRUE(showsFrame(expectedPicture(record, 2), twice, 0)) << child->stderrText();

    ASSERT_TRUE(outputs.moveToOutput(kWindowTitle, "HEADLESS-2"));
    outputs.screenshotOnly("HEADLESS-2");
    EXPECT_TRUE(showsFrame(expectedPicture(record, 1), ShownSize{kWidth, kHeight}, 0)) << child->stderrText();

    ASSERT_TRUE(outputs.moveToOutput(kWindowTitle, "HEADLESS-1"));
    outputs.screenshotOnly("HEADLESS-1");
    EXPECT_TRUE(showsFrame(expectedPicture(record, 2), twice, 0)) << child->stderrText();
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
    auto child = startWindow({{"SDL_VIDEO_DRIVER", "wayland"}, {kReportCloseVariable, "1"}});
    // An open total keeps the loop drawing on every pass: the busiest state to lose the display in.
    const auto moving = progressRecord(0, 0, "Connecting");
    send(moving);
    const auto known = progressRecord(1, 2, "Connected");
    send(known);
    ASSERT_TRUE(showsFrame(expectedPicture(known))) << child->stderrText();
    send(moving);

    compositor_->stop(c.signal);
    EXPECT_TRUE(endsWith(*child, 10s, 1, "LUMEN_STARTUP_UI Display connection lost\n"))
        << "10 s after the compositor went away";
    // SDL may report the lost display as a quit: that is no close request from the user.
    EXPECT_EQ(channel_.received(), "") << "a lost display was reported as a close request";
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandCompositorGone,
                         ::testing::Values(GoneCase{"WestonTerminated", Kind::Weston, SIGTERM},
                                           GoneCase{"WestonKilled", Kind::Weston, SIGKILL},
                                           GoneCase{"SwayKilled", Kind::Sway, SIGKILL}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- How the frame reaches the compositor --------------------------------------------------------

// Whether the process has any of `names` in its memory map.
bool mapped(pid_t pid, std::initializer_list<const char*> names) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        for (const char* name : names) {
            if (line.find(name) != std::string::npos) return true;
        }
    }
    return false;
}

// The window's own buffers live in a memfd of this name; GL comes as EGL, GL and Mesa's drivers.
bool sharedMemoryFrames(pid_t pid) { return mapped(pid, {"/memfd:lumen-startup-frames"}); }
bool glLoaded(pid_t pid) { return mapped(pid, {"/libEGL", "/libGL", "/libGLX", "/libGLES", "_dri.so", "/libgbm"}); }

// The sanitizer build preloads Mesa into every window it starts (tests/sanitizer), so whether GL
// was loaded tells nothing there.
bool glPreloaded() {
    const char* preload = std::getenv("LUMEN_TEST_CHILD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "EGL") != nullptr;
}

void expectPath(pid_t pid, bool sharedMemory) {
    EXPECT_EQ(sharedMemoryFrames(pid), sharedMemory) << "the window's own buffers";
    if (!glPreloaded()) {
        EXPECT_EQ(glLoaded(pid), !sharedMemory) << "a GL library";
    }
}

// The variables the launcher kit gives the window, and `more`.
Environment kitPresentation(Environment more = {}) {
    Environment env{{"SDL_VIDEO_DRIVER", "wayland"}};
    for (const auto& variable : lumen::launcher::kWindowPresentation) env.emplace_back(variable.name, variable.value);
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

struct PresentationCase {
    const char* name;
    Kind kind;
    Environment env;
    bool sharedMemory;  // the window's own buffers, not an SDL renderer (which loads GL here)
};
void PrintTo(const PresentationCase& c, std::ostream* os) { printCase(c, os); }

class WaylandPresentation : public WaylandWindow, public ::testing::WithParamInterface<PresentationCase> {};

// Asked for software presentation, as the kit asks, the window attaches buffers of its own in
// shared memory and never creates an SDL renderer, so no GL library enters the process; asked for
// anything else it keeps SDL's renderer. The pixels are exact either way (the buffers are
// ARGB8888, the frame's red and blue swapped on the copy), and where wl_shm is missing (the
// switch makes the window believe so) it falls back to SDL's renderer without a word.
TEST_P(WaylandPresentation, ShowsTheExactFrameThroughTheChosenPath) {
    const PresentationCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(c.kind);
    auto child = startWindow(c.env);
    ASSERT_TRUE(child->started()) << child->error();
    const auto first = progressRecord(1, 3, "Loading textures");
    send(first);
    ASSERT_TRUE(showsFrame(expectedPicture(first))) << child->stderrText();
    expectPath(child->pid(), c.sharedMemory);
    const auto sliding = progressRecord(0, 0, "Waiting for the server \xE9");
    send(sliding);
    const auto next = progressRecord(2, 3, "Loading sounds \xE9");
    send(next);
    EXPECT_TRUE(showsFrame(expectedPicture(next))) << child->stderrText();
    expectPath(child->pid(), c.sharedMemory);
    expectCleanExit(*child);
    EXPECT_EQ(child->stderrText(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, WaylandPresentation,
    ::testing::Values(
        PresentationCase{"WestonKit", Kind::Weston, kitPresentation(), true},
        PresentationCase{"SwayKit", Kind::Sway, kitPresentation(), true},
        PresentationCase{"SwaySoftwareAlone", Kind::Sway, {{"SDL_RENDER_DRIVER", "Software"}}, true},
        PresentationCase{"WestonNoSharedMemory", Kind::Weston, kitPresentation({{"LUMEN_STARTUP_TEST_WL_SHM", "missing"}}), false},
        PresentationCase{"SwayNoSharedMemory", Kind::Sway, kitPresentation({{"LUMEN_STARTUP_TEST_WL_SHM", "missing"}}), false},
        PresentationCase{"SwaySdlDefault", Kind::Sway, {{"SDL_VIDEO_DRIVER", "wayland"}, {"SDL_RENDER_DRIVER", ""}}, false},
        PresentationCase{"SwaySoftwareSecond", Kind::Sway, {{"SDL_VIDEO_DRIVER", "wayland"}, {"SDL_RENDER_DRIVER", "opengl,software"}}, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Closed by the compositor, then shown again by nobody: while hidden the window commits nothing
// (its surface has no role then, and a buffer would be a protocol error that ends the client).
// It keeps drawing its sliding bar all the while and still exits 0 when the channel closes.
TEST_F(WaylandWindow, HiddenSharedMemoryWindowCommitsNothing) {
    START_COMPOSITOR_OR_SKIP(Kind::Sway);
    auto& sway = dynamic_cast<SwayCompositor&>(*compositor_);
    auto child = startWindow(kitPresentation());
    const auto moving = progressRecord(0, 0, "Connecting");
    send(moving);
    ASSERT_TRUE(lumen::testing::pollUntil([&] { return sway.windowVisible(kWindowTitle); }, 10s, 20ms))
        << child->stderrText();
    ASSERT_TRUE(sway.requestClose(kWindowTitle));
    std::this_thread::sleep_for(1s);  // the bar slides on: dozens of frames while hidden
    EXPECT_FALSE(sway.windowVisible(kWindowTitle));
    EXPECT_TRUE(child->running()) << child->stderrText();
    expectCleanExit(*child);
    EXPECT_EQ(child->stderrText(), "");
}

// A compositor that stops answering (here: stopped outright) keeps every buffer it was given.
// The window must not wait for it: it goes on reading the channel and drawing, keeps only the
// newest frame, and shows that one as soon as a buffer comes back.
TEST_F(WaylandWindow, StalledCompositorGetsTheNewestFrameWhenItResumes) {
    START_COMPOSITOR_OR_SKIP(Kind::Sway);
    auto child = startWindow(kitPresentation());
    const auto moving = progressRecord(0, 0, "Connecting");
    send(moving);
    const auto first = progressRecord(1, 4, "Loading");
    send(first);
    ASSERT_TRUE(showsFrame(expectedPicture(first))) << child->stderrText();

    ASSERT_EQ(kill(compositor_->pid(), SIGSTOP), 0);
    send(moving);  // the sliding bar: a frame on every pass while the compositor sleeps
    std::this_thread::sleep_for(500ms);
    const auto last = progressRecord(3, 4, "Resumed");
    send(last);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(child->running()) << child->stderrText();
    ASSERT_EQ(kill(compositor_->pid(), SIGCONT), 0);

    EXPECT_TRUE(showsFrame(expectedPicture(last))) << child->stderrText();
    expectCleanExit(*child);
    EXPECT_EQ(child->stderrText(), "");
}

// --- Too few file descriptors ---------------------------------------------------------------------

class WaylandDescriptorLimit : public WaylandWindow {
protected:
    // The window under `ulimit -n limit` (0, 1, 2, the channel and the display take five), with
    // `env`, on `channel`. Without a runtime directory (WAYLAND_DISPLAY is a path) the window has
    // no session bus to look for either, so no thread of its own (the screen-reader bridge) takes
    // a descriptor while the main thread takes its last ones: the outcome at a limit is the same
    // on every run.
    std::unique_ptr<ChildProcess> startUnderLimit(int limit, Environment env, bool runtimeDir, LauncherChannel& channel) {
        const std::string program = lumen::testing::startupProgram();
        SpawnOptions options{.program = "/bin/sh",
                             .args = {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\"", program},
                             .setEnv = std::move(env),
                             .unsetEnv = {kBackgroundTestVariable}};
        lumen::testing::useWaylandSession(options, *compositor_, windowRuntimeDir_.path());
        if (!runtimeDir) {
            std::erase_if(options.setEnv, [](const auto& variable) { return variable.first == "XDG_RUNTIME_DIR"; });
            options.unsetEnv.emplace_back("XDG_RUNTIME_DIR");
        }
        return lumen::testing::startWindow(std::move(options), &channel);
    }

    // The sanitizers' runtime needs descriptors of its own at any moment (without them UBSan's
    // vptr check reports the window's first shared_ptr as an invalid object), so under these
    // limits the sanitizer build would only test the sanitizers.
    bool sanitized() const { return !lumen::testing::sanitizerChildEnvironment(lumen::testing::startupProgram()).empty(); }

    static std::string limitLine(const std::string& what, int limit) {
        return "LUMEN_STARTUP_UI " + what + ": the window reached its limit of open file descriptors (" +
               std::to_string(limit) + ", ulimit -n)\n";
    }
};

// A buffer's memory goes to the compositor as a descriptor that libwayland duplicates while
// sending the request. Where that copy fails, libwayland ends the connection (SDL's with it) and
// prints two lines of its own; SDL_ShowWindow then waited for the compositor's answer for ever,
// at full CPU, channel or no channel. The window's own buffers find out before anything is sent,
// and the window ends by itself with one line naming the limit. One descriptor more and they
// fit: the window shows as ever.
TEST_F(WaylandDescriptorLimit, OwnBuffersEndWithOneLineAtTheLimitAndShowAboveIt) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    START_COMPOSITOR_OR_SKIP(Kind::Sway);
    const auto record = progressRecord(1, 3, "Loading textures");
    {
        LauncherChannel channel;
        ASSERT_TRUE(channel.ok());
        auto child = startUnderLimit(6, kitPresentation(), true, channel);
        ASSERT_TRUE(child->started()) << child->error();
        ASSERT_TRUE(channel.send(record));
        // The channel stays open: the window must end by itself.
        EXPECT_TRUE(endsWith(*child, 10s, 1, limitLine("Cannot share the window's frames with the compositor", 6)));
    }
    auto child = startUnderLimit(7, kitPresentation(), true, channel_);
    ASSERT_TRUE(child->started()) << child->error();
    send(record);
    EXPECT_TRUE(showsFrame(expectedPicture(record))) << child->stderrText();
    expectCleanExit(*child);
    EXPECT_EQ(child->stderrText(), "");
}

// SDL's renderer (Mesa, which makes pools of its own) runs into the limit where the window cannot
// look first: the failed connection itself ends the window, with one line naming the limit and
// none of libwayland's. How many descriptors Mesa needs differs between its releases, so the
// limit is lowered from where it shows until it no longer does: there the window must end by
// itself, not spin.
TEST_F(WaylandDescriptorLimit, SdlRendererShowsOrEndsWithOneLineNamingTheLimit) {
    if (sanitized()) GTEST_SKIP() << "the sanitizers need descriptors of their own";
    START_COMPOSITOR_OR_SKIP(Kind::Sway);
    const Environment sdlRenderer{{"SDL_VIDEO_DRIVER", "wayland"}, {"SDL_RENDER_DRIVER", ""}};
    const auto record = progressRecord(1, 3, "Loading textures");
    bool ended = false;
    for (int limit = 8; limit >= 6 && !ended; --limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        LauncherChannel channel;
        ASSERT_TRUE(channel.ok());
        auto child = startUnderLimit(limit, sdlRenderer, false, channel);
        ASSERT_TRUE(child->started()) << child->error();
        ASSERT_TRUE(channel.send(record));
        // Looked for while the window runs, so that one that ends costs no full wait.
        bool shown = false;
        for (int second = 0; second < 15 && !shown && child->running(); ++second) {
            shown = showsFrame(expectedPicture(record), {}, 0, 1s);
        }
        if (shown) {
            channel.close();
            EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
            continue;
        }
        ended = true;
        EXPECT_TRUE(endsWith(*child, 10s, 1, limitLine("Display connection lost", limit)));
    }
    EXPECT_TRUE(ended) << "SDL's renderer showed the window under every limit tried";
}

// --- SDL_VIDEO_DRIVER decides when both X11 and Wayland are there ---------------------------------

struct DriverCase {
    const char* name;
    const char* driver;  // nullptr: SDL_VIDEO_DRIVER unset, SDL's own choice
    bool onWayland;
};
void PrintTo(const DriverCase& c, std::ostream* os) { printCase(c, os); }

class WaylandAndX11 : public WaylandWindow, public ::testing::WithParamInterface<DriverCase> {};

TEST_P(WaylandAndX11, TheDriverVariableChoosesTheDisplay) {
    const DriverCase& c = GetParam();
    START_COMPOSITOR_OR_SKIP(Kind::Weston);
    lumen::testing::XvfbServer xvfb;
    if (!xvfb.ok()) LUMEN_SKIP_OR_FAIL("no Xvfb: " << xvfb.error());

    const auto m = progressRecord(1, 2, "Which display?");
    SpawnOptions options{.setEnv = {{"DISPLAY", xvfb.display()},
                                    {"WAYLAND_DISPLAY", compositor_->displayPath()},
                                    {"XDG_RUNTIME_DIR", windowRuntimeDir_.path()}},
                         .unsetEnv = {kBackgroundTestVariable}};
    if (c.driver != nullptr) {
        options.setEnv.emplace_back("SDL_VIDEO_DRIVER", c.driver);
    } else {
        options.unsetEnv.emplace_back("SDL_VIDEO_DRIVER");
    }
    auto child = lumen::testing::startWindow(std::move(options), &channel_);
    send(m);
    lumen::testing::XProbe x(xvfb.display());
    if (c.onWayland) {
        EXPECT_TRUE(showsFrame(expectedPicture(m))) << child->stderrText();
        EXPECT_FALSE(x.findWindow(kWindowTitle).has_value()) << "the window went to X11";
    } else {
        EXPECT_TRUE(x.waitForWindow(kWindowTitle, 15s, true).has_value()) << child->stderrText();
        EXPECT_FALSE(showsFrame(expectedPicture(m), {}, 0, 1s)) << "the window went to Wayland";
    }
    expectCleanExit(*child);
}

// Without the variable SDL 3.2 takes Wayland only from a compositor that offers fifo-v1, which
// weston does not: X11 (mutter 48, which does, is in wayland_mutter_test.cpp).
INSTANTIATE_TEST_SUITE_P(Values, WaylandAndX11,
                         ::testing::Values(DriverCase{"Wayland", "wayland", true}, DriverCase{"X11", "x11", false},
                                           DriverCase{"SdlsOwnChoiceWithoutFifo", nullptr, false}),
                         [](const auto& p) { return std::string(p.param.name); });


}  // namespace
