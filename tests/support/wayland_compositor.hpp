// Headless Wayland compositors for window tests: a private weston or sway per test, each in its
// own runtime directory, reached by clients through an absolute WAYLAND_DISPLAY, and stopped and
// reaped on destruction. One that cannot start says why, so that the test can skip.
//   WestonCompositor w; if (!w.ok()) LUMEN_SKIP_OR_FAIL(w.error()); auto shot = w.screenshot();
#pragma once

#include "child_process.hpp"
#include "temp_dir.hpp"

#include <lumen/ui/image.hpp>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace lumen::testing {

class WaylandCompositor {
public:
    virtual ~WaylandCompositor();
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    bool ok() const noexcept { return !displayPath_.empty(); }
    // Why the compositor could not start, or why the last screenshot failed.
    const std::string& error() const noexcept { return error_; }
    // Absolute path of the compositor's socket, for a client's WAYLAND_DISPLAY.
    const std::string& displayPath() const noexcept { return displayPath_; }
    // A private runtime directory (mode 0700, this process's user) for clients of this compositor.
    const std::string& clientRuntimeDir() const noexcept { return clientRuntimeDir_.path(); }
    pid_t pid() const noexcept { return process_ ? process_->pid() : -1; }

    // The whole output as it is shown, RGBA in physical pixels; nothing on failure (see error()).
    std::optional<lumen::ui::Image> screenshot();
    // The same picture written as a PNG file at `path`, not decoded (for a caller that takes
    // pictures faster than it decodes them); false on failure (see error()).
    virtual bool screenshotFile(const std::string& path) = 0;
    // Ends the compositor now with `sig` and reaps it; a compositor that ignores SIGTERM for 5 s
    // is killed. Clients see their connection close.
    void stop(int sig = SIGTERM);

protected:
    WaylandCompositor() = default;
    // Starts `options` and polls `ready` until it gives the socket path of a compositor that
    // serves clients, the compositor ends, or 20 s pass. On success displayPath_ is set;
    // otherwise error_ says why, with the end of the compositor's own log.
    void launch(const std::string& what, const SpawnOptions& options, const std::function<std::string()>& ready);

    std::unique_ptr<ChildProcess> process_;
    std::string displayPath_;
    std::string error_;
    TempDir clientRuntimeDir_;
};

// weston with its headless back end and the pixman renderer (nothing is rendered without it),
// started with --debug so that weston-screenshooter may take pictures, one output of 1024 x 768
// logical pixels at the whole `scale` (2048 x 1536 physical pixels at 2; weston 10 has no
// fractional scales). It places windows itself and cannot send a close request.
class WestonCompositor final : public WaylandCompositor {
public:
    explicit WestonCompositor(int scale = 1);
    ~WestonCompositor() override;
    bool screenshotFile(const std::string& path) override;

private:
    TempDir runtimeDir_;
};

// sway on wlroots' headless back end with the pixman renderer, one output HEADLESS-1 of
// 1024 x 768 logical pixels at `scale` (2048 x 1536 physical pixels at 2, 1536 x 1152 at 1.5;
// the physical size is rounded to whole pixels). sway refuses to run as root, so a root test
// process starts it as the user "nobody"; its runtime directory then belongs to that user, and
// clients (root) reach the socket through its absolute path. Windows get no borders. grim takes
// the pictures, swaymsg asks questions and sends close requests.
class SwayCompositor final : public WaylandCompositor {
public:
    // With `secondScale` above 0, a second output HEADLESS-2 of the same logical size at that
    // scale, to the right of the first; HEADLESS-1 has the focus, so new windows open there.
    explicit SwayCompositor(double scale = 1, double secondScale = 0);
    ~SwayCompositor() override;
    bool screenshotFile(const std::string& path) override;

    // Whether a top-level window titled `title` is mapped and visible: sway drops a window from
    // its tree when the client unmaps (hides) it.
    bool windowVisible(const std::string& title);
    // The close request a window's close button or a keyboard shortcut sends; false when sway
    // knows no such window.
    bool requestClose(const std::string& title);
    // Moves the window titled `title` to `output` (HEADLESS-1 or HEADLESS-2), as a user moves a
    // window to another screen.
    bool moveToOutput(const std::string& title, const std::string& output);
    // Later screenshots show `output` alone, at its own scale (a picture of both outputs is made
    // at the larger scale, enlarging the other one).
    void screenshotOnly(std::string output) { screenshotOutput_ = std::move(output); }

private:
    std::string runtimeDir_;  // belongs to the user sway runs as; removed on destruction
    std::string screenshotOutput_;  // empty: the whole layout
    std::string ipcPath_;
};

}  // namespace lumen::testing
