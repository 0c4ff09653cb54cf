// A private Xvfb for one test: started on a free display number (Xvfb picks it and tells us
// through -displayfd), stopped and reaped on destruction. Tests never touch the developer's display.
//   XvfbServer x; ASSERT_TRUE(x.ok()) << x.error(); setenv-free: pass x.display() to children.
#pragma once

#include <string>
#include <sys/types.h>

namespace lumen::testing {

class XvfbServer {
public:
    // One screen of width x height pixels at `depth` bits a pixel (Xvfb's visuals for it: 8 is
    // palettized, 15 and 16 five or six bits a channel, 30 ten).
    explicit XvfbServer(int width = 1024, int height = 768, int depth = 24);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const noexcept { return !display_.empty(); }
    const std::string& error() const noexcept { return error_; }
    // ":N", for DISPLAY.
    const std::string& display() const noexcept { return display_; }
    pid_t pid() const noexcept { return pid_; }
    // Ends the server now (for tests of a display that goes away).
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

}  // namespace lumen::testing
