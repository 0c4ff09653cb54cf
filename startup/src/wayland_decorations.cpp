#include "wayland_decorations.hpp"

#include "wayland_client.hpp"

#include <wayland-client-protocol.h>

#include <cstring>
#include <memory>
#include <optional>

namespace lumen::startup {

namespace {

wl_proxy* proxy(void* object) { return static_cast<wl_proxy*>(object); }

void onGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) *static_cast<bool*>(data) = true;
}

void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

// Whether the compositor offers server-side decorations, from the registry's globals read on a
// queue of our own (SDL's dispatching never sees these events). Nothing when it cannot be asked.
std::optional<bool> offersDecorations(const WaylandClient& wl, wl_display* display) {
    wl_event_queue* queue = wl.createQueue(display);
    if (queue == nullptr) return std::nullopt;
    std::optional<bool> answer;
    if (void* wrapper = wl.createWrapper(display)) {
        wl.setQueue(proxy(wrapper), queue);
        wl_proxy* registry = wl.marshalFlags(proxy(wrapper), WL_DISPLAY_GET_REGISTRY, wl.registryInterface,
                                             wl.versionOf(proxy(wrapper)), 0, nullptr);
        wl.destroyWrapper(wrapper);
        if (registry != nullptr) {
            bool offered = false;
            static const wl_registry_listener listener{onGlobal, onGlobalRemove};
            wl.addListener(registry, reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener*>(&listener)),
                           &offered);
            if (wl.roundtripQueue(display, queue) >= 0) answer = offered;
            wl.destroyProxy(registry);  // binds nothing, so later globals need no answer
        }
    }
    wl.destroyQueue(queue);
    return answer;
}

}  // namespace

bool waylandWindowUndecorated(SDL_Window* window) {
    auto* display = static_cast<wl_display*>(
        SDL_GetPointerProperty(SDL_GetWindowProperties(window), SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
    // SDL loads libdecor's library on every Wayland start, used or not; what decides whether it
    // draws is this hint, which SDL reads the same way when the compositor offers no decorations.
    if (display == nullptr || SDL_GetHintBoolean(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, true)) return false;
    const std::unique_ptr<WaylandClient> wl = WaylandClient::loadedBySdl();
    if (wl == nullptr) return false;
    const std::optional<bool> offered = offersDecorations(*wl, display);
    return offered.has_value() && !*offered;
}

}  // namespace lumen::startup
