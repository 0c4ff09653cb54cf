#include "x11_scale_watch.hpp"

#include <lumen/startup/scale_declaration.hpp>
#include <lumen/startup/x_resources.hpp>
#include <lumen/startup/xsettings.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>

namespace lumen::startup {

namespace {

// Properties are read whole up to this many 32-bit units (4 MiB); a longer one is read in part,
// which leaves a settings list malformed and so ignored.
constexpr long kLongestProperty = 1L << 20;

template <typename Pointer>
bool take(void* library, const char* name, Pointer& to) {
    to = reinterpret_cast<Pointer>(dlsym(library, name));
    return to != nullptr;
}

int ignoreError(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

// The Xlib functions used, from the copy SDL's X11 back end loaded (the executable does not link
// libX11), and what is watched on the server.
struct X11ScaleWatch::Server {
    void* library = nullptr;
    Display* display = nullptr;
    ::Window root = None;
    Atom settingsSelection = None;  // _XSETTINGS_S<screen>: its owner is the settings daemon
    Atom settingsProperty = None;   // _XSETTINGS_SETTINGS, the daemon's list, on its window
    Atom manager = None;            // MANAGER: a new daemon says so to every client
    Atom workArea = None;           // _NET_WORKAREA
    ::Window daemon = None;         // the settings daemon's window when last read
    bool changed = false;

    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    ::Window (*selectionOwner)(Display*, Atom) = nullptr;
    int (*getProperty)(Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                       unsigned long*, unsigned char**) = nullptr;
    int (*freeData)(void*) = nullptr;
    int (*selectInput)(Display*, ::Window, long) = nullptr;
    Status (*getAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    int (*sync)(Display*, Bool) = nullptr;

    ~Server() {
        if (library != nullptr) dlclose(library);
    }

    bool load() {
        library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return library != nullptr && take(library, "XInternAtom", internAtom) &&
               take(library, "XGetSelectionOwner", selectionOwner) && take(library, "XGetWindowProperty", getProperty) &&
               take(library, "XFree", freeData) && take(library, "XSelectInput", selectInput) &&
               take(library, "XGetWindowAttributes", getAttributes) &&
               take(library, "XSetErrorHandler", setErrorHandler) && take(library, "XSync", sync);
    }

    // Runs `requests` with the server's errors ignored: the settings daemon's window may be
    // destroyed at any moment, and Xlib's default answer to an error about it ends the process.
    // Errors of requests made before are delivered first, to whoever handled them before.
    template <typename Requests>
    void ignoringErrors(Requests requests) {
        sync(display, False);
        const XErrorHandler previous = setErrorHandler(ignoreError);
        requests();
        sync(display, False);
        setErrorHandler(previous);
    }

    // Adds `mask` to the events this connection asks of `window`, keeping what SDL asked for.
    void addEvents(::Window window, long mask) {
        ignoringErrors([&] {
            XWindowAttributes attributes{};
            if (getAttributes(display, window, &attributes) != 0 && (attributes.your_event_mask & mask) != mask) {
                selectInput(display, window, attributes.your_event_mask | mask);
            }
        });
    }

    // The property's bytes (8-bit format and of type `type`), or nothing; nothing too when it
    // is longer than `longest` 32-bit units and `whole` is asked for.
    template <typename Use>
    void withProperty(::Window window, Atom property, Atom type, Use use, long longest = kLongestProperty,
                      bool whole = false) {
        Atom actualType = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long left = 0;
        unsigned char* data = nullptr;
        const int status =
            getProperty(display, window, property, 0, longest, False, type, &actualType, &format, &items, &left, &data);
        if (status == Success && data != nullptr && actualType == type && format == 8 && (!whole || left == 0)) {
            use(std::span<const std::uint8_t>(data, items));
        }
        if (data != nullptr) freeData(data);
    }

    // Read from the property's text here rather than through Xlib's resource manager, which
    // opens any file an "#include" line there names, on the frame loop's thread: any client can
    // name a FIFO that blocks it. The property itself, not the copy Xlib took when the connection
    // opened, which never changes; a text longer than a desktop's is not read.
    std::optional<std::string> xftDpiResource() {
        std::optional<std::string> found;
        constexpr long kLongestText = static_cast<long>(kLongestResourceText / 4);
        withProperty(
            root, XA_RESOURCE_MANAGER, XA_STRING,
            [&](std::span<const std::uint8_t> bytes) {
                const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                found = resourceValue(text, "Xft.dpi", "String");
            },
            kLongestText, true);
        return found;
    }

    void readSettings(ScaleDeclarations& declarations) {
        daemon = selectionOwner(display, settingsSelection);
        if (daemon == None) return;
        ignoringErrors([&] {
            XWindowAttributes attributes{};
            if (getAttributes(display, daemon, &attributes) == 0) return;
            selectInput(display, daemon, attributes.your_event_mask | PropertyChangeMask | StructureNotifyMask);
            withProperty(daemon, settingsProperty, settingsProperty, [&](std::span<const std::uint8_t> bytes) {
                declarations.windowScalingFactor = xsettingsInteger(bytes, "Gdk/WindowScalingFactor");
                declarations.xftDpiSetting = xsettingsInteger(bytes, "Xft/DPI");
            });
        });
    }

    bool isChange(const XEvent& event) const {
        switch (event.type) {
            case PropertyNotify:
                if (event.xproperty.window == root) {
                    return event.xproperty.atom == XA_RESOURCE_MANAGER || event.xproperty.atom == workArea;
                }
                return event.xproperty.window == daemon && event.xproperty.atom == settingsProperty;
            case DestroyNotify:
                return event.xdestroywindow.window == daemon;
            case ClientMessage:
                return event.xclient.window == root && event.xclient.message_type == manager &&
                       event.xclient.format == 32 && static_cast<Atom>(event.xclient.data.l[1]) == settingsSelection;
            default:
                return false;
        }
    }
};

bool SDLCALL X11ScaleWatch::noteChange(void* server, XEvent* event) {
    auto* watched = static_cast<Server*>(server);
    if (watched->isChange(*event)) watched->changed = true;
    return true;  // SDL handles every event as it would without us
}

X11ScaleWatch::X11ScaleWatch(SDL_Window* window) {
    auto server = std::make_unique<Server>();
    server->display = static_cast<Display*>(
        SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    if (server->display == nullptr || !server->load()) return;
    server->root = DefaultRootWindow(server->display);
    const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(server->display));
    server->settingsSelection = server->internAtom(server->display, selection.c_str(), False);
    server->settingsProperty = server->internAtom(server->display, "_XSETTINGS_SETTINGS", False);
    server->manager = server->internAtom(server->display, "MANAGER", False);
    server->workArea = server->internAtom(server->display, "_NET_WORKAREA", False);
    server_ = std::move(server);
    SDL_SetX11EventHook(noteChange, server_.get());
}

void X11ScaleWatch::watch() {
    if (server_ == nullptr) return;
    // Property changes of the root window (resources, work area), and the structure events that
    // carry a new settings daemon's announcement.
    server_->addEvents(server_->root, PropertyChangeMask | StructureNotifyMask);
    server_->changed = true;  // whatever changed before the events were asked for
}

X11ScaleWatch::~X11ScaleWatch() {
    if (server_ != nullptr) SDL_SetX11EventHook(nullptr, nullptr);
}

double X11ScaleWatch::read() {
    ScaleDeclarations declarations;
    // A hint falls back on the environment variable of its name.
    if (const char* factor = SDL_GetHint(SDL_HINT_VIDEO_X11_SCALING_FACTOR)) declarations.scalingFactorVariable = factor;
    declarations.gdkScaleVariable = environmentValue("GDK_SCALE");
    if (server_ != nullptr) {
        declarations.xftDpiResource = server_->xftDpiResource();
        server_->readSettings(declarations);
        server_->changed = false;
    }
    return declaredScale(declarations);
}

bool X11ScaleWatch::takeChange() noexcept {
    if (server_ == nullptr || !server_->changed) return false;
    server_->changed = false;
    return true;
}

}  // namespace lumen::startup
