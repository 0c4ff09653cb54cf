// The window as assistive technology (a screen reader) sees it: its title, status line, bar and
// hint served over AT-SPI2 on D-Bus, from a thread of the bridge's own, by the service in
// lumen-startup-accessibility.so beside the executable (loaded by that thread, and only where a
// bus may be there to talk to). The frame loop only hands
// over what the window shows (post), which never waits for that thread; the bridge never touches
// SDL, the channel or the frame.
// A registry or accessibility bus that restarts is followed: the window registers again.
// Where no session bus is running, accessibility is off, or a bus never answers, the bridge
// idles: nothing printed, no file made, the loop and the window's exit never held up.
//   AccessibilityBridge bridge;                 // after the window is first shown
//   bridge.post(window);                        // every pass; a copy only when something changed
#pragma once

#include "accessible_window.hpp"

#include <memory>

namespace lumen::startup {

struct AccessibilityMailbox;

class AccessibilityBridge {
public:
    // Reads the environment here, on the calling thread, and starts the bridge's thread.
    AccessibilityBridge();
    // Tells the thread to end and waits a moment for it; a thread that does not end in time is
    // left to the process's exit.
    ~AccessibilityBridge();
    AccessibilityBridge(const AccessibilityBridge&) = delete;
    AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

    void post(const AccessibleWindow& window);

private:
    std::shared_ptr<AccessibilityMailbox> shared_;
    AccessibleWindow posted_{};
    bool postedOnce_ = false;
};

}  // namespace lumen::startup
