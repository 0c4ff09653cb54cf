/*
 * Holds the XSETTINGS selection through a never-mapped window on a private connection. The
 * constructor stores the list, claims the selection and then announces itself; later publish()
 * calls overwrite the same property. A zero window_ means failure and turns publish() into a
 * no-op.
 */
#include "xsettings_manager.hpp"

#include <bit>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lumen::testing {

XSettingsManager::XSettingsManager(const std::string& display, const std::vector<XSetting>& settings) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) return;
    const int screen = DefaultScreen(display_);
    const ::Window root = RootWindow(display_, screen);
    const Atom selection = XInternAtom(display_, ("_XSETTINGS_S" + std::to_string(screen)).c_str(), False);
    settingsAtom_ = XInternAtom(display_, "_XSETTINGS_SETTINGS", False);
    const ::Window window = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    // Set before publish(), which does nothing while window_ is 0.
    window_ = window;
    publish(settings);  // the list is there before any client learns of the daemon
    XSetSelectionOwner(display_, selection, window, CurrentTime);
    // XSetSelectionOwner does not report a refusal, so the owner is read back. On failure window_
    // returns to 0, which keeps the destructor from destroying the window twice.
    if (XGetSelectionOwner(display_, selection) != window) {
        XDestroyWindow(display_, window);
        window_ = 0;
        return;
    }
    XClientMessageEvent announce{};
    announce.type = ClientMessage;
    announce.window = root;
    announce.message_type = XInternAtom(display_, "MANAGER", False);
    announce.format = 32;
    announce.data.l[0] = CurrentTime;
    announce.data.l[1] = static_cast<long>(selection);
    announce.data.l[2] = static_cast<long>(window);
    XSendEvent(display_, root, False, StructureNotifyMask, reinterpret_cast<XEvent*>(&announce));
    XSync(display_, False);
}

XSettingsManager::~XSettingsManager() {
    if (display_ == nullptr) return;
    if (window_ != 0) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

void XSettingsManager::publish(const std::vector<XSetting>& settings) {
    if (window_ == 0) return;
    const std::vector<std::uint8_t> list = xsettingsList(settings, ++serial_, std::endian::native == std::endian::big);
    // Format 8 keeps the server from swapping bytes for a client of another byte order; the list's
    // first byte names its order instead.
    XChangeProperty(display_, window_, settingsAtom_, settingsAtom_, 8, PropModeReplace, list.data(),
                    static_cast<int>(list.size()));
    // Waits for the server, so other clients can read the new list once this returns.
    XSync(display_, False);
}

}  // namespace lumen::testing
