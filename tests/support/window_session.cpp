/*
 * Starts the window program in a prepared X11 or Wayland environment and judges it from outside,
 * by its pixels and by how it ends. The environment is written into the SpawnOptions first, then
 * startWindow() attaches the channel and spawns the child. The frame checks poll, since the
 * picture appears some time after the start: each look captures the screen afresh and the last
 * result is kept for the failure text. The checks return gtest results, so the test decides
 * whether a failure is fatal.
 */
#include "window_session.hpp"

#include "libdecor_plugin.hpp"
#include "poll_until.hpp"
#include "window_presentation.hpp"
#include "x11_session.hpp"

#include <lumen/startup/frame.hpp>

#include <algorithm>
#include <thread>

namespace lumen::testing {

namespace {

using namespace std::chrono_literals;

constexpr int kWidth = static_cast<int>(startup::kFrameWidth);
constexpr int kHeight = static_cast<int>(startup::kFrameHeight);

}  // namespace

std::string startupProgram() { return std::string(LUMEN_BIN_DIR) + "/lumen-startup"; }

std::unique_ptr<ChildProcess> startWindow(SpawnOptions options, LauncherChannel* channel) {
    // `options` is a copy, so filling in the program and the descriptor does not change the
    // caller's object.
    if (options.program.empty()) options.program = startupProgram();
    if (channel != nullptr) options.channelFd = channel->windowEnd();
    auto child = std::make_unique<ChildProcess>(options);
    // Only after the spawn: released earlier, the descriptor would be closed before the child
    // could inherit it. Kept open here, it would hide the end of the channel from the test.
    if (channel != nullptr) channel->releaseWindowEnd();
    return child;
}

std::unique_ptr<ChildProcess> X11WindowSession::start(SpawnOptions options, LauncherChannel* channel) const {
    // Must come before startWindow(), which spawns at once; a variable added later would not reach
    // the child.
    useX11Session(options, xvfb_.display(), runtimeDir_.path());
    return startWindow(std::move(options), channel);
}

void useWaylandSession(SpawnOptions& options, const WaylandCompositor& compositor, const std::string& runtimeDir) {
    options.setEnv.emplace_back("WAYLAND_DISPLAY", compositor.displayPath());
    options.setEnv.emplace_back("XDG_RUNTIME_DIR", runtimeDir);
    // Looks at what setEnv holds by now, so a test that wants its own SDL_RENDER_DRIVER has to put
    // it there before this call.
    useTestPresentation(options.setEnv);
    options.unsetEnv.emplace_back("DISPLAY");
    // The title bar libdecor draws on mutter and weston, when a test lets it (the window turns it
    // off; SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=1 brings it back), comes from cairo's plugin, the one
    // install-deps.sh installs. GTK's, which `make bench` adds and libdecor would then prefer,
    // maps GTK 3 into the window: its libraries would be in the maps the tests read, any warning
    // of its own on the standard error they expect empty, its 100 ms and more in every start, and
    // its title bar, not cairo's, beside the frame on weston. The bench chooses its plugin the same
    // way (bench/wayland_probe.cpp --decorations).
    useLibdecorPlugin(options, "cairo", runtimeDir + "/libdecor-cairo");
    // The variable goes on the removal list only when the test did not set it, so that it never
    // stands in both lists. Removing it keeps a value from the developer's shell from choosing the
    // driver.
    if (std::none_of(options.setEnv.begin(), options.setEnv.end(),
                     [](const auto& kv) { return kv.first == "SDL_VIDEO_DRIVER"; })) {
        options.unsetEnv.emplace_back("SDL_VIDEO_DRIVER");
    }
}

::testing::AssertionResult showsFrame(XProbe& x, const std::vector<std::uint8_t>& expected,
                                      std::chrono::milliseconds timeout, std::optional<unsigned long> window) {
    // Lives outside the lambda so that the failure text can count against the last capture. If no
    // window was ever found it is still empty, and all 640 x 190 = 121600 pixels are reported as
    // different.
    std::vector<std::uint8_t> seen;
    const bool shown = pollUntil(
        [&] {
            // Without a given window the title is searched again at each look, so the window may
            // appear late or be replaced by another while this waits.
            const auto current = window ? window : x.findWindow(startup::kWindowTitle);
            if (!current) return false;
            seen = x.capture(*current, kWidth, kHeight);
            return sameRgb(seen, expected);
        },
        timeout, 20ms);
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << countRgbDifferences(seen, expected) << " pixels differ from composeFrame";
}

namespace {

::testing::AssertionResult notShown(const std::optional<FrameMatch>& last, const std::string& why) {
    // `why` is used only when there is no placement to describe; otherwise the numbers of the best
    // one say more.
    if (!last) return ::testing::AssertionFailure() << "the frame was not found; " << why;
    return ::testing::AssertionFailure() << "best placement (" << last->x << ", " << last->y << ") had "
                                         << last->differing << " of " << last->pixels
                                         << " pixels off, largest channel difference " << last->largestDifference;
}

}  // namespace

::testing::AssertionResult showsFrame(XProbe& x, unsigned long window, const lumen::ui::Image& expected,
                                      ShownSize shown, int tolerance, std::chrono::milliseconds timeout) {
    std::optional<FrameMatch> last;
    const bool found = pollUntil(
        [&] {
            lumen::ui::Image seen;
            seen.pixels = x.capture(window, shown.width, shown.height);
            // An empty capture means the read failed, for instance because the window is still
            // smaller than `shown`. It counts as "not yet", and `last` keeps the result of an
            // earlier look.
            if (seen.pixels.empty()) return false;
            seen.width = static_cast<std::uint32_t>(shown.width);
            seen.height = static_cast<std::uint32_t>(shown.height);
            last = findFrame(seen, expected, shown, tolerance);
            // The tolerance is findFrame's business; here a single pixel it counts as differing is
            // enough to look again.
            return last && last->differing == 0;
        },
        timeout, 20ms);
    return found ? ::testing::AssertionSuccess() : notShown(last, "the window could not be read");
}

::testing::AssertionResult showsFrame(WaylandCompositor& compositor, const lumen::ui::Image& expected,
                                      std::chrono::milliseconds timeout, std::optional<ShownSize> size, int tolerance) {
    // Without a size the frame is expected unscaled: a 1280 x 380 picture must cover 1280 x 380
    // physical pixels.
    const ShownSize onScreen =
        size.value_or(ShownSize{static_cast<int>(expected.width), static_cast<int>(expected.height)});
    std::optional<FrameMatch> last;
    const bool shown = pollUntil(
        [&] {
            const auto shot = compositor.screenshot();
            // A failed screenshot is retried until the timeout, and its error is shown only if no
            // placement was found.
            if (!shot) return false;
            last = findFrame(*shot, expected, onScreen, tolerance);
            return last && last->differing == 0;
        },
        timeout, 50ms);
    if (shown) return ::testing::AssertionSuccess();
    return notShown(last, "last screenshot error: " + compositor.error());
}

::testing::AssertionResult endsWith(ChildProcess& child, std::chrono::milliseconds within, int code,
                                    const std::optional<std::string>& stderrText) {
    // Waiting comes before reading, so that after an exit the text includes what the program wrote
    // while it was ending.
    const auto status = child.waitExit(within);
    const std::string written = child.stderrText();
    if (!status) return ::testing::AssertionFailure() << "still running; standard error so far:\n" << written;
    // When `exited` is false, `code` holds the signal number, so it must not reach the comparison
    // with the expected exit status below.
    if (!status->exited) {
        return ::testing::AssertionFailure() << "ended by signal " << status->code << "; standard error:\n" << written;
    }
    if (status->code != code) {
        return ::testing::AssertionFailure() << "exit status " << status->code << " instead of " << code
                                             << "; standard error:\n" << written;
    }
    // No value skips this check, while an empty string demands silence. PrintToString quotes and
    // escapes both texts, so a difference of one trailing newline can be seen.
    if (stderrText && written != *stderrText) {
        return ::testing::AssertionFailure() << "standard error\n  " << ::testing::PrintToString(written)
                                             << "\ninstead of\n  " << ::testing::PrintToString(*stderrText);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace lumen::testing
