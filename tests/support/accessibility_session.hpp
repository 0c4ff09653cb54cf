// A private accessibility stack for one test, the way a desktop session has it: a session bus of
// the test's own (dbus-daemon, our child), on which org.a11y.Bus is started by D-Bus activation
// from at-spi2-core's service file (at-spi-bus-launcher, which starts the accessibility bus, its
// own dbus-daemon, on which the registry at-spi2-registryd is activated in turn); a private
// runtime directory; GSettings in memory, so nothing of the user's settings is read or written.
// No DISPLAY reaches the stack: the launcher would otherwise publish its bus on the X server.
// Accessibility is switched on as a screen reader does (org.a11y.Status.IsEnabled), or left off.
// The destructor ends every process the stack started, by its number, and removes every file.
//   AccessibilitySession a11y; if (!a11y.ok()) LUMEN_SKIP_OR_FAIL(a11y.error());
//   options.setEnv = a11y.environment(); ... auto facts = a11y.client({"find", title, "10"});
#pragma once

#include "child_process.hpp"
#include "temp_dir.hpp"
#include "wayland_command.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumen::testing {

using Environment = std::vector<std::pair<std::string, std::string>>;

class AccessibilitySession {
public:
    enum class Start { Enabled, Disabled };

    explicit AccessibilitySession(Start start = Start::Enabled);
    ~AccessibilitySession();
    AccessibilitySession(const AccessibilitySession&) = delete;
    AccessibilitySession& operator=(const AccessibilitySession&) = delete;

    // False when a piece is missing or did not come up; error() then names it and its package.
    bool ok() const noexcept { return error_.empty(); }
    const std::string& error() const noexcept { return error_; }

    const std::string& sessionBusAddress() const noexcept { return sessionBus_; }
    const std::string& accessibilityBusAddress() const noexcept { return accessibilityBus_; }
    // Where the session bus and the accessibility bus have their sockets, and what a window of
    // this session gets as XDG_RUNTIME_DIR.
    const std::string& runtimeDir() const noexcept { return runtimeDir_; }
    // What a window or a client of this session gets: DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR
    // and GSETTINGS_BACKEND.
    Environment environment() const;
    // What it must not take from the test's own environment (a developer's accessibility bus).
    static std::vector<std::string> foreignVariables();

    // org.a11y.Status IsEnabled or ScreenReaderEnabled, set and read over the session bus.
    ::testing::AssertionResult setProperty(const std::string& property, bool value);
    std::optional<bool> property(const std::string& property);

    // Every process started for the session (found by a mark in its environment, which activated
    // services inherit from the bus that starts them), zombies left out.
    std::vector<pid_t> processes() const { return processesMarked(mark_); }
    // The session's mark, and the processes that carry a mark (of a session that may be gone).
    const std::string& mark() const noexcept { return mark_; }
    static std::vector<pid_t> processesMarked(const std::string& mark);
    // The pieces of the stack, each a process of its own.
    enum class Piece { SessionBus, BusLauncher, AccessibilityBus, Registry };
    std::vector<pid_t> processesOf(Piece piece) const;
    // Stops (SIGSTOP) the piece: it keeps its sockets, bus names and connections and answers
    // nothing any more, as a service that hangs. False when it does not run.
    bool freeze(Piece piece);
    // Ends the piece with SIGKILL, as a crash does, and waits until it is gone and its bus has
    // seen it go (the registry's name free on the accessibility bus; for the launcher or the
    // accessibility bus, which ends the launcher with it, org.a11y.Bus free on the session bus).
    // False when it did not run or is not gone within 10 s.
    bool crash(Piece piece);
    // Brings back what a crash ended, as a desktop's next caller does, by D-Bus activation:
    // GetAddress starts a new launcher and accessibility bus where there is none (then
    // accessibilityBusAddress() names the new bus, and IsEnabled is set again for a session that
    // started with it: the launcher kept it in memory only), and a call starts the registry.
    ::testing::AssertionResult restart();
    // Ends every process of the session (SIGCONT and SIGTERM, SIGKILL after 3 s) and reaps the
    // bus; true when none is left.
    bool shutdown();

    // tests/window/accessibility_client.py run to its end with `args`, as a client of this
    // session: what it printed.
    CommandResult client(const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const;
    // The same started in the background, its standard output going to `stdoutPath`.
    std::unique_ptr<ChildProcess> startClient(const std::vector<std::string>& args, const std::string& stdoutPath) const;

private:
    bool bringUp(Start start);
    // The accessibility bus's address asked of the launcher, and the registry called there: both
    // started by activation where they do not run. Empty, or what did not answer.
    std::string activate();
    bool dbusSend(const std::vector<std::string>& args, std::string* reply);
    // Whether `name` has an owner on the bus at `address`; nothing when the bus does not answer.
    static std::optional<bool> nameHasOwner(const std::string& address, const std::string& name);

    TempDir root_;
    std::string runtimeDir_;
    std::string mark_;
    std::string sessionBus_;
    std::string accessibilityBus_;
    std::string error_;
    Start start_ = Start::Enabled;
    std::unique_ptr<ChildProcess> bus_;
};

// The state letter of /proc/PID/stat ('T' stopped, 'Z' a zombie); 0 when there is no such process.
char processState(pid_t pid);

// The client's output as key -> value ("frame.name" -> "Lumen ..."), the first of each key.
std::map<std::string, std::string> clientFacts(const std::string& output);

// One event line of the client.
struct AccessibilityEvent {
    long milliseconds = 0;  // since the client was ready
    std::string type;       // "object:property-change:accessible-value", ...
    std::string role;       // of the source
    std::string name;       // of the source, when the client read it
    std::string detail1;
    std::string detail2;
    std::string data;
};
std::vector<AccessibilityEvent> clientEvents(const std::string& output);

}  // namespace lumen::testing
