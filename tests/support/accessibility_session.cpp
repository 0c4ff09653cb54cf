#include "accessibility_session.hpp"

#include "poll_until.hpp"
#include "read_whole_file.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen::testing {

namespace {

using namespace std::chrono_literals;

// The mark a session's processes carry in their environment. The bus passes its own environment
// on to what it activates, and so does at-spi-bus-launcher to the accessibility bus, so every
// process of the stack has it, whoever its parent became (activation double-forks: the launcher
// and the registry end up children of init, out of reach of a walk down from our bus).
constexpr const char* kMarkVariable = "LUMEN_TEST_ACCESSIBILITY_SESSION";

constexpr const char* kPython = "/usr/bin/python3";

std::string commandName(pid_t pid) {
    std::string comm = readWholeFile("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The quoted value in dbus-send's --print-reply output, e.g. `string "unix:..."`.
std::optional<std::string> quotedReply(const std::string& reply) {
    const auto open = reply.find('"');
    const auto close = reply.rfind('"');
    if (open == std::string::npos || close == open) return std::nullopt;
    return reply.substr(open + 1, close - open - 1);
}

std::string unescape(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            out.push_back(next == 'n' ? '\n' : next == 't' ? '\t' : next);
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

}  // namespace

char processState(pid_t pid) {
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

AccessibilitySession::AccessibilitySession(Start start) {
    if (root_.path().empty()) {
        error_ = "cannot make a private directory under /tmp";
        return;
    }
    runtimeDir_ = root_.path() + "/runtime";
    mark_ = root_.path();
    if (mkdir(runtimeDir_.c_str(), 0700) != 0) {
        error_ = "cannot make " + runtimeDir_ + ": " + std::strerror(errno);
        return;
    }
    if (!bringUp(start)) shutdown();
}

AccessibilitySession::~AccessibilitySession() { shutdown(); }

std::vector<std::string> AccessibilitySession::foreignVariables() {
    return {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE",
            "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "GSETTINGS_BACKEND"};
}

Environment AccessibilitySession::environment() const {
    return {{"DBUS_SESSION_BUS_ADDRESS", sessionBus_}, {"XDG_RUNTIME_DIR", runtimeDir_}, {"GSETTINGS_BACKEND", "memory"}};
}

bool AccessibilitySession::bringUp(Start start) {
    start_ = start;
    const auto daemon = findProgram("dbus-daemon");
    if (!daemon) {
        error_ = "dbus-daemon not found (package dbus-daemon, see scripts/install-deps.sh)";
        return false;
    }
    if (!findProgram("dbus-send")) {
        error_ = "dbus-send not found (package dbus-bin, see scripts/install-deps.sh)";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    Environment env = environment();
    env.erase(env.begin());  // the bus has no session bus of its own
    env.emplace_back("XDG_DATA_HOME", root_.path() + "/data");  // a user's own services stay out
    env.emplace_back(kMarkVariable, mark_);
    std::vector<std::string> unset = foreignVariables();
    std::erase(unset, "GSETTINGS_BACKEND");
    // A test that dies (a crash, an uncaught exception, the runner's timeout) runs no destructor:
    // the bus is then killed with it (setpriv, from util-linux, sets the parent-death signal and
    // execs it), and the rest of the stack ends by itself once the session bus is gone.
    const auto setpriv = findProgram("setpriv");
    if (!setpriv) {
        error_ = "setpriv not found (package util-linux)";
        return false;
    }
    // The bus writes its address to descriptor 3 (the pipe) once it listens.
    bus_ = std::make_unique<ChildProcess>(SpawnOptions{
        .program = *setpriv,
        .args = {"--pdeathsig", "KILL", *daemon, "--session", "--nofork",
                 "--address=unix:path=" + runtimeDir_ + "/bus", "--print-address=3"},
        .setEnv = std::move(env),
        .unsetEnv = std::move(unset),
        .channelFd = fds[1]});
    close(fds[1]);
    if (!bus_->started()) {
        close(fds[0]);
        error_ = bus_->error();
        return false;
    }
    std::string line;
    pollUntil(
        [&] {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return false;
            char c;
            if (read(fds[0], &c, 1) != 1) return true;  // the bus ended
            if (c == '\n') return true;
            line.push_back(c);
            return false;
        },
        10s, 1ms);
    close(fds[0]);
    if (line.empty()) {
        error_ = "the session bus did not report its address: " + bus_->stderrText();
        return false;
    }
    sessionBus_ = line;

    if (const std::string failed = activate(); !failed.empty()) {
        error_ = failed;
        return false;
    }
    if (access(kPython, X_OK) != 0) {
        error_ = std::string(kPython) + " not found (package python3)";
        return false;
    }
    const auto bindings = runCommand({.argv = {kPython, "-c", "import pyatspi"}, .timeout = 20s});
    if (!bindings.ok()) {
        error_ = "pyatspi cannot be imported by " + std::string(kPython) + " (package python3-pyatspi): " +
                 bindings.error;
        return false;
    }
    if (start == Start::Enabled) {
        const auto set = setProperty("IsEnabled", true);
        if (!set) {
            error_ = set.message();
            return false;
        }
    }
    return true;
}

std::string AccessibilitySession::activate() {
    // GetAddress starts org.a11y.Bus (at-spi-bus-launcher) and so the accessibility bus.
    std::string reply;
    if (!dbusSend({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"}, &reply)) {
        return "org.a11y.Bus did not answer (at-spi-bus-launcher, package at-spi2-core): " + reply;
    }
    const auto address = quotedReply(reply);
    if (!address) return "org.a11y.Bus.GetAddress gave no address: " + reply;
    accessibilityBus_ = *address;
    // The registry is activated on the accessibility bus by its first caller; the first caller is
    // this, so that a window that embeds itself finds the registry running, as on a desktop.
    const auto ping = runCommand({.argv = {"dbus-send", "--session", "--print-reply", "--dest=org.a11y.atspi.Registry",
                                           "/org/a11y/atspi/registry", "org.freedesktop.DBus.Peer.Ping"},
                                  .setEnv = {{"DBUS_SESSION_BUS_ADDRESS", accessibilityBus_}},
                                  .timeout = 20s});
    if (!ping.ok()) {
        return "the registry did not answer on the accessibility bus (at-spi2-registryd, package at-spi2-core): " +
               ping.error;
    }
    return "";
}

::testing::AssertionResult AccessibilitySession::restart() {
    const std::string before = accessibilityBus_;
    if (const std::string failed = activate(); !failed.empty()) return ::testing::AssertionFailure() << failed;
    if (accessibilityBus_ != before && start_ == Start::Enabled) return setProperty("IsEnabled", true);
    return ::testing::AssertionSuccess();
}

std::optional<bool> AccessibilitySession::nameHasOwner(const std::string& address, const std::string& name) {
    const auto r = runCommand({.argv = {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                        "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name},
                               .setEnv = {{"DBUS_SESSION_BUS_ADDRESS", address}},
                               .timeout = 20s});
    if (!r.ok()) return std::nullopt;
    if (r.output.find("boolean true") != std::string::npos) return true;
    if (r.output.find("boolean false") != std::string::npos) return false;
    return std::nullopt;
}

bool AccessibilitySession::dbusSend(const std::vector<std::string>& args, std::string* reply) {
    // As a client of the session (dbus-send --address=... makes at-spi-bus-launcher 2.46 end at
    // its first call, which it answers for --session).
    std::vector<std::string> argv = {"dbus-send", "--session", "--print-reply"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = runCommand({.argv = std::move(argv), .setEnv = {{"DBUS_SESSION_BUS_ADDRESS", sessionBus_}}, .timeout = 20s});
    *reply = r.ok() ? r.output : (r.timedOut ? "no answer within 20 s" : r.error);
    return r.ok();
}

::testing::AssertionResult AccessibilitySession::setProperty(const std::string& property, bool value) {
    std::string reply;
    if (dbusSend({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                  "string:org.a11y.Status", "string:" + property,
                  std::string("variant:boolean:") + (value ? "true" : "false")},
                 &reply)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "setting org.a11y.Status." << property << " failed: " << reply;
}

std::optional<bool> AccessibilitySession::property(const std::string& property) {
    std::string reply;
    if (!dbusSend({"--dest=org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties.Get",
                   "string:org.a11y.Status", "string:" + property},
                  &reply)) {
        return std::nullopt;
    }
    if (reply.find("boolean true") != std::string::npos) return true;
    if (reply.find("boolean false") != std::string::npos) return false;
    return std::nullopt;
}

std::vector<pid_t> AccessibilitySession::processesMarked(const std::string& mark) {
    std::vector<pid_t> found;
    if (mark.empty()) return found;
    const std::string entry = std::string(kMarkVariable) + "=" + mark;
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = dir.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::string environ = readWholeFile(dir.path().string() + "/environ");
        std::size_t start = 0;
        bool marked = false;
        while (start < environ.size() && !marked) {
            const std::size_t end = std::min(environ.find('\0', start), environ.size());
            marked = environ.compare(start, end - start, entry) == 0;
            start = end + 1;
        }
        const char state = processState(pid);
        if (marked && state != 0 && state != 'Z' && state != 'X') found.push_back(pid);
    }
    return found;
}

std::vector<pid_t> AccessibilitySession::processesOf(Piece piece) const {
    std::vector<pid_t> found = processes();
    const pid_t sessionBus = bus_ ? bus_->pid() : -1;
    std::erase_if(found, [&](pid_t pid) {
        // /proc/PID/comm keeps 15 characters of the name.
        const std::string comm = commandName(pid);
        switch (piece) {
        case Piece::SessionBus: return pid != sessionBus;
        case Piece::BusLauncher: return comm != "at-spi-bus-laun";
        case Piece::AccessibilityBus: return pid == sessionBus || comm != "dbus-daemon";
        case Piece::Registry: return comm != "at-spi2-registr";
        }
        return true;
    });
    return found;
}

bool AccessibilitySession::freeze(Piece piece) {
    const auto found = processesOf(piece);
    for (const pid_t pid : found) kill(pid, SIGSTOP);
    // SIGSTOP takes effect on its own time; a test that goes on must meet a stopped process.
    return !found.empty() && pollUntil(
                                 [&] {
                                     return std::all_of(found.begin(), found.end(),
                                                        [](pid_t pid) { return processState(pid) == 'T'; });
                                 },
                                 5s, 5ms);
}

bool AccessibilitySession::crash(Piece piece) {
    const auto found = processesOf(piece);
    for (const pid_t pid : found) kill(pid, SIGKILL);
    const auto gone = [](pid_t pid) {
        const char state = processState(pid);
        return state == 0 || state == 'Z' || state == 'X';
    };
    if (found.empty() || !pollUntil([&] { return std::all_of(found.begin(), found.end(), gone); }, 10s, 5ms)) {
        return false;
    }
    if (piece == Piece::SessionBus) return true;
    // A process that is gone may still own its name until its bus has read the hang-up; a call
    // sent meanwhile would reach the dead connection rather than start a new owner.
    const bool registry = piece == Piece::Registry;
    return pollUntil(
        [&] {
            return nameHasOwner(registry ? accessibilityBus_ : sessionBus_,
                                registry ? "org.a11y.atspi.Registry" : "org.a11y.Bus") == false;
        },
        10s, 10ms);
}

bool AccessibilitySession::shutdown() {
    // A process started late (activated by a last message) is found by the next look; a stopped
    // one is continued so that it can end; SIGKILL for what still runs after 3 s.
    for (const int sig : {SIGTERM, SIGKILL}) {
        const bool gone = pollUntil(
            [&] {
                const auto left = processes();
                for (const pid_t pid : left) {
                    kill(pid, SIGCONT);
                    kill(pid, sig);
                }
                if (bus_) bus_->running();  // reaps our own child once it ended
                return left.empty();
            },
            3s, 20ms);
        if (gone) break;
    }
    const bool clean = processes().empty();
    bus_.reset();
    return clean;
}

CommandResult AccessibilitySession::client(const std::vector<std::string>& args,
                                           std::chrono::milliseconds timeout) const {
    std::vector<std::string> argv = {kPython, LUMEN_ACCESSIBILITY_CLIENT};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand({.argv = std::move(argv), .setEnv = environment(), .unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY",
                       "AT_SPI_BUS_ADDRESS"}, .timeout = timeout});
}

std::unique_ptr<ChildProcess> AccessibilitySession::startClient(const std::vector<std::string>& args,
                                                                const std::string& stdoutPath) const {
    std::vector<std::string> all = {LUMEN_ACCESSIBILITY_CLIENT};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>(SpawnOptions{.program = kPython,
                                                       .args = std::move(all),
                                                       .setEnv = environment(),
                                                       .unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"},
                                                       .stdoutPath = stdoutPath});
}

std::map<std::string, std::string> clientFacts(const std::string& output) {
    std::map<std::string, std::string> facts;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            facts.emplace(line, "");
        } else {
            facts.emplace(line.substr(0, tab), unescape(line.substr(tab + 1)));
        }
    }
    return facts;
}

std::vector<AccessibilityEvent> clientEvents(const std::string& output) {
    std::vector<AccessibilityEvent> events;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const auto tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields.size() != 8 || fields[0] != "event") continue;
        events.push_back({std::stol(fields[1]), fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]});
    }
    return events;
}

}  // namespace lumen::testing
