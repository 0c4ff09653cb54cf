// Which of SDL's drivers the window lets SDL choose from, decided from the environment alone: the
// video back ends worth probing (is a Wayland display possible at all?), and whether the window
// presents its frames in software itself.
//
// Whether a Wayland display can exist for this process: a Wayland
// client finds its compositor through WAYLAND_SOCKET (an inherited descriptor), an absolute
// WAYLAND_DISPLAY, or a WAYLAND_DISPLAY name (default "wayland-0") inside XDG_RUNTIME_DIR; with
// none of these there is nothing to connect to.
//   waylandDisplayCanExist(getenv("WAYLAND_SOCKET"), getenv("XDG_RUNTIME_DIR"), getenv("WAYLAND_DISPLAY"))
#pragma once

namespace lumen::startup {

// Null pointers stand for unset variables.
constexpr bool waylandDisplayCanExist(const char* waylandSocket, const char* runtimeDir,
                                      const char* waylandDisplay) noexcept {
    if (waylandSocket != nullptr) return true;
    if (runtimeDir != nullptr && runtimeDir[0] != '\0') return true;
    return waylandDisplay != nullptr && waylandDisplay[0] == '/';
}

}  // namespace lumen::startup

namespace lumen::startup {

// Whether SDL_RENDER_DRIVER (null when unset) puts SDL's software renderer first, as the launcher
// kit does: the window is then to present its frame in software on every back end. SDL reads the
// value as a list split at commas and compares each name without regard to case; an empty value
// is SDL's own default.
constexpr bool softwarePresentationAsked(const char* renderDrivers) noexcept {
    if (renderDrivers == nullptr) return false;
    constexpr const char* kSoftware = "software";
    for (int i = 0; kSoftware[i] != '\0'; ++i) {
        char c = renderDrivers[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSoftware[i]) return false;
    }
    return renderDrivers[8] == '\0' || renderDrivers[8] == ',';
}

}  // namespace lumen::startup
