// SwayCompositor: sway on wlroots' headless back end for tests.
#include "wayland_compositor.hpp"
#include "wayland_command.hpp"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen::testing {

namespace {

constexpr int kLogicalWidth = 1024;
constexpr int kLogicalHeight = 768;

// The first socket in `dir` whose name starts with `prefix` (and that is not a lock file).
std::string findSocket(const std::string& dir, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        if (name.rfind(prefix, 0) == 0 && stat(entry.path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return entry.path().string();
        }
    }
    return {};
}

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// A criteria value matching exactly `title` (sway compares titles as regular expressions).
std::string exactTitleCriteria(const std::string& title) {
    std::string pattern = "^";
    for (char c : title) {
        if (std::string(".^$|?*+()[]{}\\\"").find(c) != std::string::npos) pattern.push_back('\\');
        pattern.push_back(c);
    }
    return "[title=\"" + pattern + "$\"]";
}

}  // namespace

SwayCompositor::SwayCompositor(double scale, double secondScale) {
    const auto sway = findProgram("sway");
    if (!sway || !findProgram("swaymsg") || !findProgram("grim")) {
        error_ = "sway, swaymsg or grim is not installed";
        return;
    }
    if (clientRuntimeDir().empty()) {
        error_ = "cannot create a private runtime directory";
        return;
    }
    // sway will not run as root: a root test hands it to "nobody", with a runtime directory that
    // user owns. Root itself still reaches the sockets inside.
    uid_t uid = geteuid();
    gid_t gid = getegid();
    std::optional<std::string> setpriv;
    if (uid == 0) {
        const passwd* nobody = getpwnam("nobody");
        setpriv = findProgram("setpriv");
        if (nobody == nullptr || !setpriv) {
            error_ = "sway refuses to run as root, and there is no user \"nobody\" or no setpriv to drop to";
            return;
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    std::string dir = (std::filesystem::temp_directory_path() / "lumen-sway-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        error_ = "cannot create sway's runtime directory";
        return;
    }
    runtimeDir_ = dir;
    const std::string config = runtimeDir_ + "/config";
    {
        // The mode is in physical pixels and must be whole: 1024 x 768 logical pixels at 1.5 are
        // 1536 x 1152. The scale is written as sway reads it ("1.5", "2"), whatever the locale.
        std::ofstream out(config);
        out.imbue(std::locale::classic());
        const auto output = [&](const char* name, double s, int left) {
            out << "output " << name << " resolution " << std::lround(kLogicalWidth * s) << "x"
                << std::lround(kLogicalHeight * s) << " scale " << s << " position " << left << " 0\n";
        };
        out << "xwayland disable\n";
        output("HEADLESS-1", scale, 0);
        if (secondScale > 0) output("HEADLESS-2", secondScale, kLogicalWidth);
        out << "default_border none\n"
            << "default_floating_border none\n";
    }
    if (chown(runtimeDir_.c_str(), uid, gid) != 0 || chown(config.c_str(), uid, gid) != 0) {
        error_ = "cannot hand sway's runtime directory to its user";
        return;
    }

    SpawnOptions options{.setEnv = {{"HOME", runtimeDir_},
                                    {"XDG_RUNTIME_DIR", runtimeDir_},
                                    {"WLR_BACKENDS", "headless"},
                                    {"WLR_RENDERER", "pixman"},
                                    {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                    {"WLR_HEADLESS_OUTPUTS", secondScale > 0 ? "2" : "1"}},
                         .unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SWAYSOCK", "I3SOCK",
                                      "XDG_CONFIG_HOME"}};
    if (setpriv) {
        options.program = *setpriv;
        options.args = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
                        "--", *sway, "-c", config};
    } else {
        options.program = *sway;
        options.args = {"-c", config};
    }
    launch("sway", options, [&]() -> std::string {
        const std::string socket = findSocket(runtimeDir_, "wayland-");
        const std::string ipc = findSocket(runtimeDir_, "sway-ipc.");
        if (socket.empty() || ipc.empty()) return {};
        // The sockets exist before the output is configured; a client must find it there.
        const CommandResult r = runCommand({.argv = {"swaymsg", "-s", ipc, "-t", "get_outputs", "-r"}});
        if (!r.ok() || r.output.find("HEADLESS-1") == std::string::npos ||
            (secondScale > 0 && r.output.find("HEADLESS-2") == std::string::npos)) {
            return {};
        }
        // A new window opens on the focused output, and which output sway focuses first is its
        // own affair: sway 1.7 (Debian 12) takes HEADLESS-1, sway 1.10 (Debian 13) configures
        // the outputs the other way round and takes HEADLESS-2. Windows start on HEADLESS-1.
        if (secondScale > 0 &&
            !runCommand({.argv = {"swaymsg", "-s", ipc, "focus output HEADLESS-1"}}).ok()) {
            return {};
        }
        ipcPath_ = ipc;
        return socket;
    });
}

// Stops sway before its runtime directory goes.
SwayCompositor::~SwayCompositor() {
    stop();
    std::error_code ec;
    if (!runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_, ec);
}

bool SwayCompositor::screenshotFile(const std::string& path) {
    std::vector<std::string> argv = {"grim"};
    if (!screenshotOutput_.empty()) argv.insert(argv.end(), {"-o", screenshotOutput_});
    argv.push_back(path);
    const CommandResult r = runCommand(
        {.argv = argv,
         .setEnv = {{"WAYLAND_DISPLAY", displayPath_}, {"XDG_RUNTIME_DIR", clientRuntimeDir()}},
         .unsetEnv = {"DISPLAY"}});
    if (!r.ok()) {
        error_ = "grim failed: " + r.error;
        return false;
    }
    return true;
}

bool SwayCompositor::windowVisible(const std::string& title) {
    const CommandResult r = runCommand({.argv = {"swaymsg", "-s", ipcPath_, "-t", "get_tree", "-r"}});
    if (!r.ok()) return false;
    // A view's "visible" follows its "name" within the same object, before the next node's name.
    const std::string& tree = r.output;
    const std::string name = "\"name\": " + jsonString(title);
    const std::size_t at = tree.find(name);
    if (at == std::string::npos) return false;
    const std::size_t next = tree.find("\"name\": ", at + name.size());
    const std::size_t visible = tree.find("\"visible\": ", at);
    if (visible == std::string::npos || visible > next) return false;
    return tree.compare(visible + 11, 4, "true") == 0;
}

bool SwayCompositor::moveToOutput(const std::string& title, const std::string& output) {
    return runCommand({.argv = {"swaymsg", "-s", ipcPath_, exactTitleCriteria(title) + " move container to output " + output}})
        .ok();
}

bool SwayCompositor::requestClose(const std::string& title) {
    return runCommand({.argv = {"swaymsg", "-s", ipcPath_, exactTitleCriteria(title) + " kill"}}).ok();
}

}  // namespace lumen::testing
