#include "wayland_buffers.hpp"

#include "descriptor_shortage.hpp"

#include <lumen/startup/frame.hpp>

#include <wayland-client-protocol.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace lumen::startup {

namespace {

// For the window tests only: "missing" acts as if the compositor had no wl_shm (weston, sway and
// mutter always have it).
bool sharedMemoryHiddenForTests() {
    const char* value = std::getenv("LUMEN_STARTUP_TEST_WL_SHM");
    return value != nullptr && std::strcmp(value, "missing") == 0;
}

wl_proxy* proxy(void* object) { return static_cast<wl_proxy*>(object); }

}  // namespace

std::unique_ptr<WaylandBuffers> WaylandBuffers::create(SDL_Window* window, std::uint32_t scale) {
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto* display = static_cast<wl_display*>(
        SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_WAYLAND_DISPLAY_POINTER, nullptr));
    auto* surface = static_cast<wl_surface*>(
        SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_WAYLAND_SURFACE_POINTER, nullptr));
    const bool viewport = SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_WAYLAND_VIEWPORT_POINTER, nullptr) != nullptr;
    if (display == nullptr || surface == nullptr) return nullptr;
    std::unique_ptr<WaylandClient> wl = WaylandClient::loadedBySdl();
    if (wl == nullptr) return nullptr;
    std::unique_ptr<WaylandBuffers> buffers(new WaylandBuffers(std::move(wl), window, display, surface, viewport));
    if (sharedMemoryHiddenForTests() || !buffers->bindSharedMemory()) return nullptr;
    for (std::uint32_t s = scale; s >= 1; --s) {
        const int error = buffers->allocate(s);
        if (error == 0) return buffers;
        // Out of descriptors, SDL's renderer could do no better: it needs more of them than these
        // buffers (Mesa's software path alone makes a pool of its own, and crashes in its first
        // swap when it cannot).
        if (const std::string shortage = descriptorShortage(error); !shortage.empty()) {
            throw std::runtime_error("Cannot share the window's frames with the compositor: " + shortage);
        }
    }
    return nullptr;
}

WaylandBuffers::WaylandBuffers(std::unique_ptr<WaylandClient> wl, SDL_Window* window, wl_display* display,
                               wl_surface* surface, bool viewport)
    : wl_(std::move(wl)), window_(window), display_(display), surface_(surface), viewport_(viewport) {}

WaylandBuffers::~WaylandBuffers() {
    release();
    if (shm_ != nullptr) wl_->destroyProxy(proxy(shm_));  // wl_shm version 1 has no destroy request
    if (queue_ != nullptr) {
        wl_->flush(display_);
        wl_->destroyQueue(queue_);
    }
}

// The registry and wl_shm on a queue of our own, so that neither SDL's dispatching nor ours
// takes the other's events. One round trip: the globals (ARGB8888 needs no asking).
bool WaylandBuffers::bindSharedMemory() {
    queue_ = wl_->createQueue(display_);
    if (queue_ == nullptr) return false;
    void* wrapper = wl_->createWrapper(display_);
    if (wrapper == nullptr) return false;
    wl_->setQueue(proxy(wrapper), queue_);
    wl_proxy* registry = wl_->marshalFlags(proxy(wrapper), WL_DISPLAY_GET_REGISTRY, wl_->registryInterface,
                                           wl_->versionOf(proxy(wrapper)), 0, nullptr);
    wl_->destroyWrapper(wrapper);
    if (registry == nullptr) return false;
    static const wl_registry_listener registryListener{onGlobal, onGlobalRemove};
    wl_->addListener(registry, reinterpret_cast<void (**)(void)>(const_cast<wl_registry_listener*>(&registryListener)),
                     this);
    const bool found = wl_->roundtripQueue(display_, queue_) >= 0 && shm_ != nullptr;
    wl_->destroyProxy(registry);  // nothing else is bound; later globals need no answer
    return found;
}

void WaylandBuffers::onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                              std::uint32_t) {
    auto* self = static_cast<WaylandBuffers*>(data);
    if (self->shm_ != nullptr || std::strcmp(interface, "wl_shm") != 0) return;
    const WaylandClient& wl = *self->wl_;
    // Version 1 has everything used here (the pool, buffers, the formats).
    wl_proxy* shm = wl.marshalFlags(proxy(registry), WL_REGISTRY_BIND, wl.shmInterface, 1, 0, name,
                                    wl.shmInterface->name, 1U, nullptr);
    if (shm == nullptr) return;
    // Its format events go unheard: without a listener libwayland drops them.
    self->shm_ = reinterpret_cast<wl_shm*>(shm);
}

void WaylandBuffers::onRelease(void* data, wl_buffer*) { static_cast<Slot*>(data)->held = false; }

// Three buffers for the frame at `scale` in one pool of a memfd; the old ones (if any) are
// destroyed first. The compositor keeps its own mapping of a buffer it still shows, and the old
// memory is never written again, so what is on screen stays until the next frame replaces it.
// 0, or the errno of what failed (the buffers there were then stay).
int WaylandBuffers::allocate(std::uint32_t scale) {
    const std::size_t width = kFrameWidth * scale;
    const std::size_t height = kFrameHeight * scale;
    const std::size_t stride = width * 4;
    const std::size_t size = stride * height;
    const std::size_t poolSize = size * kBuffers;
    if (poolSize > static_cast<std::size_t>(INT32_MAX)) return EOVERFLOW;
    const int fd = memfd_create("lumen-startup-frames", MFD_CLOEXEC);
    if (fd < 0) return errno;
    void* mapping = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(poolSize)) == 0) {
        mapping = mmap(nullptr, poolSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    // libwayland sends the pool's descriptor as a copy it makes while marshalling the request. At
    // the descriptor limit that copy fails, and libwayland then ends the whole connection (an
    // older one aborts the process): SDL's connection too, so nothing could be shown any more.
    // The same copy made here first, with nothing opened in between, tells beforehand.
    const int copy = mapping == MAP_FAILED ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        const int error = errno;
        if (mapping != MAP_FAILED) munmap(mapping, poolSize);
        close(fd);
        return error;
    }
    close(copy);
    release();
    wl_proxy* pool = wl_->marshalFlags(proxy(shm_), WL_SHM_CREATE_POOL, wl_->shmPoolInterface,
                                       wl_->versionOf(proxy(shm_)), 0, nullptr, fd, static_cast<std::int32_t>(poolSize));
    close(fd);  // the request carries a copy
    if (pool == nullptr) {
        munmap(mapping, poolSize);
        return EPROTO;
    }
    mapping_ = mapping;
    mappingSize_ = poolSize;
    static const wl_buffer_listener bufferListener{onRelease};
    for (std::size_t i = 0; i < kBuffers; ++i) {
        Slot& slot = slots_[i];
        slot.pixels = static_cast<std::uint8_t*>(mapping) + i * size;
        slot.held = false;
        slot.buffer = reinterpret_cast<wl_buffer*>(wl_->marshalFlags(
            pool, WL_SHM_POOL_CREATE_BUFFER, wl_->bufferInterface, wl_->versionOf(pool), 0, nullptr,
            static_cast<std::int32_t>(i * size), static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
            static_cast<std::int32_t>(stride), kBufferFormat));
        if (slot.buffer != nullptr) {
            wl_->addListener(proxy(slot.buffer),
                             reinterpret_cast<void (**)(void)>(const_cast<wl_buffer_listener*>(&bufferListener)), &slot);
        }
    }
    // The buffers keep the memory; the pool itself is not needed again.
    wl_->marshalFlags(pool, WL_SHM_POOL_DESTROY, nullptr, wl_->versionOf(pool), WL_MARSHAL_FLAG_DESTROY);
    scale_ = scale;
    kept_.clear();
    return 0;
}

void WaylandBuffers::release() {
    for (Slot& slot : slots_) {
        if (slot.buffer != nullptr) {
            wl_->marshalFlags(proxy(slot.buffer), WL_BUFFER_DESTROY, nullptr, wl_->versionOf(proxy(slot.buffer)),
                              WL_MARSHAL_FLAG_DESTROY);
        }
        slot = Slot{};
    }
    shown_ = nullptr;
    if (mapping_ != nullptr) munmap(mapping_, mappingSize_);
    mapping_ = nullptr;
    mappingSize_ = 0;
}

void WaylandBuffers::fit(std::uint32_t wanted) {
    if (wanted == scale_) return;
    for (std::uint32_t s = wanted; s >= 1 && s != scale_; --s) {
        if (allocate(s) == 0) return;
    }
    // Not even a smaller pool could be had: the buffers there are stay, and the compositor
    // enlarges them (the window keeps its logical size).
}

// Events for our queue that SDL's dispatching has read from the socket, and whatever more is
// there, without ever waiting: buffer releases.
void WaylandBuffers::readOwnEvents() {
    while (wl_->prepareReadQueue(display_, queue_) != 0) {
        if (wl_->dispatchQueuePending(display_, queue_) < 0) {
            broken_ = true;
            return;
        }
    }
    wl_->flush(display_);
    pollfd ready{wl_->fdOf(display_), POLLIN, 0};
    if (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
        if (wl_->readEvents(display_) < 0) {
            broken_ = true;
            return;
        }
    } else {
        wl_->cancelRead(display_);
    }
    if (wl_->dispatchQueuePending(display_, queue_) < 0) broken_ = true;
}

WaylandBuffers::Slot* WaylandBuffers::freeSlot() {
    for (Slot& slot : slots_) {
        if (slot.buffer != nullptr && !slot.held) return &slot;
    }
    return nullptr;
}

// While SDL has the window hidden, its surface has no role (SDL destroyed it): a buffer committed
// then would be a protocol error. SDL shows it again with an exposure event, and the loop then
// draws the frame anew.
bool WaylandBuffers::hidden() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_HIDDEN) != 0; }

void WaylandBuffers::show(Slot& slot) {
    auto* surface = proxy(surface_);
    const std::uint32_t version = wl_->versionOf(surface);
    const auto width = static_cast<std::int32_t>(kFrameWidth * scale_);
    const auto height = static_cast<std::int32_t>(kFrameHeight * scale_);
    wl_->marshalFlags(surface, WL_SURFACE_ATTACH, nullptr, version, 0, slot.buffer, 0, 0);
    // Without SDL's viewport the buffer's scale says how large the window is: 640 x 190 logical
    // pixels at whatever scale the frame was drawn.
    if (!viewport_ && version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) {
        wl_->marshalFlags(surface, WL_SURFACE_SET_BUFFER_SCALE, nullptr, version, 0, static_cast<std::int32_t>(scale_));
    }
    if (version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_->marshalFlags(surface, WL_SURFACE_DAMAGE_BUFFER, nullptr, version, 0, 0, 0, width, height);
    } else {
        wl_->marshalFlags(surface, WL_SURFACE_DAMAGE, nullptr, version, 0, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_->marshalFlags(surface, WL_SURFACE_COMMIT, nullptr, version, 0);
    slot.held = true;
    shown_ = &slot;
    wl_->flush(display_);
}

void WaylandBuffers::present(const lumen::ui::Canvas& frame) {
    kept_.clear();
    if (broken_ || hidden() || frame.width() != kFrameWidth * scale_) return;
    readOwnEvents();
    if (broken_) return;
    // The same picture again (the window was exposed, or shown anew): the buffer that holds it is
    // committed once more, so that no other buffer's memory is touched for it.
    if (shown_ != nullptr && sameFrame(shown_->pixels, frame.pixels())) {
        show(*shown_);
        return;
    }
    if (Slot* slot = freeSlot()) {
        copyFrame(frame.pixels(), slot->pixels);
        show(*slot);
        return;
    }
    // Every buffer is still held: the newest frame waits for the next pass that finds one free.
    kept_.resize(frame.pixels().size());
    copyFrame(frame.pixels(), kept_.data());
}

void WaylandBuffers::catchUp() {
    if (kept_.empty() || broken_) return;
    if (hidden()) {
        kept_.clear();
        return;
    }
    readOwnEvents();
    Slot* slot = broken_ ? nullptr : freeSlot();
    if (slot == nullptr) return;
    std::memcpy(slot->pixels, kept_.data(), kept_.size());
    kept_.clear();
    show(*slot);
}

}  // namespace lumen::startup
