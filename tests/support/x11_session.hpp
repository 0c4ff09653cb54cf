// The environment the X11 window tests give the window: their private Xvfb as DISPLAY, no Wayland
// display, and XDG_RUNTIME_DIR as a user may or may not have it. Whether there is a runtime
// directory changes what SDL probes (and so what may be printed), so make test runs the X11 tests
// with a private, empty one, and the few whose standard error that can change (tests/CMakeLists.txt
// names them) once more with LUMEN_TEST_RUNTIME_DIR=none, without any (ssh -X, a container given
// only the X socket, a session without a login manager).
//   SpawnOptions o{.program = p}; useX11Session(o, xvfb.display(), runtimeDir.path());
#pragma once

#include "child_process.hpp"

#include <string>

namespace lumen::testing {

// Adds DISPLAY and the presentation under test (window_presentation.hpp), removes WAYLAND_DISPLAY
// and WAYLAND_SOCKET, and sets XDG_RUNTIME_DIR to
// `privateRuntimeDir` unless LUMEN_TEST_RUNTIME_DIR=none, which removes it. Leaves everything the
// options already set or remove as it is.
void useX11Session(SpawnOptions& options, const std::string& display, const std::string& privateRuntimeDir);

// True in the run without a runtime directory (for messages).
bool withoutRuntimeDir();

}  // namespace lumen::testing
