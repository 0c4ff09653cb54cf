// The real lumen-startup as a native Wayland client of GNOME's compositor: a private headless
// mutter for each test (tests/support/wayland_mutter.hpp), DISPLAY removed so that SDL cannot fall
// back to X11, and a runtime directory of the window's own. Without GNOME Shell mutter takes no
// pictures, so these tests check what needs none: that mutter maps the window (its own log says
// so), which libraries the window loads to present, that the close shortcut only hides it, and
// how it ends. A machine without mutter skips them with the reason.
#include "launcher_channel.hpp"
#include "mapped_libraries.hpp"
#include "missing_tool.hpp"
#include "poll_until.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"
#include "wayland_command.hpp"
#include "wayland_log.hpp"
#include "wayland_mutter.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"
#include "xvfb_server.hpp"

#include <lumen/launcher/startup_window.hpp>
#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using lumen::startup::kBackgroundTestVariable;
using lumen::testing::ChildProcess;
using lumen::testing::endsWith;
using lumen::testing::joinedNames;
using lumen::testing::LauncherChannel;
using lumen::testing::mappedLibraries;
using lumen::testing::MutterCompositor;
using lumen::testing::pollUntil;
using lumen::testing::progressRecord;
using lumen::testing::SpawnOptions;
using lumen::testing::XProbe;

using Environment = std::vector<std::pair<std::string, std::string>>;

class WaylandMutter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(channel_.ok()); }
    void TearDown() override { channel_.close(); }

    // lumen-startup as a Wayland client of mutter only: no DISPLAY, a runtime directory of its own.
    std::unique_ptr<ChildProcess> startWindow(Environment env = {{"SDL_VIDEO_DRIVER", "wayland"}}) {
        SpawnOptions options{.setEnv = std::move(env), .unsetEnv = {kBackgroundTestVariable}};
        lumen::testing::useWaylandSession(options, mutter_, windowRuntimeDir_.path());
        return lumen::testing::startWindow(std::move(options), &channel_);
    }
    // Mutter maps the window within a few hundred milliseconds; 15 s leave room for the sanitizer build.
    bool becomesVisible() { return pollUntil([&] { return mutter_.windowVisible(); }, 15s, 20ms); }
    bool becomesHidden() { return pollUntil([&] { return !mutter_.windowVisible(); }, 10s, 20ms); }

    MutterCompositor mutter_;
    lumen::testing::TempDir windowRuntimeDir_;
    LauncherChannel channel_;
};

// The test body must call it itself to end the test.
#define MUTTER_OR_SKIP()                                                                          \
    do {                                                                                          \
        if (!mutter_.ok()) LUMEN_SKIP_OR_FAIL("no headless mutter: " << mutter_.error());        \
    } while (false)

// --- The window maps, and ends when the launcher closes the channel -------------------------------

struct MapCase {
    const char* name;
    bool driverVariable;  // SDL_VIDEO_DRIVER=wayland, or SDL's own choice with only Wayland present
};
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class WaylandMutterMaps : public WaylandMutter, public ::testing::WithParamInterface<MapCase> {};

// Mutter shows a Wayland window only once its surface has a buffer: "Showing window" in its log
// means the window configured its toplevel, attached a frame and committed it, and mutter put it
// on the screen. While it follows the channel it stays there; when the launcher closes the
// channel it ends with status 0 and nothing on standard error.
TEST_P(WaylandMutterMaps, AndExitsZeroWhenTheLauncherClosesTheChannel) {
    MUTTER_OR_SKIP();
    auto child = GetParam().driverVariable ? startWindow() : startWindow({});
    ASSERT_TRUE(child->started()) << child->error();
    ASSERT_TRUE(channel_.send(progressRecord(1, 3, "Loading textures")));
    ASSERT_TRUE(becomesVisible()) << "mutter did not map the window\n" << child->stderrText();

    ASSERT_TRUE(channel_.send(progressRecord(2, 3, "Compiling shaders")));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(mutter_.windowVisible()) << "the window went away while the channel was open";
    EXPECT_TRUE(child->running()) << child->stderrText();

    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
    EXPECT_TRUE(becomesHidden()) << "mutter still shows a window after the process ended";
}

INSTANTIATE_TEST_SUITE_P(Driver, WaylandMutterMaps,
                         ::testing::Values(MapCase{"DriverChosen", true}, MapCase{"OnlyWaylandPresent", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The other side of the look at mutter's log: a window that stays hidden (the background-test
// variable) is never reported shown, though the process runs its loop and draws all along.
TEST_F(WaylandMutter, AHiddenWindowIsNeverShown) {
    MUTTER_OR_SKIP();
    auto child = startWindow({{"SDL_VIDEO_DRIVER", "wayland"}, {kBackgroundTestVariable, "1"}});
    ASSERT_TRUE(channel_.send(progressRecord(1, 2, "working")));
    EXPECT_FALSE(pollUntil([&] { return mutter_.windowVisible(); }, 2s, 20ms)) << "the window was shown";
    EXPECT_TRUE(child->running()) << child->stderrText();
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

// --- With DISPLAY set too: SDL's own choice ------------------------------------------------------

// mutter's major version from `mutter --version` ("mutter 48.7"); 0 when it cannot be read.
int mutterMajorVersion() {
    const auto r = lumen::testing::runCommand({.argv = {"mutter", "--version"}});
    const std::size_t at = r.output.find("mutter ");
    return r.ok() && at != std::string::npos ? std::atoi(r.output.c_str() + at + 7) : 0;
}

// A GNOME session has both displays: DISPLAY for XWayland, WAYLAND_DISPLAY for mutter. Without
// SDL_VIDEO_DRIVER, SDL 3.2 takes Wayland only where the compositor offers fifo-v1 (mutter 48 on
// Debian 13 does; mutter 43 on Debian 12, weston and sway do not) and X11 otherwise. Where the
// window really went is read from both sides: the X server's windows, and mutter's log. The
// compositor's offer is read from the window's own Wayland log (SDL asks the registry on both
// paths), and must follow mutter's version, so that a Debian 13 mutter always runs the Wayland half.
TEST_F(WaylandMutter, WithBothDisplaysSdlTakesWaylandWhereTheCompositorOffersFifo) {
    MUTTER_OR_SKIP();
    lumen::testing::XvfbServer xvfb;
    if (!xvfb.ok()) LUMEN_SKIP_OR_FAIL("no Xvfb: " << xvfb.error());
    const int version = mutterMajorVersion();
    ASSERT_GT(version, 0) << "mutter --version did not say its version";
    const bool wayland = version >= 48;

    SpawnOptions options{.setEnv = {{"WAYLAND_DEBUG", "client"}}, .unsetEnv = {kBackgroundTestVariable}};
    lumen::testing::useWaylandSession(options, mutter_, windowRuntimeDir_.path());
    std::erase(options.unsetEnv, "DISPLAY");
    options.setEnv.emplace_back("DISPLAY", xvfb.display());
    auto child = lumen::testing::startWindow(std::move(options), &channel_);
    ASSERT_TRUE(child->started()) << child->error();
    ASSERT_TRUE(channel_.send(progressRecord(1, 2, "Which display?")));

    XProbe x(xvfb.display());
    if (wayland) {
        ASSERT_TRUE(becomesVisible()) << "mutter " << version << " did not map the window";
        EXPECT_FALSE(x.findWindow(lumen::startup::kWindowTitle).has_value()) << "the window went to X11 too";
    } else {
        ASSERT_TRUE(x.waitForWindow(lumen::startup::kWindowTitle, 15s, true).has_value())
            << "mutter " << version << ": the window did not go to X11";
        EXPECT_FALSE(pollUntil([&] { return mutter_.windowVisible(); }, 1s, 20ms)) << "the window went to Wayland";
    }
    const bool offersFifo = child->stderrText().find("\"wp_fifo_manager_v1\"") != std::string::npos;
    EXPECT_EQ(offersFifo, wayland) << "mutter " << version << (offersFifo ? " offers" : " does not offer") << " fifo-v1";
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0));
}

// --- Which GL libraries the window loads to present -------------------------------------------------

// The GL and EGL libraries (libEGL, libGL, libGLX, libGLES..., libGLdispatch, libOpenGL).
const std::vector<std::string> kGlLibraries = {"libEGL.", "libGL.", "libGLX.", "libGLX_", "libGLES", "libGLdispatch.",
                                               "libOpenGL."};

struct GlCase {
    const char* name;
    Environment env;
    bool loadsGl;
};
void PrintTo(const GlCase& c, std::ostream* os) { *os << c.name; }

Environment kitPresentation() {
    Environment env = {{"SDL_VIDEO_DRIVER", "wayland"}};
    for (const auto& variable : lumen::launcher::kWindowPresentation) env.emplace_back(variable.name, variable.value);
    return env;
}

class WaylandMutterGl : public WaylandMutter, public ::testing::WithParamInterface<GlCase> {};

// With the launcher kit's presentation (SDL's software renderer first) on SDL's Wayland back end,
// the window presents through shared-memory buffers of its own and never creates an SDL renderer,
// so no GL or EGL library is loaded: a launcher starting many windows pays for none of them. The
// bare start (SDL's default renderer, which is GL) does load them, which shows that the look at
// /proc/PID/maps sees GL where it is.
TEST_P(WaylandMutterGl, LoadedOnlyWhereThePresentationUsesIt) {
    const GlCase& c = GetParam();
    MUTTER_OR_SKIP();
    auto child = startWindow(c.env);
    ASSERT_TRUE(child->started()) << child->error();
    ASSERT_TRUE(channel_.send(progressRecord(1, 2, "Which libraries?")));
    ASSERT_TRUE(becomesVisible()) << "mutter did not map the window\n" << child->stderrText();

    const std::set<std::string> gl = mappedLibraries(child->pid(), kGlLibraries);
    const std::string names = joinedNames(gl);
    if (c.loadsGl) {
        EXPECT_FALSE(gl.empty()) << "no GL library in the maps of the window on SDL's default renderer";
    } else {
        EXPECT_TRUE(gl.empty()) << "the window loaded" << names;
    }
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Presentations, WaylandMutterGl,
    // An empty SDL_RENDER_DRIVER is SDL's default choice, and keeps the kit's variables out of the
    // kit-presentation run.
    ::testing::Values(GlCase{"KitPresentation", kitPresentation(), false},
                      GlCase{"BareStart", {{"SDL_VIDEO_DRIVER", "wayland"}, {"SDL_RENDER_DRIVER", ""}}, true}),
    [](const auto& p) { return std::string(p.param.name); });

// --- A close request only hides the window --------------------------------------------------------

// Alt+F4 makes mutter send the focused window xdg_toplevel.close, as its title bar's close button
// does. The window hides (mutter forgets its toplevel) and goes on reading the channel.
TEST_F(WaylandMutter, CloseRequestFromTheCompositorOnlyHidesTheWindow) {
    MUTTER_OR_SKIP();
    auto child = startWindow();
    ASSERT_TRUE(channel_.send(progressRecord(1, 4, "Loading")));
    ASSERT_TRUE(becomesVisible()) << "mutter did not map the window\n" << child->stderrText();

    ASSERT_TRUE(mutter_.requestClose()) << mutter_.error();
    EXPECT_TRUE(becomesHidden()) << "the window did not hide";

    // Still following the channel: records keep arriving, the window stays hidden.
    ASSERT_TRUE(channel_.send(progressRecord(2, 4, "still reading")));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(child->running()) << "a close request must not end the process\n" << child->stderrText();
    EXPECT_FALSE(mutter_.windowVisible()) << "the window came back";
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0));
}

// --- A keyboard ------------------------------------------------------------------------------------

// The window points XCOMPOSEFILE at an empty table, to spare Xlib's input method the locale's
// whole Compose table on X11. On Wayland SDL hands the same variable to xkbcommon as soon as the
// seat has a keyboard, and a file xkbcommon cannot read as a table (/dev/null, say) makes it write
// "xkbcommon: ERROR: Couldn't read Compose file ..." on standard error, where the window's only
// output is its one line when something went wrong. The keyboard here is mutter's virtual one; a
// Shift press gives the focused window its keys.
TEST_F(WaylandMutter, AKeyboardAddsNothingToStandardError) {
    MUTTER_OR_SKIP();
    auto child = startWindow();
    ASSERT_TRUE(channel_.send(progressRecord(1, 2, "Typing")));
    ASSERT_TRUE(becomesVisible()) << "mutter did not map the window\n" << child->stderrText();
    ASSERT_TRUE(mutter_.typeKeys({MutterCompositor::kShiftL})) << mutter_.error();
    // The keyboard stays; the window reads its keymap within milliseconds of its arrival.
    pollUntil([&] { return !child->stderrText().empty(); }, 2s, 20ms);
    EXPECT_EQ(child->stderrText(), "");
    EXPECT_TRUE(mutter_.windowVisible()) << "a key press hid the window";
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0));
}

// --- Without a title bar ------------------------------------------------------------------------------

struct TitleBarCase {
    const char* name;
    Environment env;
    bool clientDrawsTitleBar;
};
void PrintTo(const TitleBarCase& c, std::ostream* os) { *os << c.name; }

class WaylandMutterTitleBar : public WaylandMutter, public ::testing::WithParamInterface<TitleBarCase> {};

// mutter draws no decorations. The window tells SDL not to draw them with libdecor either, so
// neither libdecor's plugin (cairo's here, GTK's on a GNOME desktop) nor GTK, cairo or pango come
// into it. A user who sets SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=1 gets libdecor's title bar back.
TEST_P(WaylandMutterTitleBar, DrawnInTheClientOnlyWhenTheUserAsksForLibdecor) {
    const TitleBarCase& c = GetParam();
    MUTTER_OR_SKIP();
    auto child = startWindow(c.env);
    ASSERT_TRUE(child->started()) << child->error();
    ASSERT_TRUE(channel_.send(progressRecord(1, 2, "Which title bar?")));
    ASSERT_TRUE(becomesVisible()) << "mutter did not map the window\n" << child->stderrText();

    const std::set<std::string> found = mappedLibraries(child->pid(), lumen::testing::kClientTitleBarLibraries);
    if (c.clientDrawsTitleBar) {
        EXPECT_EQ(found.count("libdecor-cairo.so"), 1U) << "libdecor's plugin is not in the maps:" << joinedNames(found);
    } else {
        EXPECT_TRUE(found.empty()) << "the window loaded" << joinedNames(found);
    }
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WaylandMutterTitleBar,
    ::testing::Values(TitleBarCase{"Default", kitPresentation(), false},
                      TitleBarCase{"UserAllowsLibdecor",
                                   {{"SDL_VIDEO_DRIVER", "wayland"}, {"SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "1"}},
                                   true}),
    [](const auto& p) { return std::string(p.param.name); });

bool logged(const ChildProcess& child, const std::string& object, const std::string& what) {
    return lumen::testing::waylandLogged(child.stderrText(), object, what);
}

std::size_t buttonsHeard(const ChildProcess& child) {
    return lumen::testing::waylandLogCount(child.stderrText(), "wl_pointer", ".button(");
}

struct PointerCase {
    const char* name;
    Environment env;
    bool undecorated;
};
void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class WaylandMutterPointer : public WaylandMutter, public ::testing::WithParamInterface<PointerCase> {};

// Without a title bar a press anywhere in the window and a drag move it: SDL's hit test answers
// "draggable" and asks mutter to move the toplevel, which then follows the pointer. Where mutter
// put the window is read from its log. A right click then asks mutter for its window menu (the
// client's request, from its Wayland log: mutter without GNOME Shell draws no menu). With
// libdecor's title bar (the user's SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=1) the frame is no handle:
// the same press, drag and right click there ask for nothing, once the window has heard them
// (each button line in its log comes before whatever it does about that button).
TEST_P(WaylandMutterPointer, MovesAndOpensTheWindowMenuOnlyWithoutATitleBar) {
    const PointerCase& c = GetParam();
    MUTTER_OR_SKIP();
    Environment env = c.env;
    env.emplace_back("WAYLAND_DEBUG", "client");
    auto child = startWindow(env);
    ASSERT_TRUE(channel_.send(progressRecord(1, 4, "Loading")));
    ASSERT_TRUE(becomesVisible()) << "mutter did not map the window";
    // mutter may log the map before its placement.
    ASSERT_TRUE(pollUntil([&] { return mutter_.lastWindowPosition().has_value(); }, 10s, 20ms))
        << "mutter's log does not say where it put the window";
    const std::pair<int, int> placed = *mutter_.lastWindowPosition();
    const auto [x, y] = placed;

    // Pushed far up and left, the pointer stops in the corner; from there the frame's inside is
    // a known way off. Again until the window hears the pointer enter: a virtual pointer's first
    // motions may come before mutter has added the device (seen with mutter 48).
    const auto toTheWindow = [&] {
        return mutter_.movePointer(-4000, -4000) && mutter_.movePointer(x + 200, y + 95);
    };
    ASSERT_TRUE(pollUntil([&] { return toTheWindow() && logged(*child, "wl_pointer", ".enter("); }, 10s, 200ms))
        << "the pointer did not enter the window placed at " << x << "," << y << "; " << mutter_.error();
    ASSERT_TRUE(mutter_.pressButton(MutterCompositor::kButtonLeft, true)) << mutter_.error();
    if (c.undecorated) {
        ASSERT_TRUE(pollUntil([&] { return logged(*child, "xdg_toplevel", ".move("); }, 10s, 20ms))
            << "the window did not ask mutter to move it";
    }
    for (int step = 0; step < 10; ++step) ASSERT_TRUE(mutter_.movePointer(10, 15)) << mutter_.error();
    ASSERT_TRUE(mutter_.pressButton(MutterCompositor::kButtonLeft, false)) << mutter_.error();
    if (c.undecorated) {
        const std::pair<int, int> moved{x + 100, y + 150};
        EXPECT_TRUE(pollUntil([&] { return mutter_.lastWindowPosition() == moved; }, 10s, 20ms))
            << "placed at " << x << "," << y << ", now at " << mutter_.lastWindowPosition().value_or(placed).first
            << "," << mutter_.lastWindowPosition().value_or(placed).second;
    } else {
        ASSERT_TRUE(pollUntil([&] { return buttonsHeard(*child) >= 2; }, 10s, 20ms)) << "the window heard no press";
        EXPECT_FALSE(logged(*child, "xdg_toplevel", ".move(")) << "a press in a decorated window moved it";
        EXPECT_EQ(mutter_.lastWindowPosition(), std::optional(placed));
    }
    EXPECT_TRUE(mutter_.windowVisible());

    // The pointer comes back into a window that moved under it; until it has, a click goes nowhere.
    const auto rightClick = [&] {
        return mutter_.pressButton(MutterCompositor::kButtonRight, true) &&
               mutter_.pressButton(MutterCompositor::kButtonRight, false);
    };
    if (c.undecorated) {
        EXPECT_TRUE(pollUntil([&] { return rightClick() && logged(*child, "xdg_toplevel", ".show_window_menu("); },
                              10s, 200ms))
            << "a right click did not ask for the window menu";
    } else {
        // The drag took the pointer out of the window that stayed; back to the frame's inside.
        ASSERT_TRUE(toTheWindow()) << mutter_.error();
        const std::size_t before = buttonsHeard(*child);
        ASSERT_TRUE(rightClick()) << mutter_.error();
        ASSERT_TRUE(pollUntil([&] { return buttonsHeard(*child) >= before + 2; }, 10s, 20ms))
            << "the window heard no right click";
        EXPECT_FALSE(logged(*child, ".show_window_menu(", "")) << "a right click in the frame asked for the menu";
    }
    EXPECT_TRUE(child->running());
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0));
}

INSTANTIATE_TEST_SUITE_P(
    TitleBars, WaylandMutterPointer,
    ::testing::Values(PointerCase{"None", {{"SDL_VIDEO_DRIVER", "wayland"}}, true},
                      PointerCase{"Libdecor",
                                  {{"SDL_VIDEO_DRIVER", "wayland"}, {"SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR", "1"}},
                                  false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
