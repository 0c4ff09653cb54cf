// The first frame as the X window's background while the window is first mapped. The X server
// paints a window's background the moment it maps it, so the frame is on screen at the map
// itself: before SDL's own work after XMapRaised (the wait for MapNotify, its syncs, the focus,
// keymap and pointer queries) and before the first present. Once a frame has been presented the
// usual way the window has no background again, as SDL made it, so that a later exposure never
// shows this frame in place of a newer one.
//   X11FirstFrame first(window, frame);  SDL_ShowWindow(window);  /* present */  first.release();
#pragma once

#include <lumen/ui/canvas.hpp>

#include <SDL3/SDL.h>

#include <memory>

namespace lumen::startup {

class X11FirstFrame {
public:
    // Makes `frame` the background of SDL's X11 window when the window is exactly the frame's
    // size in pixels and its visual (true or direct colour) has 8-bit red, green and blue channels
    // in the usual places; otherwise (another back end, a fractional scale, an unusual visual)
    // does nothing. A server that refuses the pixmap (short of memory) leaves the window without
    // a background, as before. Waits for no reply. `frame` is changed while it is sent and is as
    // it was on return.
    X11FirstFrame(SDL_Window* window, lumen::ui::Canvas& frame);
    ~X11FirstFrame();  // sends nothing: by then SDL may have closed the display
    X11FirstFrame(const X11FirstFrame&) = delete;
    X11FirstFrame& operator=(const X11FirstFrame&) = delete;

    // No background any more; the server frees the frame's pixmap with it. Called while the window
    // and its display are there; later calls do nothing.
    void release();

private:
    struct Xlib;
    std::unique_ptr<Xlib> x_;
};

}  // namespace lumen::startup
