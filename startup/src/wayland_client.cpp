/*
 * Fills a table of function and interface pointers by looking each name up with dlsym in a library
 * already in the process. The table is handed out complete or not at all, so callers test the one
 * returned pointer and no member.
 */
#include "wayland_client.hpp"

#include <dlfcn.h>


namespace lumen::startup {

namespace {

// The cast takes its type from the member passed in and nothing checks it, so a member's
// declaration must match the library's symbol exactly.
template <typename Pointer>
bool take(void* library, const char* name, Pointer& to) {
    to = reinterpret_cast<Pointer>(dlsym(library, name));
    return to != nullptr;
}

}  // namespace

std::unique_ptr<WaylandClient> WaylandClient::loadedBySdl() {
    // RTLD_NOLOAD gives a handle only if the library is already resident, yet that handle still
    // counts as a reference to be closed.
    void* library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    // Plain new, since std::make_unique cannot reach the private constructor.
    std::unique_ptr<WaylandClient> wl(new WaylandClient);
    wl->library_ = library;  // closed by ~WaylandClient on every way out
    const bool complete =
        take(library, "wl_proxy_marshal_flags", wl->marshalFlags) && take(library, "wl_proxy_add_listener", wl->addListener) &&
        take(library, "wl_proxy_destroy", wl->destroyProxy) && take(library, "wl_proxy_get_version", wl->versionOf) &&
        take(library, "wl_proxy_create_wrapper", wl->createWrapper) &&
        take(library, "wl_proxy_wrapper_destroy", wl->destroyWrapper) && take(library, "wl_proxy_set_queue", wl->setQueue) &&
        take(library, "wl_display_create_queue", wl->createQueue) && take(library, "wl_event_queue_destroy", wl->destroyQueue) &&
        take(library, "wl_display_roundtrip_queue", wl->roundtripQueue) &&
        take(library, "wl_display_dispatch_queue_pending", wl->dispatchQueuePending) &&
        take(library, "wl_display_prepare_read_queue", wl->prepareReadQueue) &&
        take(library, "wl_display_read_events", wl->readEvents) && take(library, "wl_display_cancel_read", wl->cancelRead) &&
        take(library, "wl_display_flush", wl->flush) && take(library, "wl_display_get_fd", wl->fdOf) &&
        take(library, "wl_registry_interface", wl->registryInterface) && take(library, "wl_shm_interface", wl->shmInterface) &&
        take(library, "wl_shm_pool_interface", wl->shmPoolInterface) &&
        take(library, "wl_buffer_interface", wl->bufferInterface);
    if (!complete) return nullptr;
    return wl;
}

// If this drops the last reference, pointers copied out of the table dangle.
WaylandClient::~WaylandClient() {
    if (library_ != nullptr) dlclose(library_);
}

}  // namespace lumen::startup
