// A window's own Wayland log (WAYLAND_DEBUG=client, on its standard error), read by tests that
// hold what the window asked of the compositor and what it heard back.
//   EXPECT_TRUE(waylandLogged(child->stderrText(), "xdg_toplevel", ".move("));
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

namespace lumen::testing {

// How many lines of `log` name an object of interface `object` ("wl_pointer@7" before libwayland
// 1.23, "wl_pointer#7" from it on) with `what` after it on the same line.
inline std::size_t waylandLogCount(const std::string& log, const std::string& object, const std::string& what) {
    std::size_t count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(object);
        if (at != std::string::npos && line.find(what, at) != std::string::npos) ++count;
    }
    return count;
}

// Whether there is such a line.
inline bool waylandLogged(const std::string& log, const std::string& object, const std::string& what) {
    return waylandLogCount(log, object, what) > 0;
}

}  // namespace lumen::testing
