// MutterCompositor: mutter's headless back end for tests.
#include "wayland_mutter.hpp"
#include "wayland_command.hpp"

#include <dbus/dbus.h>

#include <cmath>
#include <cstdio>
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

// A private connection to mutter's bus. The remote desktop session keeps one for its life: mutter
// ties the session to the connection that created it, so every call must come through the same one.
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

    // Calls `method` of mutter's service `destination` at `path` with `append` adding the
    // arguments; the reply (the caller unrefs it), or nothing with error() set.
    template <class Append>
    DBusMessage* call(const char* destination, const char* path, const char* interface, const char* method,
                      Append append) {
        DBusMessage* message = dbus_message_new_method_call(destination, path, interface, method);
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

constexpr char kRemoteDesktop[] = "org.gnome.Mutter.RemoteDesktop";
constexpr char kRemoteSession[] = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr char kDisplayConfig[] = "org.gnome.Mutter.DisplayConfig";
constexpr char kDisplayConfigPath[] = "/org/gnome/Mutter/DisplayConfig";

// Reads the next argument of `it` if it has D-Bus type `type`, and moves past it.
template <class T>
bool take(DBusMessageIter& it, int type, T& value) {
    if (dbus_message_iter_get_arg_type(&it) != type) return false;
    dbus_message_iter_get_basic(&it, &value);
    dbus_message_iter_next(&it);
    return true;
}

// What ApplyMonitorsConfig needs of DisplayConfig.GetCurrentState's answer,
//   (u serial, a((ssss) spec, a(s id, i width, i height, d refresh, d preferred scale,
//    ad supported scales, a{sv}) modes, a{sv}) monitors, a(...) logical monitors, a{sv}),
// for the first monitor (the only one, the virtual monitor) and its mode of the given size.
struct MonitorMode {
    dbus_uint32_t serial = 0;
    std::string connector;
    std::string mode;
    std::vector<double> scales;
};
std::optional<MonitorMode> readMonitorMode(DBusMessage* reply, int width, int height) {
    MonitorMode found;
    DBusMessageIter top;
    DBusMessageIter monitors;
    DBusMessageIter monitor;
    DBusMessageIter spec;
    DBusMessageIter modes;
    const char* connector = nullptr;
    if (!dbus_message_iter_init(reply, &top) || !take(top, DBUS_TYPE_UINT32, found.serial) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY) {
        return std::nullopt;
    }
    dbus_message_iter_recurse(&top, &monitors);
    if (dbus_message_iter_get_arg_type(&monitors) != DBUS_TYPE_STRUCT) return std::nullopt;
    dbus_message_iter_recurse(&monitors, &monitor);
    if (dbus_message_iter_get_arg_type(&monitor) != DBUS_TYPE_STRUCT) return std::nullopt;
    dbus_message_iter_recurse(&monitor, &spec);
    if (!take(spec, DBUS_TYPE_STRING, connector)) return std::nullopt;
    found.connector = connector;
    dbus_message_iter_next(&monitor);
    if (dbus_message_iter_get_arg_type(&monitor) != DBUS_TYPE_ARRAY) return std::nullopt;
    for (dbus_message_iter_recurse(&monitor, &modes); dbus_message_iter_get_arg_type(&modes) == DBUS_TYPE_STRUCT;
         dbus_message_iter_next(&modes)) {
        DBusMessageIter mode;
        dbus_message_iter_recurse(&modes, &mode);
        const char* id = nullptr;
        dbus_int32_t w = 0;
        dbus_int32_t h = 0;
        double refresh = 0;
        double preferred = 0;
        if (!take(mode, DBUS_TYPE_STRING, id) || !take(mode, DBUS_TYPE_INT32, w) || !take(mode, DBUS_TYPE_INT32, h) ||
            !take(mode, DBUS_TYPE_DOUBLE, refresh) || !take(mode, DBUS_TYPE_DOUBLE, preferred) ||
            dbus_message_iter_get_arg_type(&mode) != DBUS_TYPE_ARRAY || w != width || h != height) {
            continue;
        }
        DBusMessageIter scales;
        double scale = 0;
        for (dbus_message_iter_recurse(&mode, &scales); take(scales, DBUS_TYPE_DOUBLE, scale);) {
            found.scales.push_back(scale);
        }
        found.mode = id;
        return found;
    }
    return std::nullopt;
}

// ApplyMonitorsConfig's arguments for one logical monitor at (0, 0), primary, not rotated, at
// `scale`, made of `monitor` in its mode:
//   (u serial, u method, a(i x, i y, d scale, u transform, b primary, a(s connector, s mode,
//    a{sv})) logical monitors, a{sv} properties).
// The method is 1, temporary: mutter applies it at once. (2, persistent, would have mutter ask the
// user to confirm it, through a dialog program, and go back to the old one when nobody does.)
bool appendMonitorsConfig(DBusMessage* message, const MonitorMode& monitor, double scale) {
    const dbus_uint32_t method = 1;
    const dbus_int32_t origin = 0;
    const dbus_uint32_t transform = 0;
    const dbus_bool_t primary = TRUE;
    const char* connector = monitor.connector.c_str();
    const char* mode = monitor.mode.c_str();
    DBusMessageIter args;
    DBusMessageIter logicals;
    DBusMessageIter logical;
    DBusMessageIter parts;
    DBusMessageIter part;
    DBusMessageIter partProperties;
    DBusMessageIter properties;
    dbus_message_iter_init_append(message, &args);
    return dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &monitor.serial) &&
           dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &method) &&
           dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(iiduba(ssa{sv}))", &logicals) &&
           dbus_message_iter_open_container(&logicals, DBUS_TYPE_STRUCT, nullptr, &logical) &&
           dbus_message_iter_append_basic(&logical, DBUS_TYPE_INT32, &origin) &&
           dbus_message_iter_append_basic(&logical, DBUS_TYPE_INT32, &origin) &&
           dbus_message_iter_append_basic(&logical, DBUS_TYPE_DOUBLE, &scale) &&
           dbus_message_iter_append_basic(&logical, DBUS_TYPE_UINT32, &transform) &&
           dbus_message_iter_append_basic(&logical, DBUS_TYPE_BOOLEAN, &primary) &&
           dbus_message_iter_open_container(&logical, DBUS_TYPE_ARRAY, "(ssa{sv})", &parts) &&
           dbus_message_iter_open_container(&parts, DBUS_TYPE_STRUCT, nullptr, &part) &&
           dbus_message_iter_append_basic(&part, DBUS_TYPE_STRING, &connector) &&
           dbus_message_iter_append_basic(&part, DBUS_TYPE_STRING, &mode) &&
           dbus_message_iter_open_container(&part, DBUS_TYPE_ARRAY, "{sv}", &partProperties) &&
           dbus_message_iter_close_container(&part, &partProperties) &&
           dbus_message_iter_close_container(&parts, &part) && dbus_message_iter_close_container(&logical, &parts) &&
           dbus_message_iter_close_container(&logicals, &logical) &&
           dbus_message_iter_close_container(&args, &logicals) &&
           dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &properties) &&
           dbus_message_iter_close_container(&args, &properties);
}

}  // namespace

MutterCompositor::MutterCompositor(double scale) {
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

    if (!(scale >= 1)) {
        error_ = "mutter's scale must be 1 or more";
        return;
    }
    const std::string monitor = std::to_string(std::lround(1024 * scale)) + "x" + std::to_string(std::lround(768 * scale));
    const std::string socket = runtimeDir_.path() + "/" + kSocketName;
    launch("mutter",
           SpawnOptions{.program = *mutter,
                        .args = {"--headless", "--wayland", "--no-x11", "--virtual-monitor", monitor,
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
                                   {"MUTTER_DEBUG", "window-state,focus,geometry,placement"}},
                        .unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_CONFIG_HOME",
                                     "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}},
           [&] { return isSocket(socket) ? socket : std::string(); });
    if (ok() && scale != 1 && !applyScale(scale)) {
        stop();
        displayPath_.clear();
    }
}

bool MutterCompositor::applyScale(double scale) {
    const int width = static_cast<int>(std::lround(1024 * scale));
    const int height = static_cast<int>(std::lround(768 * scale));
    BusConnection bus(busAddress_);
    if (!bus.ok()) {
        error_ = "cannot reach mutter's session bus: " + bus.error();
        return false;
    }
    // mutter takes its names on the bus while it starts, not always before its socket is there.
    DBusMessage* reply = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((reply = bus.call(kDisplayConfig, kDisplayConfigPath, kDisplayConfig, "GetCurrentState", noArguments)) ==
               nullptr &&
           std::chrono::steady_clock::now() < deadline && process_->running()) {
        std::this_thread::sleep_for(50ms);
    }
    if (reply == nullptr) {
        error_ = "mutter's display configuration: " + bus.error();
        return false;
    }
    const std::optional<MonitorMode> monitor = readMonitorMode(reply, width, height);
    dbus_message_unref(reply);
    if (!monitor) {
        error_ = "mutter shows no monitor of " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    // mutter lists the scales it offers for each mode (whole ones only in its default layout,
    // where a logical monitor is laid out in physical pixels; [1, 2] for 2048 x 1536); the one
    // asked for must be among them, give or take rounding.
    double offered = 0;
    for (const double s : monitor->scales) {
        if (std::fabs(s - scale) < 0.01) offered = s;
    }
    if (offered == 0) {
        error_ = "mutter offers no scale " + std::to_string(scale) + " for " + monitor->mode;
        return false;
    }
    reply = bus.call(kDisplayConfig, kDisplayConfigPath, kDisplayConfig, "ApplyMonitorsConfig",
                     [&](DBusMessage* m) { return appendMonitorsConfig(m, *monitor, offered); });
    if (reply == nullptr) {
        error_ = "mutter would not scale its monitor: " + bus.error();
        return false;
    }
    dbus_message_unref(reply);
    return true;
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

bool MutterCompositor::startRemoteDesktop() {
    if (remote_) return true;
    auto remote = std::make_unique<RemoteDesktop>(busAddress_);
    if (!remote->bus.ok()) {
        error_ = "cannot reach mutter's session bus: " + remote->bus.error();
        return false;
    }
    DBusMessage* reply = remote->bus.call(kRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop", kRemoteDesktop,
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
    reply = remote->bus.call(kRemoteDesktop, remote->session.c_str(), kRemoteSession, "Start", noArguments);
    if (reply == nullptr) {
        error_ = remote->bus.error();
        return false;
    }
    dbus_message_unref(reply);
    remote_ = std::move(remote);
    return true;
}

template <class Append>
bool MutterCompositor::notify(const char* method, Append append) {
    DBusMessage* r = remote_->bus.call(kRemoteDesktop, remote_->session.c_str(), kRemoteSession, method, append);
    if (r == nullptr) {
        error_ = remote_->bus.error();
        return false;
    }
    dbus_message_unref(r);
    return true;
}

// Each placement or move goes through mutter's constraints, each logged with the rectangle it
// leaves (MUTTER_DEBUG=geometry): "GEOMETRY: info->current is 191,1 +640,190 after
// constrain_partially_onscreen" (mutter 43; 48 writes "191,1 640x190"). The last such line is
// where the last window went, once mutter has placed it ("PLACEMENT: Placing window W0", with
// MUTTER_DEBUG=placement): the lines before that are of the toplevel still at 0,0.
std::optional<std::pair<int, int>> MutterCompositor::lastWindowPosition() const {
    if (!process_) return std::nullopt;
    const std::string log = process_->stderrText();
    const std::size_t placing = log.find("PLACEMENT: Placing window ");
    if (placing == std::string::npos) return std::nullopt;
    constexpr char kMarker[] = "GEOMETRY: info->current is ";
    const std::size_t at = log.rfind(kMarker);
    if (at == std::string::npos || at < placing) return std::nullopt;
    int x = 0;
    int y = 0;
    if (std::sscanf(log.c_str() + at + sizeof kMarker - 1, "%d,%d", &x, &y) != 2) return std::nullopt;
    return std::make_pair(x, y);
}

bool MutterCompositor::typeKeys(const std::vector<unsigned>& keysyms) {
    if (!startRemoteDesktop()) return false;
    const auto key = [&](dbus_uint32_t keysym, bool pressed) {
        const dbus_bool_t state = pressed ? TRUE : FALSE;
        return notify("NotifyKeyboardKeysym", [&](DBusMessage* m) {
            return dbus_message_append_args(m, DBUS_TYPE_UINT32, &keysym, DBUS_TYPE_BOOLEAN, &state,
                                            DBUS_TYPE_INVALID) != 0;
        });
    };
    bool typed = true;
    for (auto k = keysyms.begin(); typed && k != keysyms.end(); ++k) typed = key(*k, true);
    for (auto k = keysyms.rbegin(); typed && k != keysyms.rend(); ++k) typed = key(*k, false);
    return typed;
}

bool MutterCompositor::movePointer(double dx, double dy) {
    if (!startRemoteDesktop()) return false;
    return notify("NotifyPointerMotionRelative", [&](DBusMessage* m) {
        return dbus_message_append_args(m, DBUS_TYPE_DOUBLE, &dx, DBUS_TYPE_DOUBLE, &dy, DBUS_TYPE_INVALID) != 0;
    });
}

bool MutterCompositor::pressButton(int button, bool pressed) {
    if (!startRemoteDesktop()) return false;
    const dbus_int32_t code = button;
    const dbus_bool_t state = pressed ? TRUE : FALSE;
    return notify("NotifyPointerButton", [&](DBusMessage* m) {
        return dbus_message_append_args(m, DBUS_TYPE_INT32, &code, DBUS_TYPE_BOOLEAN, &state, DBUS_TYPE_INVALID) != 0;
    });
}

}  // namespace lumen::testing
