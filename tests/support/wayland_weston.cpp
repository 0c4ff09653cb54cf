// WestonCompositor: weston's headless back end for tests.
#include "wayland_compositor.hpp"
#include "wayland_command.hpp"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace lumen::testing {

namespace {

constexpr char kSocketName[] = "wayland-lumen";
constexpr int kLogicalWidth = 1024;
constexpr int kLogicalHeight = 768;

// False as well while nothing exists at the path, which is the normal state until weston has bound
// its socket.
bool isSocket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

WestonCompositor::WestonCompositor(int scale) {
    // Nothing is thrown on failure: each early return leaves the reason in error_ and launch()
    // uncalled.
    if (runtimeDir_.path().empty() || clientRuntimeDir().empty()) {
        error_ = "cannot create a private runtime directory";
        return;
    }
    // The screenshot tool is looked for here too, although only screenshotFile() runs it, so that
    // its absence shows at construction and not at the first picture.
    const auto weston = findProgram("weston");
    if (!weston || !findProgram("weston-screenshooter")) {
        error_ = "weston or weston-screenshooter is not installed";
        return;
    }
    const std::string socket = runtimeDir_.path() + "/" + kSocketName;
    // Without a configuration weston's desktop fades in for about a second after it starts, and
    // a window mapped meanwhile shows only dimmed: a screenshot then finds the frame late.
    const std::string config = runtimeDir_.path() + "/weston.ini";
    {
        // The inner block closes the stream, which puts the text on disk before weston starts and
        // reads it.
        std::ofstream out(config);
        out << "[shell]\nstartup-animation=none\n";
    }
    // The last argument is the readiness probe: an empty string until the socket exists, then its
    // path. Idle time 0 keeps weston from blanking the screen during a long test, and pixman
    // renders without a GPU.
    launch("weston",
           SpawnOptions{.program = *weston,
                        .args = {"--backend=headless-backend.so", std::string("--socket=") + kSocketName,
                                 "--idle-time=0", "--use-pixman", "--width=" + std::to_string(kLogicalWidth),
                                 "--height=" + std::to_string(kLogicalHeight), "--scale=" + std::to_string(scale),
                                 "--config=" + config, "--debug"},
                        .setEnv = {{"XDG_RUNTIME_DIR", runtimeDir_.path()}},
                        .unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}},
           [&] { return isSocket(socket) ? socket : std::string(); });
}

// Stops weston while its runtime directory still exists.
WestonCompositor::~WestonCompositor() { stop(); }

// The directory is new for each call, so a .png in it can only come from this run and its
// time-stamped name need not be known.
bool WestonCompositor::screenshotFile(const std::string& path) {
    // weston-screenshooter writes wayland-screenshot-<time>.png into its working directory.
    TempDir work;
    const CommandResult r = runCommand({.argv = {"weston-screenshooter"},
                                        .setEnv = {{"WAYLAND_DISPLAY", displayPath_},
                                                   {"XDG_RUNTIME_DIR", clientRuntimeDir()}},
                                        .unsetEnv = {"DISPLAY"},
                                        .workingDir = work.path()});
    if (!r.ok()) {
        error_ = "weston-screenshooter failed: " + r.error;
        return false;
    }
    std::error_code ec;
    // With an error code the iterator does not throw: an unreadable directory gives an empty loop
    // and ends in the "wrote no picture" message below.
    for (const auto& entry : std::filesystem::directory_iterator(work.path(), ec)) {
        if (entry.path().extension() != ".png") continue;
        // A rename replaces an existing file at the destination but cannot cross file systems, so
        // a `path` on another mount ends in the error below.
        std::filesystem::rename(entry.path(), path, ec);
        if (!ec) return true;
        error_ = "cannot move the screenshot to " + path + ": " + ec.message();
        return false;
    }
    error_ = "weston-screenshooter wrote no picture: " + r.error;
    return false;
}

}  // namespace lumen::testing
