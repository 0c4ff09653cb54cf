// The Xlib floor: the least any X11 program needs to put a frame like ours on screen, with no
// toolkit and no renderer. It opens the display, makes a window of our size with our title, maps
// it, waits until it is exposed, puts the backdrop's bytes with one XPutImage and flushes; then it
// blocks in the X connection until it is killed or the display goes (Xlib's default handler then
// ends it). Beside the SDL floor it shows what SDL and its renderer add to start-up.
//   DISPLAY=:5 build-bench/bench/lumen_xlib_floor
#include "floor.hpp"

#include <lumen/launcher/progress_record.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using lumen::bench::kFloorHeight;
using lumen::bench::kFloorWidth;
using lumen::bench::mark;

int fail(const char* what) {
    std::fprintf(stderr, "lumen_xlib_floor: %s\n", what);
    return EXIT_FAILURE;
}

// One 8-bit channel placed in a visual's channel mask (0xFF0000 for red in the usual 24-bit
// TrueColor visual), keeping its top bits when the mask is narrower.
unsigned long placeChannel(std::uint32_t value, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1u) != 0) ++bits;
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
    return (scaled << shift) & mask;
}

// The backdrop in the image's own pixel layout: 32 bits a pixel, in the byte order the server
// asked for, each row one colour.
void fillBackdrop(XImage* image, const Visual* visual) {
    for (int y = 0; y < kFloorHeight; ++y) {
        const std::uint32_t rgb = lumen::bench::backdropRow(y);
        const unsigned long pixel = placeChannel((rgb >> 16) & 0xFFu, visual->red_mask) |
                                    placeChannel((rgb >> 8) & 0xFFu, visual->green_mask) |
                                    placeChannel(rgb & 0xFFu, visual->blue_mask);
        unsigned char bytes[4];
        for (int i = 0; i < 4; ++i) {
            const int shift = image->byte_order == LSBFirst ? 8 * i : 8 * (3 - i);
            bytes[i] = static_cast<unsigned char>((pixel >> shift) & 0xFFu);
        }
        char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < kFloorWidth; ++x) std::memcpy(row + 4 * x, bytes, 4);
    }
}

}  // namespace

int main() {
    mark("main");
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return fail("cannot open the display");
    mark("XOpenDisplay");
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    // The same plain bytes as the SDL floor's texture, so only visuals that hold 32 bits a pixel
    // with separate channel masks are taken; Xvfb's and any current desktop's default is one.
    if (visual->c_class != TrueColor || (depth != 24 && depth != 32)) {
        return fail("needs a 24- or 32-bit TrueColor default visual");
    }

    const Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixmap = None;  // the image covers it all: no background fill first
    attributes.event_mask = ExposureMask;
    const Window window = XCreateWindow(display, root, 0, 0, kFloorWidth, kFloorHeight, 0, depth, InputOutput,
                                        visual, CWBackPixmap | CWEventMask, &attributes);

    // Our window's title in both places a window is looked up by: the ISO 8859-1 WM_NAME and the
    // UTF-8 _NET_WM_NAME of current desktops.
    const char* title = LUMEN_WINDOW_TITLE;
    XStoreName(display, window, title);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
    XMapWindow(display, window);
    mark("XMapWindow");

    std::vector<char> pixels(static_cast<std::size_t>(kFloorWidth) * kFloorHeight * 4);
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, pixels.data(), kFloorWidth,
                                 kFloorHeight, 32, kFloorWidth * 4);
    if (image == nullptr || image->bits_per_pixel != 32) return fail("cannot make a 32-bit image for the visual");
    fillBackdrop(image, visual);
    const GC gc = DefaultGC(display, screen);

    // Drawing before the first Expose would draw into a window that is not on screen yet. Later
    // Exposes (a window manager's or another window's doing) get the same image again; without
    // them nothing happens and the program sleeps in XNextEvent.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != Expose || event.xexpose.count != 0) continue;
        XPutImage(display, window, gc, image, 0, 0, 0, 0, kFloorWidth, kFloorHeight);
        XFlush(display);
        mark("XPutImage");
    }
}
