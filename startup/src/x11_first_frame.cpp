#include "x11_first_frame.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumen::startup {

namespace {

template <typename Pointer>
bool take(void* library, const char* name, Pointer& to) {
    to = reinterpret_cast<Pointer>(dlsym(library, name));
    return to != nullptr;
}

// The server's errors about the requests that set the background (serials first to last) mean
// only that the window keeps no background, and are dropped; every other error goes to whoever
// handled errors before, as if this handler were not there. So no round trip waits for the
// errors: they arrive with the replies SDL waits for anyway as it maps the window.
struct OwnRequests {
    unsigned long first = 0;
    unsigned long last = 0;
    XErrorHandler previous = nullptr;
};
OwnRequests ownRequests;

int dropOwnErrors(Display* display, XErrorEvent* error) {
    if (error->serial >= ownRequests.first && error->serial <= ownRequests.last) return 0;
    return ownRequests.previous != nullptr ? ownRequests.previous(display, error) : 0;
}

// The canvas holds R, G, B, A bytes; a pixel of a 32-bit image in least-significant-byte-first
// order with red at 0xff0000 and blue at 0xff is B, G, R, X. Swapping red and blue turns one into
// the other, and back again.
void swapRedAndBlue(std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
}

}  // namespace

// The Xlib functions used, from the copy SDL's X11 back end loaded (the executable does not link
// libX11), and the window whose background is set.
struct X11FirstFrame::Xlib {
    void* library = nullptr;
    Display* display = nullptr;
    ::Window window = None;
    bool set = false;

    Status (*getAttributes)(Display*, ::Window, XWindowAttributes*) = nullptr;
    Pixmap (*createPixmap)(Display*, Drawable, unsigned, unsigned, unsigned) = nullptr;
    GC (*createGc)(Display*, Drawable, unsigned long, XGCValues*) = nullptr;
    Status (*initImage)(XImage*) = nullptr;
    int (*putImage)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned) = nullptr;
    int (*freeGc)(Display*, GC) = nullptr;
    int (*setBackground)(Display*, ::Window, Pixmap) = nullptr;
    int (*freePixmap)(Display*, Pixmap) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    unsigned long (*nextRequest)(Display*) = nullptr;

    ~Xlib() {
        if (library != nullptr) dlclose(library);
    }

    bool load() {
        library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        return library != nullptr && take(library, "XGetWindowAttributes", getAttributes) &&
               take(library, "XCreatePixmap", createPixmap) && take(library, "XCreateGC", createGc) &&
               take(library, "XInitImage", initImage) && take(library, "XPutImage", putImage) &&
               take(library, "XFreeGC", freeGc) && take(library, "XSetWindowBackgroundPixmap", setBackground) &&
               take(library, "XFreePixmap", freePixmap) && take(library, "XSetErrorHandler", setErrorHandler) &&
               take(library, "XNextRequest", nextRequest);
    }

    // The frame into a pixmap of the window's depth, made the window's background (which keeps
    // the pixmap as long as it needs it). A server short of memory answers with an error, which
    // Xlib's default handler would make the end of the process: those are dropped until release().
    bool setBackgroundTo(lumen::ui::Canvas& frame, const XWindowAttributes& attributes) {
        XImage image{};
        image.width = static_cast<int>(frame.width());
        image.height = static_cast<int>(frame.height());
        image.format = ZPixmap;
        image.data = reinterpret_cast<char*>(frame.pixels().data());
        image.byte_order = LSBFirst;
        image.bitmap_unit = 32;
        image.bitmap_bit_order = LSBFirst;
        image.bitmap_pad = 32;
        image.depth = attributes.depth;
        image.bytes_per_line = image.width * 4;
        image.bits_per_pixel = 32;
        image.red_mask = attributes.visual->red_mask;
        image.green_mask = attributes.visual->green_mask;
        image.blue_mask = attributes.visual->blue_mask;
        if (initImage(&image) == 0) return false;
        ownRequests.first = nextRequest(display);
        ownRequests.previous = setErrorHandler(dropOwnErrors);
        swapRedAndBlue(frame.pixels());
        const Pixmap pixmap = createPixmap(display, window, frame.width(), frame.height(),
                                           static_cast<unsigned>(attributes.depth));
        GC gc = createGc(display, pixmap, 0, nullptr);
        putImage(display, pixmap, gc, &image, 0, 0, 0, 0, frame.width(), frame.height());
        freeGc(display, gc);
        setBackground(display, window, pixmap);
        freePixmap(display, pixmap);
        swapRedAndBlue(frame.pixels());
        ownRequests.last = nextRequest(display) - 1;
        return true;
    }

    // Errors go where they went before; SDL's syncs since (the map, the first present) have
    // delivered every error of the requests above.
    void restoreErrorHandler() {
        const XErrorHandler current = setErrorHandler(ownRequests.previous);
        // Someone's own handler, set since, stays theirs to undo; should they put this one back, it
        // goes on passing every error to the handler before.
        if (current != dropOwnErrors) setErrorHandler(current);
        ownRequests.first = 1;
        ownRequests.last = 0;
    }
};

X11FirstFrame::X11FirstFrame(SDL_Window* window, lumen::ui::Canvas& frame) {
    if constexpr (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__) return;
    const SDL_PropertiesID properties = SDL_GetWindowProperties(window);
    auto* display =
        static_cast<Display*>(SDL_GetPointerProperty(properties, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
    const auto xwindow = static_cast<::Window>(SDL_GetNumberProperty(properties, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    if (display == nullptr || xwindow == None) return;
    auto x = std::make_unique<Xlib>();
    if (!x->load()) return;
    x->display = display;
    x->window = xwindow;
    XWindowAttributes attributes{};
    if (x->getAttributes(display, xwindow, &attributes) == 0 || attributes.visual == nullptr) return;
    // A direct-colour visual (Xvfb gives SDL one) takes the same pixel values as SDL's own
    // presentation puts into the window, so the background shows what a present would.
    const int visualClass = attributes.visual->c_class;
    const bool usualVisual = (visualClass == TrueColor || visualClass == DirectColor) &&
                             (attributes.depth == 24 || attributes.depth == 32) &&
                             attributes.visual->red_mask == 0xff0000 && attributes.visual->green_mask == 0xff00 &&
                             attributes.visual->blue_mask == 0xff;
    if (!usualVisual || attributes.width != static_cast<int>(frame.width()) ||
        attributes.height != static_cast<int>(frame.height())) {
        return;
    }
    x->set = x->setBackgroundTo(frame, attributes);
    x_ = std::move(x);
}

X11FirstFrame::~X11FirstFrame() = default;

void X11FirstFrame::release() {
    if (x_ == nullptr) return;
    if (x_->set) {
        x_->setBackground(x_->display, x_->window, None);
        x_->restoreErrorHandler();
    }
    x_.reset();
}

}  // namespace lumen::startup
