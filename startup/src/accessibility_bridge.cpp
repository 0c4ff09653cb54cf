#include "accessibility_bridge.hpp"

#include "accessibility_mailbox.hpp"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>

namespace lumen::startup {

namespace {

// On the service's thread: the service, from beside the executable, then its work until the
// end. A module or library that cannot be loaded (libsystemd absent) leaves the window as it is.
void runService(const std::shared_ptr<AccessibilityMailbox>& mailbox, const std::string& module) {
    if (void* library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        // Never closed: nothing of it may run once the process ends, and it ends soon after.
        if (auto* serve = reinterpret_cast<ServeAccessibility>(dlsym(library, kServeAccessibilitySymbol))) {
            serve(mailbox.get());
        }
    }
    std::lock_guard<std::mutex> lock(mailbox->mutex);
    mailbox->finished = true;
    mailbox->finishedChanged.notify_all();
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

AccessibilityBridge::AccessibilityBridge() : shared_(std::make_shared<AccessibilityMailbox>()) {
    shared_->sessionAddress = sessionBusAddress();
    if (const char* fixed = std::getenv("AT_SPI_BUS_ADDRESS"); fixed != nullptr) shared_->fixedAddress = fixed;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || (shared_->sessionAddress.empty() && shared_->fixedAddress.empty())) {
        shared_.reset();  // nothing to talk to: no thread at all
        return;
    }
    shared_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared_->wake < 0) {
        shared_.reset();
        return;
    }
    try {
        std::thread(runService, shared_, (exe.parent_path() / kAccessibilityModule).string()).detach();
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
