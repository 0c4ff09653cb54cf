// How a composed frame reaches the screen. Two ways exist: an SDL renderer and texture (X11, and
// wherever SDL's renderer was asked for), and the window's own shared-memory buffers on SDL's
// Wayland back end when software presentation was asked for (SDL 3.2 has no window framebuffer
// there, and its software renderer would fall through to OpenGL).
//   std::unique_ptr<FramePresenter> presenter = ...; presenter->fit(scale.frameScale());
//   presenter->present(composeFrame(regular, bold, message, ticks, presenter->scale()));
#pragma once

#include <lumen/ui/canvas.hpp>

#include <cstdint>

namespace lumen::startup {

class FramePresenter {
public:
    virtual ~FramePresenter() = default;

    // The scale of the frame present() takes; 0 before the first fit().
    virtual std::uint32_t scale() const noexcept = 0;

    // Room for the frame at `wanted` when the scale changed; may settle for a smaller scale.
    // Throws when not even the 1x frame can be presented.
    virtual void fit(std::uint32_t wanted) = 0;

    // `frame` (scale() times 640 x 190) to the screen, or kept for catchUp() when it cannot go yet.
    virtual void present(const lumen::ui::Canvas& frame) = 0;

    // Once per pass of the loop: a kept frame goes out as soon as it can. Never waits.
    virtual void catchUp() {}

    // Draws `frame` ahead, while the window is not yet mapped, so that presentStaged() after the
    // map only hands it to the display. False when this presenter draws nothing ahead: the frame
    // is then present()ed after the map as any other.
    virtual bool stage(const lumen::ui::Canvas&) { return false; }
    // The staged frame to the screen; only after a stage() that returned true, with no fit() since.
    // False, having shown nothing, when the staged frame no longer fits what the window has
    // become (mapped at another size): it must then be present()ed anew.
    virtual bool presentStaged() { return false; }
};

}  // namespace lumen::startup
