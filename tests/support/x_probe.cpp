/*
 * Watches and prods windows over an X connection of its own, as another client of the same server.
 * Windows are found by walking the tree from the root and comparing titles; the ids found then go
 * to the queries, to capture() and to the calls that send input or cover a window. A window may
 * vanish between two calls, so X errors are swallowed and show as an empty result, zero or false.
 * The same happens when the display could not be opened, since display_ is then null.
 */
#include "x_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <thread>

namespace lumen::testing {

namespace {

// Xlib's default handler prints the error and ends the process, so one window destroyed during a
// search would take the whole test program down. With this one the failing call just returns its
// failure value.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// One channel of a pixel, as capture() gives it: the top eight bits of the channel that `mask`
// selects, or its fewer bits at the top of the byte.
std::uint8_t channelByte(unsigned long pixel, unsigned long mask) {
    // Returns early because __builtin_ctzl is undefined for 0.
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    const int bits = __builtin_popcountl(mask);
    const unsigned long value = (pixel & mask) >> shift;
    // With a 5-bit mask 0xF800, full red is 31 and becomes 31 << 3 = 248, not 255; a 10-bit
    // channel of 1023 becomes 1023 >> 2 = 255. An expected picture for a shallow screen has to be
    // reduced the same way.
    return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value << (8 - bits));
}

// Tries the old WM_NAME first and the UTF-8 _NET_WM_NAME only when that is missing. Xlib's buffers
// are copied before they are freed, and a window with neither property gives an empty title.
std::string windowTitle(Display* d, Window w) {
    std::string title;
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
        title = name;
        XFree(name);
        return title;
    }
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // The length is in 32-bit units, so at most 4096 bytes of the title are read.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// A parent is listed before its descendants. The root has depth 0, and windows at depth 5 are
// still compared but not descended into, which leaves room for the frames a window manager puts
// around a client.
void search(Display* d, Window w, const std::string& title, int depth, std::vector<unsigned long>& found) {
    if (windowTitle(d, w) == title) found.push_back(w);
    if (depth > 4) return;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    // Fails when the window has gone since its parent was listed; the search goes on with its
    // siblings.
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) search(d, children[i], title, depth + 1, found);
    if (children) XFree(children);
}

}  // namespace

XProbe::XProbe(const std::string& display) {
    // The handler is process-wide, so it also covers other Xlib connections in the test program.
    XSetErrorHandler(ignoreXErrors);
    display_ = XOpenDisplay(display.c_str());
}

XProbe::~XProbe() {
    if (display_) XCloseDisplay(display_);
}

// Needs an open display, as DefaultRootWindow reads from it; XProbe::findWindows() checks that
// first.
std::vector<unsigned long> findWindowsTitled(Display* display, const std::string& title) {
    std::vector<unsigned long> found;
    search(display, DefaultRootWindow(display), title, 0, found);
    return found;
}

std::vector<unsigned long> XProbe::findWindows(const std::string& title) {
    if (!display_) return {};
    return findWindowsTitled(display_, title);
}

std::optional<unsigned long> XProbe::findWindow(const std::string& title) {
    const auto windows = findWindows(title);
    // Several windows can carry the title, so one that is on screen is preferred, and an unmapped
    // one is returned only when none is.
    for (auto w : windows)
        if (isViewable(w)) return w;
    if (windows.empty()) return std::nullopt;
    return windows.front();
}

// With `viewable` false this waits for a window that exists but is not shown; a visible one with
// the same title does not satisfy it.
std::optional<unsigned long> XProbe::waitForWindow(const std::string& title, std::chrono::milliseconds timeout,
                                                   bool viewable) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (auto w : findWindows(title))
            if (isViewable(w) == viewable) return w;
        // Checked after the look, so even a timeout of 0 looks once.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<XProbe::Size> XProbe::size(unsigned long window) {
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    return Size{attributes.width, attributes.height};
}

std::optional<XProbe::Point> XProbe::position(unsigned long window) {
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    Point corner;
    ::Window child = 0;
    // The x and y in the attributes are relative to the parent, which may be a window manager's
    // frame, so the corner is translated to root coordinates.
    if (!XTranslateCoordinates(display_, window, attributes.root, 0, 0, &corner.x, &corner.y, &child)) {
        return std::nullopt;
    }
    return corner;
}

XProbe::ChannelBits XProbe::channelBits(unsigned long window) {
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes) || attributes.visual == nullptr) return {};
    const Visual& visual = *attributes.visual;
    // Counts the bits set in each mask: 0xF800, 0x07E0 and 0x001F give 5, 6 and 5.
    return {__builtin_popcountl(visual.red_mask), __builtin_popcountl(visual.green_mask),
            __builtin_popcountl(visual.blue_mask)};
}

XProbe::SelectedEvents XProbe::selectedEvents(unsigned long window) {
    XWindowAttributes attributes{};
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes)) return {};
    const long motion = PointerMotionMask | ButtonMotionMask | Button1MotionMask | Button2MotionMask |
                        Button3MotionMask | Button4MotionMask | Button5MotionMask;
    // all_event_masks joins the selections of all clients, which is how this connection can see
    // what the window's own program asked for. One motion mask of the seven is enough.
    return {(attributes.all_event_masks & ExposureMask) != 0, (attributes.all_event_masks & motion) != 0};
}

bool XProbe::isViewable(unsigned long window) {
    XWindowAttributes attributes;
    if (!display_ || !XGetWindowAttributes(display_, window, &attributes)) return false;
    // IsViewable requires the ancestors to be mapped too; a mapped window inside an unmapped
    // parent does not count.
    return attributes.map_state == IsViewable;
}

bool XProbe::anyViewable(const std::string& title) {
    for (auto w : findWindows(title))
        if (isViewable(w)) return true;
    return false;
}

// True at once when no window has the title, so a window that was destroyed counts as hidden.
bool XProbe::waitHidden(const std::string& title, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!anyViewable(title)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::uint8_t> XProbe::capture(unsigned long window, int width, int height) {
    std::vector<std::uint8_t> rgba;
    if (!display_) return rgba;
    // The server refuses a rectangle that reaches outside the window or a window that is not
    // viewable. The image is then null and the caller gets an empty vector, never a partial
    // picture.
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return rgba;
    rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            // Rows are packed without padding: at width 640 the pixel (2, 1) starts at byte (640 +
            // 2) * 4 = 2568.
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)) * 4];
            out[0] = channelByte(p, image->red_mask);
            out[1] = channelByte(p, image->green_mask);
            out[2] = channelByte(p, image->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return rgba;
}

// Sends the message a window manager sends for its close button. It is a request: the program
// decides what to do, and this does not wait for it.
void XProbe::requestClose(unsigned long window) {
    if (!display_) return;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

void XProbe::focus(std::optional<unsigned long> window) {
    if (!display_) return;
    // Without a window the focus goes to None, and key presses are dropped until it is set again.
    XSetInputFocus(display_, window ? *window : None, RevertToNone, CurrentTime);
    // Waits until the server has handled the request, so the focus has been dealt with when the
    // test goes on.
    XSync(display_, False);
}

unsigned long XProbe::cover(unsigned long window) {
    if (!display_) return 0;
    XWindowAttributes attributes;
    Window child;
    int x = 0;
    int y = 0;
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) {
        return 0;
    }
    XSetWindowAttributes settings;
    // Keeps a window manager from moving or framing the cover, which must lie exactly over the
    // window.
    settings.override_redirect = True;
    settings.background_pixel = WhitePixel(display_, DefaultScreen(display_));
    const Window cover = XCreateWindow(display_, DefaultRootWindow(display_), x, y,
                                       static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                                       0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect | CWBackPixel, &settings);
    XMapRaised(display_, cover);
    XSync(display_, False);
    return cover;
}

void XProbe::uncover(unsigned long cover) {
    // Accepts the 0 that cover() returns on failure, so a test can pass its result on unchecked.
    if (!display_ || cover == 0) return;
    XDestroyWindow(display_, cover);
    XSync(display_, False);
}

bool sameRgb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    return a.size() == b.size() && countRgbDifferences(a, b) == 0;
}

std::size_t countRgbDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    // Buffers of different sizes cannot be matched pixel by pixel, so every pixel of the larger
    // one counts as different.
    if (a.size() != b.size()) return a.size() > b.size() ? a.size() / 4 : b.size() / 4;
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 3 < a.size(); i += 4) {
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) ++differing;
    }
    return differing;
}

}  // namespace lumen::testing
