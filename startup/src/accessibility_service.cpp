// The accessibility service, built as lumen-startup-accessibility.so: the window's AT-SPI2 objects
// served over sd-bus, on the thread AccessibilityBridge starts. Everything here is asynchronous;
// the thread waits only in poll(), which the window's post() and the end wake.
#include "accessibility_mailbox.hpp"
#include "atspi_tree.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>

namespace lumen::startup {

namespace {

constexpr char kBusName[] = "org.a11y.Bus";
constexpr char kBusPath[] = "/org/a11y/bus";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kRegistryName[] = "org.a11y.atspi.Registry";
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
//
// Registration is followed, not done once: the registry may crash and be started again by D-Bus
// activation (it then knows no application until each embeds itself again), and the accessibility
// bus may go and come back, at a new address when its launcher starts a new one. So the bridge
// watches the registry's name on the accessibility bus and the launcher's on the session bus, and
// reconnects when its connection drops. What it finds out only sets what is due; the loop does
// it, paced: a connection or an Embed at most once a second, and after each one that did not end
// in a registration twice as long as before, up to kRetryMostMs. A registry or bus that is killed
// and restarted over and over, or a storm of NameOwnerChanged signals, thus costs the window (and
// the bus) one attempt a second at most.
class Bridge {
public:
    explicit Bridge(AccessibilityMailbox& mailbox) : shared_(mailbox) {}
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
        } else if (shared_.fixedAddress.empty()) {
            return;  // nobody to talk to, now or later
        }
        // (No session bus to ask: an AT_SPI_BUS_ADDRESS alone says accessibility is wanted.)
        while (!stopRequested()) {
            process(session_);
            process(accessibilityBus_);
            const std::uint64_t now = nowMs();
            if (statusReads_.due(now)) readStatus(now);
            if (accessibilityBus_ != nullptr && tree_ == nullptr && sd_bus_is_ready(accessibilityBus_) > 0) register_(now);
            if (const Step step = nextStep(); step != Step::None && now >= nextAttemptMs_) attempt(step, now);
            takeWindow();
            if (tree_ != nullptr) tree_->sendDue(nowMs());
            wait();
        }
    }

private:
    static constexpr std::uint64_t kRetryFirstMs = 1000;
    static constexpr std::uint64_t kRetryMostMs = 8000;

    bool stopRequested() { return shared_.stopRequested(); }

    void takeWindow() {
        if (shared_.take(window_) && tree_ != nullptr) tree_->update(window_, nowMs());
    }

    // A connection that fails (its peer went away) is dropped; the session's loss ends the
    // following of the status, the accessibility bus's loss the registration, until the loop
    // connects again.
    void process(sd_bus*& bus) {
        if (bus == nullptr) return;
        int r = 0;
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0 || sd_bus_is_open(bus) <= 0) {
            if (&bus == &accessibilityBus_) {
                dropAccessibilityBus();
            } else {
                closeConnection(bus);
            }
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
        // Our own deadlines: paced news, a paced status read, the next registration attempt. Each
        // one that comes due is acted on by the loop and moves on, so none is waited for twice.
        std::uint64_t due = statusReads_.nextDue();
        if (tree_ != nullptr) due = std::min(due, tree_->nextDue());
        if (nextStep() != Step::None) due = std::min(due, nextAttemptMs_);
        if (due != EventPacer::kNever) {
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
        // The bus launcher may start after us (a screen reader started later brings it up), or
        // again (with a new accessibility bus).
        sd_bus_add_match_async(session_, nullptr,
                               "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.a11y.Bus'",
                               onOwnerChanged, nullptr, this);
        statusReads_.changed();
    }

    // Properties.GetAll without starting the launcher: if nobody runs it, accessibility is off.
    void readStatus(std::uint64_t now) {
        statusReads_.sent(now);
        if (session_ == nullptr) return;  // the session bus went away meanwhile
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

    // A launcher that came or went: its status is read again (paced: a launcher that flaps is
    // read at most once a second, the last state always), and a new one may run a new bus.
    static int onOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(signal, "sss", &name, &before, &after) >= 0 && *after != '\0') self->addressStale_ = true;
        self->statusReads_.changed();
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

    // Accessibility switched off: the window leaves the registry. (Switched on, the loop connects.)
    void apply() {
        if (wanted()) return;
        dropAccessibilityBus();
        addressStale_ = false;
    }

    // --- Connecting to the accessibility bus and registering -----------------------------------

    enum class Step { None, Connect, Embed };

    // What registration needs next, if anything: a connection (none yet, it dropped, or a new
    // launcher may have a new bus), or an Embed with a registry that does not know the window
    // (one that started since, or whose Embed failed).
    Step nextStep() const {
        if (!wanted()) return Step::None;
        const bool moved = addressStale_ && shared_.fixedAddress.empty();
        if ((accessibilityBus_ == nullptr || moved) && !addressAsked_) return Step::Connect;
        if (tree_ != nullptr && !embedding_ && !registryOwner_.empty() && registryOwner_ != embeddedWith_) {
            return Step::Embed;
        }
        return Step::None;
    }

    // One paced attempt; the next may not come before nextAttemptMs_, even if this one fails at once.
    void attempt(Step step, std::uint64_t now) {
        nextAttemptMs_ = now + retryMs_;
        retryMs_ = std::min(retryMs_ * 2, kRetryMostMs);
        if (step == Step::Embed) {
            embed(false);
        } else if (!shared_.fixedAddress.empty()) {
            connect(shared_.fixedAddress);
        } else {
            askAddress();
        }
    }

    // org.a11y.Bus.GetAddress, without starting the launcher: one that is gone comes back by the
    // desktop's doing, and its NameOwnerChanged brings the window back to it.
    void askAddress() {
        addressStale_ = false;
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(session_, &call, kBusName, kBusPath, "org.a11y.Bus", "GetAddress") >= 0 &&
            sd_bus_message_set_auto_start(call, 0) >= 0) {
            addressAsked_ = sd_bus_call_async(session_, nullptr, call, onAddress, this, kCallTimeoutUs) >= 0;
        }
        sd_bus_message_unref(call);
    }

    // The same bus as the connection's (its address names the server's guid): the window stays.
    // Another: the window moves there, leaving the old one (still up after its launcher went, but
    // no screen reader looks there any more).
    static int onAddress(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        self->addressAsked_ = false;
        const char* address = nullptr;
        if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "s", &address) < 0 ||
            !self->wanted()) {
            return 0;
        }
        if (self->accessibilityBus_ != nullptr && self->busAddress_ == address) return 0;
        self->dropAccessibilityBus();
        self->connect(address);
        return 0;
    }

    void connect(const std::string& address) {
        accessibilityBus_ = startConnection(address);
        if (accessibilityBus_ != nullptr) busAddress_ = address;
    }

    void dropAccessibilityBus() {
        tree_.reset();
        closeConnection(accessibilityBus_);
        busAddress_.clear();
        registryOwner_.clear();
        embeddedWith_.clear();
        embedding_ = false;
    }

    // Once the bus has greeted us (our unique name is known): the objects, the registry's name
    // followed, then Embed, which starts the registry where it does not run yet.
    void register_(std::uint64_t now) {
        auto tree = std::make_unique<AtspiTree>(accessibilityBus_);
        if (!tree->ok()) {
            dropAccessibilityBus();
            return;
        }
        tree_ = std::move(tree);
        tree_->update(window_, now);
        // (Asked for before Embed, so the bus applies it first: no new registry goes unseen.)
        sd_bus_add_match_async(accessibilityBus_, nullptr,
                               "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                               "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                               "arg0='org.a11y.atspi.Registry'",
                               onRegistryOwner, nullptr, this);
        embed(true);
        nextAttemptMs_ = std::max(nextAttemptMs_, now + kRetryFirstMs);
    }

    // Embed with the registry. A repeated one never starts a registry: it goes to one that was
    // seen to start, and if that one is already gone again, the next to start is told instead.
    void embed(bool startRegistry) {
        sd_bus_message* call = nullptr;
        if (sd_bus_message_new_method_call(accessibilityBus_, &call, kRegistryName, kRootPath, "org.a11y.atspi.Socket",
                                           "Embed") >= 0 &&
            sd_bus_message_append(call, "(so)", tree_->uniqueName().c_str(), kRootPath) >= 0 &&
            sd_bus_message_set_auto_start(call, startRegistry ? 1 : 0) >= 0) {
            embedding_ = sd_bus_call_async(accessibilityBus_, nullptr, call, onEmbedded, this, 0) >= 0;
        }
        sd_bus_message_unref(call);
    }

    static int onEmbedded(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        self->embedding_ = false;
        const char* name = nullptr;
        const char* path = nullptr;
        if (self->tree_ == nullptr || sd_bus_message_is_method_error(reply, nullptr) ||
            sd_bus_message_read(reply, "(so)", &name, &path) < 0) {
            return 0;
        }
        self->tree_->setDesktop(name, path);
        const char* registry = sd_bus_message_get_sender(reply);
        self->embeddedWith_ = registry != nullptr ? registry : "";
        self->retryMs_ = kRetryFirstMs;
        return 0;
    }

    // The registry's owner: a new one (the registry restarted) knows nothing of the window.
    static int onRegistryOwner(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        auto* self = static_cast<Bridge*>(userdata);
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(signal, "sss", &name, &before, &after) >= 0) self->registryOwner_ = after;
        return 0;
    }

    AccessibilityMailbox& shared_;
    sd_bus* session_ = nullptr;
    sd_bus* accessibilityBus_ = nullptr;
    std::string busAddress_;     // the address accessibilityBus_ was connected to
    std::unique_ptr<AtspiTree> tree_;
    AccessibleWindow window_{};
    bool enabled_ = false;
    bool screenReader_ = false;
    bool addressAsked_ = false;  // GetAddress on its way
    bool addressStale_ = false;  // a launcher started since the address was asked
    std::string registryOwner_;  // the registry's unique name, as NameOwnerChanged last told it
    std::string embeddedWith_;   // the registry that answered the window's Embed
    bool embedding_ = false;     // Embed on its way
    std::uint64_t nextAttemptMs_ = 0;
    std::uint64_t retryMs_ = kRetryFirstMs;
    EventPacer statusReads_{kRetryFirstMs};
};

void serve(AccessibilityMailbox* mailbox) {
    Bridge bridge(*mailbox);
    bridge.run();
}

}  // namespace

}  // namespace lumen::startup

extern "C" __attribute__((visibility("default"))) void lumen_serve_accessibility(
    lumen::startup::AccessibilityMailbox* mailbox) {
    lumen::startup::serve(mailbox);
}
