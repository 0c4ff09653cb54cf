// The few functions of libwayland-client that the window's own buffers need, taken from the copy
// SDL's Wayland back end has loaded. The window never loads the library itself: on X11 it stays
// out of the process, and a machine without it still starts the window.
//   if (std::unique_ptr<WaylandClient> wl = WaylandClient::loadedBySdl()) wl->flush(display);
#pragma once

#include <wayland-client-core.h>

#include <cstdint>
#include <memory>

namespace lumen::startup {

struct WaylandClient {
    // Null when SDL has not loaded the library (another back end) or it lacks one of them.
    static std::unique_ptr<WaylandClient> loadedBySdl();

    WaylandClient(const WaylandClient&) = delete;
    WaylandClient& operator=(const WaylandClient&) = delete;
    ~WaylandClient();

    wl_proxy* (*marshalFlags)(wl_proxy*, std::uint32_t opcode, const wl_interface*, std::uint32_t version,
                              std::uint32_t flags, ...) = nullptr;
    int (*addListener)(wl_proxy*, void (**)(void), void*) = nullptr;
    void (*destroyProxy)(wl_proxy*) = nullptr;
    std::uint32_t (*versionOf)(wl_proxy*) = nullptr;
    void* (*createWrapper)(void*) = nullptr;
    void (*destroyWrapper)(void*) = nullptr;
    void (*setQueue)(wl_proxy*, wl_event_queue*) = nullptr;
    wl_event_queue* (*createQueue)(wl_display*) = nullptr;
    void (*destroyQueue)(wl_event_queue*) = nullptr;
    int (*roundtripQueue)(wl_display*, wl_event_queue*) = nullptr;
    int (*dispatchQueuePending)(wl_display*, wl_event_queue*) = nullptr;
    int (*prepareReadQueue)(wl_display*, wl_event_queue*) = nullptr;
    int (*readEvents)(wl_display*) = nullptr;
    void (*cancelRead)(wl_display*) = nullptr;
    int (*flush)(wl_display*) = nullptr;
    int (*fdOf)(wl_display*) = nullptr;
    const wl_interface* registryInterface = nullptr;
    const wl_interface* shmInterface = nullptr;
    const wl_interface* shmPoolInterface = nullptr;
    const wl_interface* bufferInterface = nullptr;

private:
    WaylandClient() = default;
    void* library_ = nullptr;  // our reference, so the functions outlive SDL's unloading order
};

}  // namespace lumen::startup
