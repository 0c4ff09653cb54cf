// Which of libdecor's plugins draws a Wayland window's title bar where the compositor draws none
// (mutter, weston). libdecor loads every plugin in its directory and keeps the one it ranks first:
// GTK's (libdecor-gtk.so, which maps GTK 3 into the window) over cairo's (libdecor-cairo.so). A
// machine with both therefore gets GTK's, whatever a run means to measure or test. libdecor takes
// its directory from LIBDECOR_PLUGIN_DIR when that is set, so a directory holding only the plugin
// wanted decides it.
//   if (!useLibdecorPlugin(options, "cairo", runtimeDir + "/libdecor-cairo")) ...not installed...
#pragma once

#include "child_process.hpp"

#include <string>

namespace lumen::testing {

// The file of libdecor's plugin `name` ("cairo", "gtk") in libdecor's own plugin directory,
// whether or not it is installed.
std::string libdecorPluginFile(const std::string& name);

// Makes `dir` (created if missing, mode 0700) hold a link to plugin `name` and nothing else, and
// sets LIBDECOR_PLUGIN_DIR in `options` to it. False, with `options` unchanged, when that plugin is
// not installed or `dir` cannot be made so.
bool useLibdecorPlugin(SpawnOptions& options, const std::string& name, const std::string& dir);

}  // namespace lumen::testing
