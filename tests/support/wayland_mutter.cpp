// MutterCompositor: mutter's headless back end for tests.
#include "wayland_mutter.hpp"
#include "wayland_command.hpp"

#include <dbus/dbus.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace lumen::testing {

namespace {

using namespace std::chrono_literals;

constexpr char kSocketName[] = "wayland-lumen";

bool isSocket(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// A session bus for mutter alone: it listens on a socket in the compositor's runtime directory,
// lets mutter own its names, and knows no services to start on demand, so nothing but mutter and
// the test ever runs on it.
std::string busConfig(const std::string& socketPath) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" + socketPath + "</listen>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// Fields of /proc/PID/stat after the command's closing parenthesis: the parent (field 4) and the
// start time in clock ticks since boot (field 22). Nothing when the process is gone.
struct ProcStat {
    pid_t parent;
    unsigned long long startTime;
};
std::optional<ProcStat> readStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    ProcStat st{};
    fields >> state >> st.parent;
    std::string skip;
    for (int field = 5; field < 22; ++field) fields >> skip;
    fields >> st.startTime;
    if (!fields) return std::nullopt;
    return st;
}

// The window's (and any client's) toplevels as mutter's log of window states and focus tells them
// (MUTTER_DEBUG=window-state,focus): "Showing window W3, ..." when mutter maps one, "Hiding window
// W3" when it unmaps one, and one of two focus lines when it forgets one (a client destroyed it).
// The name is mutter's own, W and a number. Mutter shows a Wayland window only once its surface
// has a buffer: the toplevel's first commit, without one, is logged as "Hiding window"; "Showing
// window" follows the first commit with a frame attached (as the client's WAYLAND_DEBUG output
// showed, about 60 ms later for the start-up window).
bool anyWindowShown(const std::string& log) {
    struct Marker {
        const char* text;
        bool shown;
    };
    static constexpr Marker kMarkers[] = {
        {"WINDOW_STATE: Showing window ", true},
        {"WINDOW_STATE: Hiding window ", false},
        {"FOCUS: Focusing default window since we're unmanaging ", false},
        {"FOCUS: Unmanaging window ", false},
    };
    std::vector<std::pair<std::string, bool>> windows;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        for (const Marker& marker : kMarkers) {
            const std::size_t at = line.find(marker.text);
            if (at == std::string::npos) continue;
            const std::size_t start = at + std::char_traits<char>::length(marker.text);
            const std::string name = line.substr(start, line.find_first_of(", ", start) - start);
            bool known = false;
            for (auto& [window, shown] : windows) {
                if (window == name) {
                    shown = marker.shown;
                    known = true;
                }
            }
            if (!known) windows.emplace_back(name, marker.shown);
            break;
        }
    }
    for (const auto& window : windows) {
        if (window.second) return true;
    }
    return false;
}

// A private connection to mutter's bus for the remote desktop session, which mutter ties to the
// connection that created it: every call must come through the same one.
class BusConnection {
public:
    explicit BusConnection(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ != nullptr && !dbus_bus_register(connection_, &error)) close();
        if (connection_ == nullptr) error_ = take(error);
    }
    ~BusConnection() { close(); }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    bool ok() const noexcept { return connection_ != nullptr; }
    const std::string& error() const noexcept { return error_; }

    // Calls `method` of mutter's remote desktop service at `path` with `append` adding the
    // arguments; the reply, or nothing with error() set.
    template <class Append>
    DBusMessage* call(const char* path, const char* interface, const char* method, Append append) {
        DBusMessage* message = dbus_message_new_method_call("org.gnome.Mutter.RemoteDesktop", path, interface, method);
        if (message == nullptr || !append(message)) {
            if (message != nullptr) dbus_message_unref(message);
            error_ = std::string("cannot build the call ") + method;
            return nullptr;
        }
        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection_, message, 5000, &error);
        dbus_message_unref(message);
        if (reply == nullptr) error_ = std::string(method) + ": " + take(error);
        return reply;
    }

private:
    static std::string take(DBusError& error) {
        std::string text = dbus_error_is_set(&error) ? error.message : "failed";
        dbus_error_free(&error);
        return text;
    }
    void close() {
        if (connection_ == nullptr) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
        connection_ = nullptr;
    }

    DBusConnection* connection_ = nullptr;
    std::string error_;
};

bool noArguments(DBusMessage*) { return true; }

}  // namespace

MutterCompositor::MutterCompositor() {
    const auto mutter = findProgram("mutter");
    const auto dbusDaemon = findProgram("dbus-daemon");
    if (!mutter || !dbusDaemon) {
        error_ = "mutter or dbus-daemon is not installed";
        return;
    }
    if (runtimeDir_.path().empty() || clientRuntimeDir().empty()) {
        error_ = "cannot create a private runtime directory";
        return;
    }
    const std::string busSocket = runtimeDir_.path() + "/bus";
    const std::string configPath = runtimeDir_.path() + "/bus.conf";
    {
        std::ofstream config(configPath);
        config << busConfig(busSocket);
        if (!config) {
            error_ = "cannot write the session bus's configuration";
            return;
        }
    }
    bus_ = std::make_unique<ChildProcess>(SpawnOptions{.program = *dbusDaemon,
                                                       .args = {"--config-file=" + configPath, "--nofork"}});
    if (!bus_->started()) {
        error_ = "dbus-daemon: " + bus_->error();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!isSocket(busSocket)) {
        if (!bus_->running() || std::chrono::steady_clock::now() >= deadline) {
            error_ = "the private session bus did not start: " + bus_->stderrText();
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    busAddress_ = "unix:path=" + busSocket;

    const std::string socket = runtimeDir_.path() + "/" + kSocketName;
    launch("mutter",
           SpawnOptions{.program = *mutter,
                        .args = {"--headless", "--wayland", "--no-x11", "--virtual-monitor", "1024x768",
                                 std::string("--wayland-display=") + kSocketName},
                        .setEnv = {{"XDG_RUNTIME_DIR", runtimeDir_.path()},
                                   {"HOME", runtimeDir_.path()},
                                   // Settings are mutter's defaults, kept in memory (nothing is
                                   // written under HOME, no settings daemon is asked).
                                   {"GSETTINGS_BACKEND", "memory"},
                                   {"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                                   // No system services either (colord, locale, logind): a socket
                                   // that does not exist.
                                   {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + runtimeDir_.path() + "/no-system-bus"},
                                   {"MUTTER_DEBUG", "window-state,focus"}},
                        .unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_CONFIG_HOME",
                                     "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}},
           [&] { return isSocket(socket) ? socket : std::string(); });
}

MutterCompositor::~MutterCompositor() {
    // What mutter and its bus started (nothing, with --no-x11 and a bus that starts no services;
    // an Xwayland or a helper if that ever changes) is looked up before they end, while it is
    // still theirs.
    remote_.reset();  // its connection closes, and mutter ends the session
    std::vector<Started> started;
    for (const pid_t parent : {pid(), bus_ ? bus_->pid() : -1}) {
        if (parent <= 0) continue;
        const auto children = descendantsOf(parent);
        started.insert(started.end(), children.begin(), children.end());
    }
    stop();
    if (bus_ && bus_->running()) {
        bus_->signal(SIGTERM);
        if (!bus_->waitExit(5s)) bus_->signal(SIGKILL);
    }
    bus_.reset();  // kills and reaps what is left of it
    killIfStillThere(started);
}

std::vector<MutterCompositor::Started> MutterCompositor::descendantsOf(pid_t pid) {
    std::vector<Started> found;
    std::vector<pid_t> parents = {pid};
    std::error_code ec;
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t candidate = static_cast<pid_t>(std::stol(name));
            if (const auto st = readStat(candidate); st && st->parent == parent) {
                found.push_back({candidate, st->startTime});
                parents.push_back(candidate);
            }
        }
    }
    return found;
}

void MutterCompositor::killIfStillThere(const std::vector<Started>& processes) {
    for (const Started& p : processes) {
        // Orphans now belong to another parent; the start time tells that the number is still theirs.
        if (const auto st = readStat(p.pid); st && st->startTime == p.startTime) kill(p.pid, SIGKILL);
    }
}

bool MutterCompositor::screenshotFile(const std::string&) {
    error_ = "mutter takes screenshots only for GNOME Shell";
    return false;
}

bool MutterCompositor::windowVisible() const { return process_ && anyWindowShown(process_->stderrText()); }

struct MutterCompositor::RemoteDesktop {
    explicit RemoteDesktop(const std::string& address) : bus(address) {}
    BusConnection bus;
    std::string session;
};

bool MutterCompositor::typeKeys(const std::vector<unsigned>& keysyms) {
    constexpr char kSession[] = "org.gnome.Mutter.RemoteDesktop.Session";
    if (!remote_) {
        auto remote = std::make_unique<RemoteDesktop>(busAddress_);
        if (!remote->bus.ok()) {
            error_ = "cannot reach mutter's session bus: " + remote->bus.error();
            return false;
        }
        DBusMessage* reply = remote->bus.call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                              "CreateSession", noArguments);
        if (reply == nullptr) {
            error_ = remote->bus.error();
            return false;
        }
        const char* path = nullptr;
        if (dbus_message_get_args(reply, nullptr, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID) && path != nullptr) {
            remote->session = path;
        }
        dbus_message_unref(reply);
        if (remote->session.empty()) {
            error_ = "CreateSession gave no session";
            return false;
        }
        reply = remote->bus.call(remote->session.c_str(), kSession, "Start", noArguments);
        if (reply == nullptr) {
            error_ = remote->bus.error();
            return false;
        }
        dbus_message_unref(reply);
        remote_ = std::move(remote);
    }
    const auto key = [&](dbus_uint32_t keysym, bool pressed) {
        const dbus_bool_t state = pressed ? TRUE : FALSE;
        DBusMessage* r = remote_->bus.call(remote_->session.c_str(), kSession, "NotifyKeyboardKeysym", [&](DBusMessage* m) {
            return dbus_message_append_args(m, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_BOOLEAN, &state,
                                            DBUS_TYPE_INVALID) != 0;
        });
        if (r != nullptr) dbus_message_unref(r);
        return r != nullptr;
    };
    bool typed = true;
    for (auto k = keysyms.begin(); typed && k != keysyms.end(); ++k) typed = key(*k, true);
    for (auto k = keysyms.rbegin(); typed && k != keysyms.rend(); ++k) typed = key(*k, false);
    if (!typed) error_ = remote_->bus.error();
    return typed;
}

}  // namespace lumen::testing
