#include "sdl_setup.hpp"

#include "descriptor_shortage.hpp"
#include "startup_error.hpp"

#include <lumen/startup/driver_choice.hpp>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/uio.h>
#include <unistd.h>

struct wl_display;  // Wayland's, only ever passed by pointer

namespace lumen::startup {

namespace {

// Back ends that SDL takes only when they are named alone (headless and test drivers): listing
// them would change nothing but the length of SDL's "... not available" message.
bool onlyOnRequest(const char* name) {
    return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 || std::strcmp(name, "evdev") == 0;
}

void dropLogLine(void*, int, SDL_LogPriority, const char*) {}

// libwayland's own lines (a failed request, a protocol error) would come before the window's one
// line; what they report reaches that line through the display's error (displayError).
void dropWaylandLine(const char*, va_list) {}

// A symbol of a library that SDL has already loaded for its back end; null when it has not (the
// other back end is in use, or SDL was built another way). Never loads anything itself.
void* loadedSymbol(const char* library, const char* symbol) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    void* found = dlsym(handle, symbol);
    dlclose(handle);  // only drops the reference taken above; SDL's own keeps it loaded
    return found;
}

// Xlib calls this from inside whatever call met the broken connection, and exits if it returns.
// Nothing here may touch the heap or Xlib: the line in one write, then out.
int x11ConnectionLost(_XDisplay*) {
    // writev only reads the buffers; iovec has no const.
    const iovec line[] = {{const_cast<char*>(kErrorPrefix), sizeof kErrorPrefix - 1},
                          {const_cast<char*>(kDisplayLost), sizeof kDisplayLost - 1},
                          {const_cast<char*>("\n"), 1}};
    [[maybe_unused]] const ssize_t written = writev(STDERR_FILENO, line, 3);
    _exit(EXIT_FAILURE);
}

}  // namespace

void chooseVideoDrivers() {
    if (SDL_GetHint(SDL_HINT_VIDEO_DRIVER) != nullptr) return;  // the user's choice (SDL_VIDEO_DRIVER)
    if (waylandDisplayCanExist(std::getenv("WAYLAND_SOCKET"), std::getenv("XDG_RUNTIME_DIR"),
                               std::getenv("WAYLAND_DISPLAY"))) {
        return;
    }
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (name == nullptr || std::strcmp(name, "wayland") == 0 || onlyOnRequest(name)) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, drivers.c_str());
}

void skipUnusedX11Input() {
    // Only an input method reads it (xkbcommon's on Wayland; Xlib's on X11 only when the user
    // turns SDL's back on, below), and nothing in the window takes text. A value already there
    // (the user's) is not replaced. Not /dev/null, which Xlib takes but xkbcommon refuses with an
    // error line of its own on every Wayland desktop with a keyboard. Without the file (its
    // directory unreadable) the locale's table is parsed, which only costs time.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path compose = exe.parent_path() / "resources" / "Compose";
    if (!error && access(compose.c_str(), R_OK) == 0) setenv("XCOMPOSEFILE", compose.c_str(), 0);
    // SDL's own switches (read as hints, so an environment variable of the same name still wins).
    SDL_SetHint("SDL_VIDEO_X11_XINPUT2", "0");
    // No X input method: opening one parses the Compose table and sets up an input context for
    // each window, and only text input uses them.
    SDL_SetHint("SDL_VIDEO_X11_INPUT_METHOD", "0");
}

void leaveDecorationsToTheCompositor() { SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0"); }

void stopPointerMotion(SDL_Window* window) {
    using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
    using SelectInput = int (*)(Display*, Window, long);
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto* display = static_cast<Display*>(
        SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    const auto xwindow = static_cast<Window>(SDL_GetNumberProperty(properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (display == nullptr || xwindow == 0) return;
    auto* getAttributes = reinterpret_cast<GetAttributes>(loadedSymbol("libX11.so.6", "XGetWindowAttributes"));
    auto* selectInput = reinterpret_cast<SelectInput>(loadedSymbol("libX11.so.6", "XSelectInput"));
    XWindowAttributes attributes{};
    if (getAttributes == nullptr || selectInput == nullptr || getAttributes(display, xwindow, &attributes) == 0) return;
    const long motion = PointerMotionMask | ButtonMotionMask | Button1MotionMask | Button2MotionMask |
                        Button3MotionMask | Button4MotionMask | Button5MotionMask;
    if ((attributes.your_event_mask & motion) != 0) selectInput(display, xwindow, attributes.your_event_mask & ~motion);
}

void ignoreUnreadInput() {
    for (const SDL_EventType type : {SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_WHEEL, SDL_EVENT_FINGER_MOTION,
                                     SDL_EVENT_PEN_MOTION, SDL_EVENT_PEN_AXIS}) {
        SDL_SetEventEnabled(type, false);
    }
}

void quietenSdlLog() {
    if (std::getenv("SDL_LOGGING") == nullptr) SDL_SetLogOutputFunction(dropLogLine, nullptr);
}

bool onX11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

bool onWayland() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

void endOnLostX11Connection() {
    using Handler = int (*)(_XDisplay*);
    using SetHandler = Handler (*)(Handler);
    if (!onX11()) return;
    if (auto* set = reinterpret_cast<SetHandler>(loadedSymbol("libX11.so.6", "XSetIOErrorHandler"))) {
        set(x11ConnectionLost);
    }
}

void quietenWaylandLog() {
    using SetHandler = void (*)(void (*)(const char*, va_list));
    if (std::getenv("SDL_LOGGING") != nullptr) return;
    if (auto* set = reinterpret_cast<SetHandler>(loadedSymbol("libwayland-client.so.0", "wl_log_set_handler_client"))) {
        set(dropWaylandLine);
    }
}

int displayError(SDL_Window* window) {
    using GetError = int (*)(wl_display*);
    void* display = SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER,
                                           nullptr);
    if (display == nullptr) return 0;
    auto* getError = reinterpret_cast<GetError>(loadedSymbol("libwayland-client.so.0", "wl_display_get_error"));
    return getError != nullptr ? getError(static_cast<wl_display*>(display)) : 0;
}

std::string displayLostMessage(int error) {
    const std::string shortage = descriptorShortage(error);
    return shortage.empty() ? std::string(kDisplayLost) : std::string(kDisplayLost) + ": " + shortage;
}

}  // namespace lumen::startup
