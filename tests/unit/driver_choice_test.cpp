// Whether the window may look for a Wayland compositor at all: probing where none can exist makes
// the Wayland client library print a line of its own on every start.
#include <lumen/startup/driver_choice.hpp>

#include <gtest/gtest.h>

namespace {

TEST(WaylandDisplayCanExist, FromTheEnvironment) {
    struct Case {
        const char* socket;
        const char* runtimeDir;
        const char* display;
        bool canExist;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},               // ssh -X, a container with only the X socket
        {nullptr, "", nullptr, false},                    // set but empty
        {nullptr, "", "wayland-0", false},                // a name needs a runtime directory
        {nullptr, nullptr, "wayland-1", false},
        {nullptr, nullptr, "/run/user/1000/wayland-0", true},   // an absolute path needs none
        {nullptr, "", "/tmp/wl", true},
        {nullptr, "/run/user/1000", nullptr, true},       // the default name inside it
        {nullptr, "/run/user/1000", "wayland-1", true},
        {"5", nullptr, nullptr, true},                    // an inherited connection
        {"", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumen::startup::waylandDisplayCanExist(c.socket, c.runtimeDir, c.display), c.canExist)
            << (c.socket ? c.socket : "(unset)") << " " << (c.runtimeDir ? c.runtimeDir : "(unset)") << " "
            << (c.display ? c.display : "(unset)");
    }
}

// The launcher kit asks for "software,opengl,opengles2"; the window's own Wayland buffers stand in
// for SDL's software renderer only where a caller put it first, read as SDL reads the list.
TEST(SoftwarePresentationAsked, OnlyWhenSoftwareComesFirst) {
    struct Case {
        const char* renderDrivers;
        bool asked;
    };
    const Case cases[] = {
        {nullptr, false},                      // SDL's default
        {"", false},                           // the same, chosen
        {"software", true},
        {"software,opengl,opengles2", true},   // the kit's
        {"SOFTWARE,opengl", true},             // SDL compares names without case
        {"opengl,software", false},            // a caller's GL first
        {"softwarex", false},
        {"softwar", false},
        {" software", false},                  // SDL does not trim: it would not match either
        {"software ,opengl", false},
        {"software,", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumen::startup::softwarePresentationAsked(c.renderDrivers), c.asked)
            << (c.renderDrivers ? c.renderDrivers : "(unset)");
    }
}

}  // namespace
