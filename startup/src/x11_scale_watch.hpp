// What an X11 desktop declares as its scale (lumen/startup/scale_declaration.hpp), read by the
// window itself over SDL's connection to the server, and the server's word that it may have
// changed. SDL 3.2 asks the settings daemon before its own client of it has started, so it never
// sees the daemon's scale, and it reads the desktop's scale once per process, so it never sees a
// change; neither is left to it. Watched while the window is up: the server's resources (xrdb),
// the settings daemon's list, the daemon coming and going, and the work area (_NET_WORKAREA),
// which bounds the window's size.
//   X11ScaleWatch server(window);  double s = server.read();  ... server.watch();
//   ... each pass of the loop:  if (server.takeChange()) s = server.read();
#pragma once

#include <SDL3/SDL.h>

#include <memory>

namespace lumen::startup {

class X11ScaleWatch {
public:
    // On SDL's X11 back end, after the window exists. Only one exists at a time: it is SDL's one
    // hook for X events. Where Xlib's functions cannot be found, only the two environment
    // variables are read, and nothing is watched.
    explicit X11ScaleWatch(SDL_Window* window);
    ~X11ScaleWatch();
    X11ScaleWatch(const X11ScaleWatch&) = delete;
    X11ScaleWatch& operator=(const X11ScaleWatch&) = delete;

    // The scale declared now (declaredScale), read from the server and the environment.
    double read();

    // From now on changes are noted, beginning with one (takeChange) for anything that changed
    // since the window started. Called once the window's presentation exists: SDL makes each X
    // window it creates (an OpenGL renderer re-creates the window) ask the server for the root
    // window's property changes alone, which drops any other events asked of it before.
    void watch();

    // True once after the server reported a change to anything read() reads or to the work area;
    // SDL delivers the server's events while the loop waits for its own.
    bool takeChange() noexcept;

private:
    struct Server;
    // SDL's hook for X events: notes the ones that are changes, and lets SDL handle every one.
    static bool SDLCALL noteChange(void* server, XEvent* event);

    std::unique_ptr<Server> server_;
};

}  // namespace lumen::startup
