#include "accessibility_bridge.hpp"

#include "atspi_tree.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace lumen::startup {

struct AccessibilityBridge::Shared {
    // Filled in before the thread starts, read-only afterwards: the environment is read on the
    // window's thread, since SDL may change it there while the bridge runs.
    std::string sessionAddress;  // empty: no session bus to look for
    std::string fixedAddress;    // AT_SPI_BUS_ADDRESS: the accessibility bus, without asking
    int wake = -1;               // eventfd: a new window description, or the end

    std::mutex mutex;
    std::condition_variable finishedChanged;
    AccessibleWindow window{};  // guarded by mutex
    bool fresh = false;         // guarded by mutex
    bool stop = false;          // guarded by mutex
    bool finished = false;      // guarded by mutex

    ~Shared() {
        if (wake >= 0) close(wake);
    }
};

namespace {

constexpr char kBusName[] = "org.a11y.Bus";
constexpr char kBusPath[] = "/org/a11y/bus";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr std::uint64_t kCallTimeoutUs = 10'000'000;  // a bus name that never answers: give up then

std::uint64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000U + static_cast<std::uint64_t>(ts.tv_nsec) / 1'000'000U;
}

// A client connection to `address`, started without waiting: connecting and the bus's greeting
// go on in sd_bus_process. Null when it cannot even begin (a malformed address, no socket).
sd_bus* startConnection(const std::string& address) {
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return nullptr;
    if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

void closeConnection(sd_bus*& bus) {
    if (bus == nullptr) return;
    sd_bus_close(bus);  // no flush: that could wait on a peer that does not read
    sd_bus_unref(bus);
    bus = nullptr;
}

// Everything the bridge does, on its own thread. Every D-Bus call is asynchronous; the thread
// waits only in poll(), which the window's post() and the end wake.
class Bridge {
public:
    explicit Bridge(AccessibilityBridge::Shared& shared) : shared_(shared) {}
    ~Bridge() {
        tree_.reset();
        closeConnection(accessibilityBus_);
        closeConnection(session_);
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    void run() {
        if (!shared_.sessionAddress.empty()) session_ = startConnection(shared_.sessionAddress);
        if (session_ != nullptr) {
            followStatus();
        } else if (!shared_.fixedAddress.empty()) {
            apply();  // no session bus to ask: an AT_SPI_BUS_ADDRESS alone says it is wanted
        } else {
            return;  // nobody to talk to, now or later
        }
        while (!stopRequested()) {
            process(session_);
            process(accessibilityBus_);
            if (accessibilityBus_ != nullptr && tree_ == nullptr && sd_bus_is_ready(accessibilityBus_) > 0) register_();
            takeWindow();
            if (tree_ != nullptr) tree_->sendDue(nowMs());
            wait();
        }
    }

private:
    bool stopRequested() {
        std::lock_guard<std::mutex> lock(shared_.mutex);
        return shared_.stop;
    }

    void takeWindow() {
        {
            std::lock_guard<std::mutex> lock(shared_.mutex);
            if (!shared_.fresh) return;
            window_ = shared_.window;
            shared_.fresh = false;
        }
        if (tree_ != nullptr) tree_->update(window_, nowMs());
    }

    // A connection that fails (its peer went away) is dropped; the session's loss ends the
    // following of the status, the accessibility bus's loss the registration.
    void process(sd_bus*& bus) {
        if (bus == nullptr) return;
        int r = 0;
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0 || sd_bus_is_open(bus) <= 0) {
            if (bus == accessibilityBus_) tree_.reset();
            closeConnection(bus);
        }
    }

    void wait() {
        pollfd fds[3];
        nfds_t count = 0;
        std::uint64_t deadlineUs = UINT64_MAX;
        fds[count++] = {shared_.wake, POLLIN, 0};
        for (sd_bus* bus : {session_, accessibilityBus_}) {
            if (bus == nullptr) continue;
            const int fd = sd_bus_get_fd(bus);
            const int events = sd_bus_get_events(bus);
            if (fd >= 0 && events >= 0) fds[count++] = {fd, static_cast<short>(events), 0};
            std::uint64_t until = UINT64_MAX;
            if (sd_bus_get_timeout(bus, &until) >= 0) deadlineUs = std::min(deadlineUs, until);
        }
        int timeoutMs = -1;
        if (deadlineUs != UINT64_MAX) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000U + static_cast<std::uint64_t>(ts.tv_nsec) / 1000U;
            timeoutMs = deadlineUs <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((deadlineUs - now + 999) / 1000, 60'000));
        }
        if (tree_ != nullptr && tree_->nextDue() != EventPacer::kNever) {
            const std::uint64_t due = tree_->nextDue();
            const std::uint64_t now = nowMs();
            const int untilDue = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(due - now, 60'000));
            timeoutMs = timeoutMs < 0 ? untilDue : std::min(timeoutMs, untilDue);
        }
        poll(fds, count, timeoutMs);
        if ((fds[0].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            eventfd_read(shared_.wake, &ignored);
        }
    }

    // --- Whether accessibility is wanted: org.a11y.Status on the session bus ----------------------

    void followStatus() {
        sd_bus_match_signal_async(session_, nullptr, kBusName, kBusPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged", onStatusChanged, nullptr, this);
        // The bus launcher may start after us (a screen reader started later brings it up).
        sd_bus_add_match_async(session_, nullptr,
                               "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'",
                               onOwnerChanged, nullptr, this);
        readStatus();
    }

    // Properties.GetAll without starting the launcher: if nobody runs it, accessibility is off.
    void readStatus() {
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(session_, &call, kBusName, kBusPath, "org.freedesktop.DBus.Properties",
                                           "GetAll") >= 0 &&
            sd_bus_message_append(call, "s", "org.a11y.Status") >= 0 && sd_bus_message_set_auto_start(call, 0) >= 0) {
            sd_bus_call_async(session_, nullptr, call, onStatus, this, kCallTimeoutUs);
        }
        sd_bus_message_unref(call);
    }

    static int onStatus(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            self->enabled_ = self->screenReader_ = false;
        } else {
            self->readProperties(reply);
        }
        self->apply();
        return 0;
    }

    static int onStatusChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        const char* interface = nullptr;
        if (sd_bus_message_read(signal, "s", &interface) < 0 || std::strcmp(interface, "org.a11y.Status") != 0) return 0;
        self->readProperties(signal);
        self->apply();
        return 0;
    }

    static int onOwnerChanged(sd_bus_message*, void* userdata, sd_bus_error*) {
        static_cast<Bridge*>(userdata)->readStatus();
        return 0;
    }

    // An a{sv} of org.a11y.Status's properties, at the message's read position.
    void readProperties(sd_bus_message* m) {
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* name = nullptr;
            int value = 0;
            if (sd_bus_message_read(m, "s", &name) < 0) return;
            const bool known = std::strcmp(name, "IsEnabled") == 0 || std::strcmp(name, "ScreenReaderEnabled") == 0;
            if (known && sd_bus_message_read(m, "v", "b", &value) >= 0) {
                (std::strcmp(name, "IsEnabled") == 0 ? enabled_ : screenReader_) = value != 0;
            } else if (sd_bus_message_skip(m, "v") < 0) {
                return;
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
    }

    bool wanted() const { return session_ != nullptr ? enabled_ || screenReader_ : !shared_.fixedAddress.empty(); }

    // --- Connecting to the accessibility bus and registering -----------------------------------

    void apply() {
        if (!wanted()) {
            tree_.reset();
            closeConnection(accessibilityBus_);
            return;
        }
        if (accessibilityBus_ != nullptr || addressAsked_) return;
        if (!shared_.fixedAddress.empty()) {
            connect(shared_.fixedAddress);
            return;
        }
        addressAsked_ = sd_bus_call_method_async(session_, nullptr, kBusName, kBusPath, "org.a11y.Bus", "GetAddress",
                                                 onAddress, this, nullptr) >= 0;
    }

    static int onAddress(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        self->addressAsked_ = false;
        const char* address = nullptr;
        if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "s", &address) >= 0 &&
            self->wanted() && self->accessibilityBus_ == nullptr) {
            self->connect(address);
        }
        return 0;
    }

    void connect(const std::string& address) { accessibilityBus_ = startConnection(address); }

    // Once the bus has greeted us (our unique name is known): the objects, then Embed.
    void register_() {
        auto tree = std::make_unique<AtspiTree>(accessibilityBus_);
        if (!tree->ok()) {
            closeConnection(accessibilityBus_);
            return;
        }
        tree_ = std::move(tree);
        tree_->update(window_, nowMs());
        sd_bus_call_method_async(accessibilityBus_, nullptr, "org.a11y.atspi.Registry", kRootPath,
                                 "org.a11y.atspi.Socket", "Embed", onEmbedded, this, "(so)",
                                 tree_->uniqueName().c_str(), kRootPath);
    }

    static int onEmbedded(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        const char* name = nullptr;
        const char* path = nullptr;
        if (self->tree_ == nullptr || sd_bus_message_is_method_error(reply, nullptr)) return 0;
        if (sd_bus_message_read(reply, "(so)", &name, &path) >= 0) self->tree_->setDesktop(name, path);
        return 0;
    }

    AccessibilityBridge::Shared& shared_;
    sd_bus* session_ = nullptr;
    sd_bus* accessibilityBus_ = nullptr;
    std::unique_ptr<AtspiTree> tree_;
    AccessibleWindow window_{};
    bool enabled_ = false;
    bool screenReader_ = false;
    bool addressAsked_ = false;
};

void runBridge(const std::shared_ptr<AccessibilityBridge::Shared>& shared) {
    {
        Bridge bridge(*shared);
        bridge.run();
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->finished = true;
    shared->finishedChanged.notify_all();
}

// The session bus as sd_bus_open_user finds it, but never started: its address, or the socket
// in the runtime directory.
std::string sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != '\0') return address;
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (runtimeDir == nullptr || *runtimeDir != '/') return "";
    return std::string("unix:path=") + runtimeDir + "/bus";
}

}  // namespace

AccessibilityBridge::AccessibilityBridge() : shared_(std::make_shared<Shared>()) {
    shared_->sessionAddress = sessionBusAddress();
    if (const char* fixed = std::getenv("AT_SPI_BUS_ADDRESS"); fixed != nullptr) shared_->fixedAddress = fixed;
    shared_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared_->wake < 0 || (shared_->sessionAddress.empty() && shared_->fixedAddress.empty())) {
        shared_.reset();  // nothing to talk to: no thread at all
        return;
    }
    try {
        std::thread(runBridge, shared_).detach();
    } catch (const std::system_error&) {
        shared_.reset();  // no thread to be had: the window goes on without it
    }
}

AccessibilityBridge::~AccessibilityBridge() {
    if (shared_ == nullptr) return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
    eventfd_write(shared_->wake, 1);
    shared_->finishedChanged.wait_for(lock, std::chrono::milliseconds(100), [&] { return shared_->finished; });
}

void AccessibilityBridge::post(const AccessibleWindow& window) {
    if (shared_ == nullptr || (postedOnce_ && window == posted_)) return;
    posted_ = window;
    postedOnce_ = true;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->window = window;
        shared_->fresh = true;
    }
    eventfd_write(shared_->wake, 1);
}

}  // namespace lumen::startup
