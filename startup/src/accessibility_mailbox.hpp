// What the window's thread and the accessibility service share: where the buses are (read from
// the environment on the window's thread, which SDL may change meanwhile), the newest description
// of the window, and the end. The window's thread only ever holds the lock to copy a description
// in; the service's thread only to copy it out.
#pragma once

#include "accessible_window.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <unistd.h>

namespace lumen::startup {

struct AccessibilityMailbox {
    std::string sessionAddress;  // empty: no session bus to look for
    std::string fixedAddress;    // AT_SPI_BUS_ADDRESS: the accessibility bus, without asking
    int wake = -1;               // eventfd: a new description, or the end

    std::mutex mutex;
    std::condition_variable finishedChanged;
    AccessibleWindow window{};  // guarded by mutex
    bool fresh = false;         // guarded by mutex
    bool stop = false;          // guarded by mutex
    bool finished = false;      // guarded by mutex

    AccessibilityMailbox() = default;
    AccessibilityMailbox(const AccessibilityMailbox&) = delete;
    AccessibilityMailbox& operator=(const AccessibilityMailbox&) = delete;
    ~AccessibilityMailbox() {
        if (wake >= 0) close(wake);
    }

    bool stopRequested() {
        std::lock_guard<std::mutex> lock(mutex);
        return stop;
    }

    // The newest description into `out`, if there is one not taken yet.
    bool take(AccessibleWindow& out) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!fresh) return false;
        out = window;
        fresh = false;
        return true;
    }
};

// The service's entry, in lumen-startup-accessibility.so beside the executable: serves AT-SPI2
// until the mailbox says stop. Loaded by the service's own thread, so that sd-bus and the
// libraries it brings are never loaded where no session bus exists, nor on the window's thread.
using ServeAccessibility = void (*)(AccessibilityMailbox*);
inline constexpr char kServeAccessibilitySymbol[] = "lumen_serve_accessibility";
inline constexpr char kAccessibilityModule[] = "lumen-startup-accessibility.so";

}  // namespace lumen::startup
