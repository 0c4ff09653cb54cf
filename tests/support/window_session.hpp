// The real lumen-startup as the window tests start and watch it: the built program with a
// launcher channel as descriptor 3, in a display of the test's own (a private Xvfb, or a headless
// Wayland compositor, with the environment that display needs), the screen looked at until it
// shows exactly what composeFrame draws (the window presents its frames asynchronously), and
// the way the process ended.
//   X11WindowSession session; ASSERT_TRUE(session.ok()) << session.error();
//   LauncherChannel channel; auto window = session.start({}, &channel); channel.send(m);
//   XProbe x(session.display()); EXPECT_TRUE(showsFrame(x, expectedFrame(m), 10s));
//   channel.close(); EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
#pragma once

#include "child_process.hpp"
#include "launcher_channel.hpp"
#include "temp_dir.hpp"
#include "wayland_compositor.hpp"
#include "wayland_frame_search.hpp"
#include "x_probe.hpp"
#include "xvfb_server.hpp"

#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumen::testing {

// The window program of this build, <build>/bin/lumen-startup.
std::string startupProgram();

// Starts `options`, with the built window as the program when options.program is empty. With a
// channel, its window end becomes descriptor 3 and is given up here once the window holds it, so
// that closing the channel's launcher end ends the channel; without one, options.channelFd is
// handed over as it is (or nothing, when it is -1).
std::unique_ptr<ChildProcess> startWindow(SpawnOptions options, LauncherChannel* channel = nullptr);

// An X11 session of the test's own: a private Xvfb and a private, empty runtime directory (none
// at all in the run with LUMEN_TEST_RUNTIME_DIR=none; see x11_session.hpp).
class X11WindowSession {
public:
    // The screen is width x height pixels (Xvfb's own default is too small for a scaled window)
    // at `depth` bits a pixel.
    explicit X11WindowSession(int width = 1024, int height = 768, int depth = 24) : xvfb_(width, height, depth) {}
    bool ok() const noexcept { return xvfb_.ok(); }
    const std::string& error() const noexcept { return xvfb_.error(); }
    // ":N", for DISPLAY and XProbe.
    const std::string& display() const noexcept { return xvfb_.display(); }
    // Ends the X server now (for tests of a display that goes away).
    void stopServer() { xvfb_.stop(); }
    // The X server's process (for tests of a server that stops answering).
    pid_t serverPid() const noexcept { return xvfb_.pid(); }
    // startWindow() with this session's environment (useX11Session) added to what `options` set.
    std::unique_ptr<ChildProcess> start(SpawnOptions options, LauncherChannel* channel = nullptr) const;

private:
    XvfbServer xvfb_;
    TempDir runtimeDir_;
};

// Makes `options` those of a Wayland client of `compositor` only: WAYLAND_DISPLAY its socket,
// XDG_RUNTIME_DIR `runtimeDir`, the presentation under test (window_presentation.hpp), no DISPLAY
// (so SDL cannot fall back to X11), SDL_VIDEO_DRIVER removed unless `options` set it, and
// libdecor's cairo plugin for the title bar where it is installed (libdecor_plugin.hpp; its
// directory is made in `runtimeDir`).
void useWaylandSession(SpawnOptions& options, const WaylandCompositor& compositor, const std::string& runtimeDir);

// Looks at the X server every 20 ms until the window shows `expected` (composeFrame's 640 x 190
// RGBA pixels, compared without alpha) in its top-left corner: `window`, or else whichever window
// has the window's title (kWindowTitle) at that look. The failure says how many pixels
// differed at the last look.
::testing::AssertionResult showsFrame(XProbe& x, const std::vector<std::uint8_t>& expected,
                                      std::chrono::milliseconds timeout,
                                      std::optional<unsigned long> window = std::nullopt);

// The same for a scaled frame (expectedPicture) on `window`, whose top-left `shown` pixels must
// show it: exactly at its own size, resampled as findFrame allows (within `tolerance`) at another.
::testing::AssertionResult showsFrame(XProbe& x, unsigned long window, const lumen::ui::Image& expected,
                                      ShownSize shown, int tolerance, std::chrono::milliseconds timeout);

// Takes a screenshot every 50 ms until one shows `expected` (a picture of any size, e.g.
// expectedPicture(m, 2)) in every pixel, wherever the compositor placed it: at `shown` physical
// pixels, its own size when that is not given; exactly at its own size, resampled as findFrame
// (wayland_frame_search.hpp) allows at another, within `tolerance`. The failure describes the
// best placement in the last screenshot, or why none was found.
::testing::AssertionResult showsFrame(WaylandCompositor& compositor, const lumen::ui::Image& expected,
                                      std::chrono::milliseconds timeout, std::optional<ShownSize> shown = std::nullopt,
                                      int tolerance = 0);

// Waits up to `within` for `child` to end through exit() with status `code` and, when `stderrText`
// is given, having written exactly that to standard error. The failure says how it ended instead
// (still running, a signal, another status) and what it wrote.
::testing::AssertionResult endsWith(ChildProcess& child, std::chrono::milliseconds within, int code,
                                    const std::optional<std::string>& stderrText = std::nullopt);

}  // namespace lumen::testing
