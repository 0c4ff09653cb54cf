// Which shared libraries a running window has mapped, read from /proc/PID/maps, for tests that
// hold what a presentation or a title bar brings into the process.
//   EXPECT_TRUE(mappedLibraries(child->pid(), {"libgtk-3."}).empty());
#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumen::testing {

// What a title bar drawn in the client brings: libdecor's plugins (not libdecor's own library,
// which SDL loads on every Wayland start, used or not), and GTK 3 with its drawing and text
// libraries (GTK's plugin maps them all; cairo's, cairo and pango).
inline const std::vector<std::string> kClientTitleBarLibraries = {
    "libdecor-cairo.", "libdecor-gtk.", "libgtk-3.", "libgdk-3.", "libcairo.", "libpango-1.0.", "libpangocairo-1.0."};

// The file names of the libraries `pid` has mapped that start with one of `prefixes`, leaving out
// what the sanitizer build preloads into every window (Mesa's EGL driver among them): that is
// not the window's choice. Empty when the process is gone.
std::set<std::string> mappedLibraries(pid_t pid, const std::vector<std::string>& prefixes);

// " a b c" for the names, for failure messages.
std::string joinedNames(const std::set<std::string>& names);

}  // namespace lumen::testing
