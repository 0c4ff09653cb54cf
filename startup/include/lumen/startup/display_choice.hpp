// Whether a Wayland display can exist for this process, from the environment alone. A Wayland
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
