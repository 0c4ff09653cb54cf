// The frame on SDL's Wayland window through buffers of the window's own, in shared memory. SDL
// 3.2 has no window framebuffer on Wayland, so its software renderer falls through to OpenGL,
// which costs a start-up window more than all its drawing (Mesa's libraries, a GL context, a
// compositor round trip per frame). The window attaches plain wl_shm buffers to the surface SDL
// manages instead; SDL never attaches a buffer of its own to it. Drop this once an SDL release
// with a Wayland window framebuffer is ours.
//   if (auto buffers = WaylandBuffers::create(window, scale.frameScale())) ...  // before SDL_ShowWindow
#pragma once

#include "frame_presenter.hpp"
#include "wayland_client.hpp"

#include <lumen/startup/buffer_format.hpp>

#include <SDL3/SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct wl_buffer;
struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_surface;

namespace lumen::startup {

class WaylandBuffers final : public FramePresenter {
public:
    // For a window of SDL's Wayland back end, after SDL_CreateWindow and before the window is
    // first shown. Null when the buffers cannot be made (another back end, no wl_shm, no shared
    // memory for the pool): the window then takes SDL's renderer. Throws, having sent nothing,
    // when the process is out of file descriptors (see descriptor_shortage.hpp).
    static std::unique_ptr<WaylandBuffers> create(SDL_Window* window, std::uint32_t scale);

    ~WaylandBuffers() override;
    WaylandBuffers(const WaylandBuffers&) = delete;
    WaylandBuffers& operator=(const WaylandBuffers&) = delete;

    std::uint32_t scale() const noexcept override { return scale_; }
    void fit(std::uint32_t wanted) override;
    void present(const lumen::ui::Canvas& frame) override;
    void catchUp() override;

private:
    // Three: sway at times holds two at once, and with only two the newest frame would have to
    // wait for a pass of the loop.
    static constexpr std::size_t kBuffers = 3;

    struct Slot {
        wl_buffer* buffer = nullptr;
        std::uint8_t* pixels = nullptr;
        bool held = false;  // attached, or still read by the compositor: not to be written
    };

    WaylandBuffers(std::unique_ptr<WaylandClient> wl, SDL_Window* window, wl_display* display, wl_surface* surface,
                   bool viewport);
    bool bindSharedMemory();
    int allocate(std::uint32_t scale);
    void release();
    void readOwnEvents();
    Slot* freeSlot();
    void show(Slot& slot);
    bool hidden() const;

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                         std::uint32_t version);
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static void onRelease(void* data, wl_buffer*);

    std::unique_ptr<WaylandClient> wl_;
    SDL_Window* window_;
    wl_display* display_;
    wl_surface* surface_;
    bool viewport_;  // SDL's viewport maps any buffer onto the window's logical size
    wl_event_queue* queue_ = nullptr;
    wl_shm* shm_ = nullptr;
    std::array<Slot, kBuffers> slots_{};
    void* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    std::uint32_t scale_ = 0;
    Slot* shown_ = nullptr;           // the buffer last committed, while its pixels are the newest frame
    std::vector<std::uint8_t> kept_;  // a frame that found every buffer held, in the buffers' format
    bool broken_ = false;             // the connection failed: SDL's quit event follows
};

}  // namespace lumen::startup
