// Looks at an X server from outside, as a user would see it: finds a top-level window by title,
// tells whether it is mapped, reads back its pixels and sends it a close request.
//   XProbe x(":7"); auto w = x.waitForWindow("Title", 10s); auto rgba = x.capture(*w, 640, 190);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace lumen::testing {

class XProbe {
public:
    explicit XProbe(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const noexcept { return display_ != nullptr; }

    // Windows (at any depth) whose WM_NAME or _NET_WM_NAME equals `title`. A toolkit may
    // replace its window while setting up (SDL does for an OpenGL visual), so tests look windows
    // up by title rather than holding on to the first one seen.
    std::vector<unsigned long> findWindows(const std::string& title);
    std::optional<unsigned long> findWindow(const std::string& title);
    // Waits until a window with `title` exists and is (or is not) viewable; nothing on timeout.
    std::optional<unsigned long> waitForWindow(const std::string& title, std::chrono::milliseconds timeout,
                                               bool viewable);
    bool isViewable(unsigned long window);
    struct Size {
        int width = 0;
        int height = 0;
    };
    // The window's size in the screen's pixels; nothing when there is no such window.
    std::optional<Size> size(unsigned long window);
    struct Point {
        int x = 0;
        int y = 0;
    };
    // The window's top-left corner on the screen; nothing when there is no such window.
    std::optional<Point> position(unsigned long window);
    struct ChannelBits {
        int red = 0;
        int green = 0;
        int blue = 0;
    };
    // How many bits of red, green and blue the window's visual keeps (a toolkit may give its
    // window a deeper visual than the screen's default one); all 0 when there is no such window.
    ChannelBits channelBits(unsigned long window);
    // What the clients together have asked the server to report of `window` (core events).
    struct SelectedEvents {
        bool exposure = false;
        bool pointerMotion = false;  // with or without a button held
    };
    SelectedEvents selectedEvents(unsigned long window);
    bool anyViewable(const std::string& title);
    // Waits until no window with `title` is viewable; false on timeout.
    bool waitHidden(const std::string& title, std::chrono::milliseconds timeout);
    // The window's top-left width x height pixels as RGBA bytes (alpha 255); empty on failure.
    // Each channel is given by its top eight bits, and one of fewer bits (a 15- or 16-bit
    // screen's) fills the top of its byte, the rest zero: a 10-bit 1023 reads 255, a 5-bit 31
    // reads 248.
    std::vector<std::uint8_t> capture(unsigned long window, int width, int height);
    // WM_DELETE_WINDOW, as a window manager sends for the close button.
    void requestClose(unsigned long window);
    // Gives `window` the keyboard focus, as a window manager does when the user picks it; with
    // nothing, takes the focus from every window (the keyboard then goes nowhere).
    void focus(std::optional<unsigned long> window);
    // Maps a white override-redirect window exactly over `window` (as a menu or a notification
    // would lie over it) and returns it once the server has painted it; uncover() takes it away,
    // which exposes `window` again. Without a compositor the covered pixels are then lost until
    // the window draws them again.
    unsigned long cover(unsigned long window);
    void uncover(unsigned long cover);

private:
    ::_XDisplay* display_ = nullptr;
};

// The windows down to five levels below the root of `display` (a window manager's frames and
// their clients included) whose WM_NAME or _NET_WM_NAME equals `title`, parents before their
// children: XProbe::findWindows on a connection of the caller's own (the benchmarks' window probe
// keeps one for its timing and for XTest).
std::vector<unsigned long> findWindowsTitled(::_XDisplay* display, const std::string& title);

// Pixels compared without alpha: the screen has none.
bool sameRgb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// How many pixels differ in R, G or B (for failure messages).
std::size_t countRgbDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace lumen::testing
