// What the frame loop tells assistive technology about the window, each pass: the record it
// shows, whether the window is on screen and focused, and where it is. Compared whole, so that
// the loop hands it over only when something changed.
#pragma once

#include <lumen/startup/progress_message.hpp>

#include <cstring>

namespace lumen::startup {

struct AccessibleWindow {
    ProgressMessage record{};
    bool visible = false;        // shown (not hidden by a close request, nor in the background test)
    bool focused = false;        // has the keyboard focus: the active window
    bool positionKnown = false;  // X11 tells a window where it is; Wayland never does
    int x = 0;                   // the window's position on screen, in pixels, when known
    int y = 0;
    int width = 640;             // the window's size in pixels (the frame fills it)
    int height = 190;

    friend bool operator==(const AccessibleWindow& a, const AccessibleWindow& b) noexcept {
        return std::memcmp(&a.record, &b.record, sizeof a.record) == 0 && a.visible == b.visible &&
               a.focused == b.focused && a.positionKnown == b.positionKnown && a.x == b.x && a.y == b.y &&
               a.width == b.width && a.height == b.height;
    }
};

}  // namespace lumen::startup
